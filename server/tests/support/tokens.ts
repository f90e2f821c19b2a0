// Session tokens as the hosted authentication service makes them, signed with the secret this
// test run was given (HS256) or with a key pair made by the test (ES256).

import { createHmac, createSign, type KeyObject } from "node:crypto";

const base64URL = (data: Buffer | string) => Buffer.from(data).toString("base64url");

export function testSecret(): string {
  const secret = process.env.QV_TEST_JWT_SECRET;
  if (!secret) throw new Error("QV_TEST_JWT_SECRET is not set: run the tests through run-tests.sh");
  return secret;
}

export function signedToken(claims: Record<string, unknown>, secret = testSecret(), header: Record<string, unknown> = {}): string {
  const signed = `${base64URL(JSON.stringify({ alg: "HS256", typ: "JWT", ...header }))}.${base64URL(JSON.stringify(claims))}`;
  return `${signed}.${base64URL(createHmac("sha256", secret).update(signed).digest())}`;
}

export function signedTokenES256(claims: Record<string, unknown>, privateKey: KeyObject, kid: string): string {
  const signed = `${base64URL(JSON.stringify({ alg: "ES256", typ: "JWT", kid }))}.${base64URL(JSON.stringify(claims))}`;
  const signature = createSign("SHA256").update(signed).sign({ key: privateKey, dsaEncoding: "ieee-p1363" });
  return `${signed}.${base64URL(signature)}`;
}

export function sessionClaims(person: { id: string; email: string }, secondsLeft = 3600): Record<string, unknown> {
  return { sub: person.id, role: "authenticated", email: person.email, exp: Math.floor(Date.now() / 1000) + secondsLeft };
}
