// Who is calling: the person of the session token in the Authorization header. The token is
// checked here with the project's keys (the shared secret of HS256 tokens, or the public keys
// of ES256 and RS256 tokens), never taken on trust from the request body.

import { isUUID, notSignedIn } from "./http.ts";

export interface TokenKeys {
  secret?: string;
  publicKeys?: JsonWebKey[];
}

export interface Caller {
  id: string;
  claims: Record<string, unknown>;
}

// JWT_SECRET: the project's token secret; SUPABASE_JWKS: its public key set, as JSON.
export function tokenKeysFromEnvironment(get: (name: string) => string | undefined): TokenKeys {
  const secret = get("JWT_SECRET") || undefined;
  const keySet = get("SUPABASE_JWKS");
  const publicKeys = keySet ? (JSON.parse(keySet) as { keys?: JsonWebKey[] }).keys : undefined;
  return { secret, publicKeys };
}

export async function verifyCaller(request: Request, keys: TokenKeys, now: () => number = Date.now): Promise<Caller> {
  const match = /^Bearer\s+(\S+)$/i.exec(request.headers.get("Authorization") ?? "");
  if (!match) throw notSignedIn();
  const claims = await verifiedClaims(match[1], keys);
  if (!claims) throw notSignedIn("The sign-in is not valid. Sign in again.");
  const seconds = now() / 1000;
  if (typeof claims.exp !== "number" || claims.exp <= seconds) {
    throw notSignedIn("The sign-in has expired. Sign in again.");
  }
  if (typeof claims.nbf === "number" && claims.nbf > seconds) {
    throw notSignedIn("The sign-in is not valid yet.");
  }
  if (claims.role !== "authenticated" || !isUUID(claims.sub)) throw notSignedIn();
  return { id: claims.sub, claims };
}

async function verifiedClaims(token: string, keys: TokenKeys): Promise<Record<string, unknown> | null> {
  const parts = token.split(".");
  if (parts.length !== 3) return null;
  const header = decodeJSONObject(parts[0]);
  const claims = decodeJSONObject(parts[1]);
  const signature = decodeBase64URL(parts[2]);
  if (!header || !claims || !signature) return null;
  const verifier = await verifierFor(header, keys);
  if (!verifier) return null;
  const signed = new TextEncoder().encode(`${parts[0]}.${parts[1]}`);
  const valid = await crypto.subtle.verify(verifier.algorithm, verifier.key, signature, signed);
  return valid ? claims : null;
}

interface Verifier {
  algorithm: AlgorithmIdentifier | EcdsaParams;
  key: CryptoKey;
}

// The algorithm comes from the token header but must match the kind of key it names; "none"
// and every algorithm not listed here are refused.
async function verifierFor(header: Record<string, unknown>, keys: TokenKeys): Promise<Verifier | null> {
  switch (header.alg) {
    case "HS256": {
      if (!keys.secret) return null;
      const key = await crypto.subtle.importKey(
        "raw", new TextEncoder().encode(keys.secret), { name: "HMAC", hash: "SHA-256" }, false, ["verify"]);
      return { algorithm: "HMAC", key };
    }
    case "ES256": {
      const jwk = publicKeyFor(header, keys, "EC");
      if (!jwk || jwk.crv !== "P-256") return null;
      const key = await crypto.subtle.importKey(
        "jwk", { kty: "EC", crv: jwk.crv, x: jwk.x, y: jwk.y }, { name: "ECDSA", namedCurve: "P-256" }, false, ["verify"]);
      return { algorithm: { name: "ECDSA", hash: "SHA-256" }, key };
    }
    case "RS256": {
      const jwk = publicKeyFor(header, keys, "RSA");
      if (!jwk) return null;
      const key = await crypto.subtle.importKey(
        "jwk", { kty: "RSA", n: jwk.n, e: jwk.e }, { name: "RSASSA-PKCS1-v1_5", hash: "SHA-256" }, false, ["verify"]);
      return { algorithm: "RSASSA-PKCS1-v1_5", key };
    }
    default:
      return null;
  }
}

function publicKeyFor(header: Record<string, unknown>, keys: TokenKeys, kty: string): JsonWebKey | undefined {
  const candidates = (keys.publicKeys ?? []).filter(
    (key) => key.kty === kty && (key.alg === undefined || key.alg === header.alg));
  if (header.kid === undefined) return candidates.length === 1 ? candidates[0] : undefined;
  return candidates.find((key) => (key as { kid?: unknown }).kid === header.kid);
}

function decodeBase64URL(text: string): Uint8Array<ArrayBuffer> | null {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) return null;
  const base64 = text.replace(/-/g, "+").replace(/_/g, "/").padEnd(Math.ceil(text.length / 4) * 4, "=");
  try {
    return Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
  } catch {
    return null;
  }
}

function decodeJSONObject(text: string): Record<string, unknown> | null {
  const bytes = decodeBase64URL(text);
  if (!bytes) return null;
  try {
    const value: unknown = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}
