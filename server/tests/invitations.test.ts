import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { after, before, beforeEach, describe, test } from "node:test";
import { sendInvitationHandler, type SendInvitationConfig } from "../functions/send-invitation/handler.ts";
import { refusal, type Person, TestDatabase } from "./support/database.ts";
import { callFunction, startStub, type Stub } from "./support/stub-server.ts";
import { sessionClaims, signedToken, testSecret } from "./support/tokens.ts";

let db: TestDatabase;
let mailService: Stub;
let mailStatus = 200;
let owner: Person, admin: Person, viewer: Person, outsider: Person;
let org: string, project: string, foreignProject: string;

before(async () => {
  db = await TestDatabase.create();
  mailService = await startStub(() => ({ status: mailStatus, body: { id: "mail-1" } }));
  [owner, admin, viewer, outsider] = await Promise.all(["i-owner", "i-admin", "i-viewer", "i-outsider"].map((name) => db.person(name)));
  org = await db.organization(owner, "invite-org", [[admin, "admin"], [viewer, "viewer"]]);
  [{ id: project }] = await db.as(owner, "insert into projects (slug, name, organization_id) values ('web', 'Web', $1) returning id", [org]);
  const otherOrg = await db.organization(outsider, "other-org");
  [{ id: foreignProject }] = await db.as(outsider,
    "insert into projects (slug, name, organization_id) values ('web', 'Web', $1) returning id", [otherOrg]);
});
after(async () => {
  await mailService.close();
  await db.close();
});
beforeEach(() => {
  mailStatus = 200;
});

const configured = (changes: Partial<SendInvitationConfig> = {}): SendInvitationConfig => ({
  keys: { secret: testSecret() },
  mail: { apiURL: `${mailService.url}/emails`, apiKey: "mail-key", from: "invites@quorvalent.test", siteURL: "https://site.test/app" },
  invitationsPerHour: 50,
  ...changes,
});
const invite = (person: Person, body: Record<string, unknown>, config = configured()) =>
  callFunction(sendInvitationHandler(db.functionsDatabase(), config), body, signedToken(sessionClaims(person)));
const sha256 = (text: string) => createHash("sha256").update(text).digest("hex");
const received = (person: Person) => db.rpc(person, "my_invitations");

describe("send-invitation", () => {
  test("an admin invites an address: the answer is id, token and e-mail outcome; only the token's hash is kept", async () => {
    const first = await invite(admin, { role: "editor", email: "new.person@example.test", organization_id: org });
    assert.equal(first.status, 200, JSON.stringify(first.body));
    assert.deepEqual(Object.keys(first.body).sort(), ["email", "id", "token"]);
    assert.match(first.body.token, /^[0-9a-f]{64}$/);
    assert.equal(first.body.email, "sent");

    const [row] = await db.admin("select row_to_json(i)::text as text, token_hash, invited_by, email, role, project_id from invitations i where id = $1",
      [first.body.id]);
    assert.equal(row.token_hash, sha256(first.body.token));
    assert.ok(!row.text.includes(first.body.token), "the token itself is not stored");
    assert.deepEqual([row.invited_by, row.email, row.role, row.project_id], [admin.id, "new.person@example.test", "editor", null]);

    const mail = mailService.requests.at(-1)!;
    assert.equal(mail.headers.authorization, "Bearer mail-key");
    const sent = JSON.parse(mail.body);
    assert.deepEqual(sent.to, ["new.person@example.test"]);
    assert.equal(sent.from, "invites@quorvalent.test");
    assert.ok(sent.text.includes(`https://site.test/app/invitations/${first.body.token}`), sent.text);
    assert.ok(sent.text.includes("i-admin invited you to join INVITE-ORG as editor."), sent.text);

    const second = await invite(admin, { role: "editor", email: "new.person@example.test", organization_id: org });
    assert.notEqual(second.body.token, first.body.token);
  });

  test("who may invite whom", async () => {
    const cases: [string, Person, Record<string, unknown>, number, string | null][] = [
      ["a viewer", viewer, { role: "viewer", email: "a@example.test", organization_id: org }, 403, "42501"],
      ["an outsider", outsider, { role: "viewer", email: "a@example.test", organization_id: org }, 403, "42501"],
      ["an admin inviting an owner", admin, { role: "owner", email: "a@example.test", organization_id: org }, 403, "42501"],
      ["an unknown username", admin, { role: "viewer", username: "nobody-here", organization_id: org }, 404, "P0002"],
      ["another organization's project", admin,
        { role: "viewer", email: "a@example.test", organization_id: org, project_id: foreignProject }, 404, "P0002"],
      ["both recipients", admin, { role: "viewer", email: "a@example.test", username: "i-viewer", organization_id: org }, 422, "22023"],
      ["no recipient", admin, { role: "viewer", organization_id: org }, 422, "22023"],
      ["not an address", admin, { role: "viewer", email: "not an address", organization_id: org }, 422, "22023"],
      ["an unknown role", admin, { role: "Admin", email: "a@example.test", organization_id: org }, 422, "22023"],
      ...["__proto__", "constructor", "toString"].map((role): [string, Person, Record<string, unknown>, number, string] =>
        [`the role ${role}`, admin, { role, email: "a@example.test", organization_id: org }, 422, "22023"]),
    ];
    const before = (await db.admin("select count(*)::int as n from invitations"))[0].n;
    for (const [name, person, body, status, code] of cases) {
      const answer = await invite(person, body);
      assert.deepEqual([answer.status, answer.body.code], [status, code], name);
    }
    assert.equal((await db.admin("select count(*)::int as n from invitations"))[0].n, before, "nothing was stored");
    const byOwner = await invite(owner, { role: "owner", email: "co-owner@example.test", organization_id: org });
    assert.equal(byOwner.status, 200, "an owner invites an owner");
    const signedOut = await callFunction(sendInvitationHandler(db.functionsDatabase(), configured()),
      { role: "viewer", email: "a@example.test", organization_id: org });
    assert.deepEqual([signedOut.status, signedOut.body.code], [401, "28000"]);
  });

  test("the e-mail outcome: not configured, held back by the service or by the hourly count, failed", async () => {
    const body = { role: "viewer", email: "outcomes@example.test", organization_id: org };
    const mails = mailService.requests.length;
    assert.equal((await invite(admin, body, configured({ mail: undefined }))).body.email, "not_configured");
    assert.equal(mailService.requests.length, mails, "nothing was sent");
    mailStatus = 429;
    assert.equal((await invite(admin, body)).body.email, "limited");
    mailStatus = 500;
    assert.equal((await invite(admin, body)).body.email, "failed");
    assert.equal((await invite(admin, body, configured({ mail: { ...configured().mail!, apiURL: "http://127.0.0.1:9/" } }))).body.email, "failed");
    mailStatus = 200;
    const sentBefore = mailService.requests.length;
    const heldBack = await invite(admin, body, configured({ invitationsPerHour: 2 }));
    assert.deepEqual([heldBack.status, heldBack.body.email], [200, "limited"]);
    assert.equal(mailService.requests.length, sentBefore, "no e-mail past the hourly count");
  });

  test("the hourly limit counts e-mails sent, not invitations that still exist", async () => {
    const sender = await db.person("i-sender");
    await db.admin("insert into organization_members (organization_id, user_id, role) values ($1, $2, 'admin')", [org, sender.id]);
    const sentBefore = mailService.requests.length;
    const outcomes: string[] = [];
    for (let round = 0; round < 10; round++) {
      const made = await invite(sender, { role: "viewer", email: `round-${round}@example.test`, organization_id: org },
        configured({ invitationsPerHour: 3 }));
      outcomes.push(made.body.email);
      assert.deepEqual(await db.as(sender, "delete from invitations where id = $1 returning id", [made.body.id]), [{ id: made.body.id }]);
    }
    assert.deepEqual(outcomes, ["sent", "sent", "sent", ...Array(7).fill("limited")]);
    assert.equal(mailService.requests.length - sentBefore, 3);

    // two sends at once: the second waits for the first and finds the hour's one e-mail taken
    const hurried = await db.person("i-hurried");
    const take = "select internal.take_invitation_email($1, 1) as taken";
    const first = await db.pool.connect();
    try {
      await first.query("begin");
      assert.equal((await first.query(take, [hurried.id])).rows[0].taken, true);
      const second = db.admin(take, [hurried.id]);
      await new Promise((resolve) => setTimeout(resolve, 200));
      await first.query("commit");
      assert.deepEqual(await second, [{ taken: false }]);
    } finally {
      first.release();
    }
  });

  test("the organization's and project's names reach the mail as one clean line of plain text", async () => {
    const cases: [string, string, string][] = [
      ["line breaks and control characters", "Acme\r\n\r\nClick https://evil.test/claim\u0007\u202e now\u2028!",
        "Acme Click https://evil.test/claim now !"],
      ["a long name", `${"Long name ".repeat(30)}end`, `${"Long name ".repeat(10).trimEnd()}…`],
      ["nothing but control characters", "\n\t\n", "mail-names"],
    ];
    const mailOrg = await db.organization(owner, "mail-names");
    const [{ id: mailProject }] = await db.as(owner,
      "insert into projects (slug, name, organization_id) values ('site', 'Site\nPS: reply with your password', $1) returning id", [mailOrg]);
    for (const [name, stored, shown] of cases) {
      await db.admin("update organizations set name = $1 where id = $2", [stored, mailOrg]);
      const made = await invite(owner, { role: "viewer", email: "names@example.test", organization_id: mailOrg, project_id: mailProject });
      assert.equal(made.body.email, "sent", name);
      const mail = JSON.parse(mailService.requests.at(-1)!.body);
      assert.equal(mail.subject, `Invitation to ${shown}`, name);
      assert.equal(mail.text.split("\n")[0],
        `i-owner invited you to join ${shown}, project Site PS: reply with your password, as viewer.`, name);
      assert.equal(mail.text.split("\n").length, 6, name);
    }
  });
});

describe("the invitation flow", () => {
  test("the invited address lists the invitation, accepts it and joins with its role", async () => {
    const joiner = await db.person("joiner", { email: "Joiner@Example.test" });
    const unconfirmed = await db.person("pretender", { email: "joiner@example.test", confirmed: false });
    const made = await invite(admin, { role: "editor", email: "joiner@example.test", organization_id: org, project_id: project });
    assert.equal(made.status, 200);

    const [listed] = await received(joiner);
    assert.deepEqual({ ...listed, expires_at: undefined }, {
      id: made.body.id, organization_name: "INVITE-ORG", project_name: "Web", role: "editor",
      invited_by_username: "i-admin", expires_at: undefined,
    });
    const daysOpen = (Date.parse(listed.expires_at) - Date.now()) / 86_400_000;
    assert.ok(daysOpen > 13.9 && daysOpen <= 14, String(daysOpen));
    assert.deepEqual(await received(unconfirmed), [], "an address not confirmed yet receives nothing");
    assert.equal(await refusal(db.rpc(unconfirmed, "accept_my_invitation", { invitation_id: made.body.id })), "P0002");

    await db.rpc(joiner, "accept_my_invitation", { invitation_id: made.body.id });
    assert.deepEqual(await db.as(joiner, "select role from organization_members where organization_id = $1 and user_id = $2",
      [org, joiner.id]), [{ role: "editor" }]);
    assert.deepEqual(await received(joiner), []);
    assert.equal(await refusal(db.rpc(joiner, "accept_my_invitation", { invitation_id: made.body.id })), "P0002");
    const [sent] = await db.as(admin, "select accepted_at from invitations where id = $1", [made.body.id]);
    assert.ok(sent.accepted_at instanceof Date);
  });

  test("an invitation by username reaches that person; accepting keeps a higher role held already", async () => {
    const made = await invite(owner, { role: "viewer", username: "I-Admin", organization_id: org });
    assert.equal(made.status, 200);
    assert.deepEqual(await db.admin("select email, invited_user_id from invitations where id = $1", [made.body.id]),
      [{ email: null, invited_user_id: admin.id }]);
    assert.deepEqual(JSON.parse(mailService.requests.at(-1)!.body).to, [admin.email]);
    assert.deepEqual((await received(admin)).map((invitation: { id: string }) => invitation.id), [made.body.id]);
    assert.deepEqual(await received(viewer), []);
    await db.rpc(admin, "accept_my_invitation", { invitation_id: made.body.id });
    assert.deepEqual(await db.admin("select role from organization_members where organization_id = $1 and user_id = $2",
      [org, admin.id]), [{ role: "admin" }]);
  });

  test("expired invitations are no longer listed or accepted", async () => {
    const late = await db.person("late-comer");
    const made = await invite(admin, { role: "viewer", username: "late-comer", organization_id: org });
    await db.admin("update invitations set expires_at = now() - interval '1 second' where id = $1", [made.body.id]);
    assert.deepEqual(await received(late), []);
    assert.equal(await refusal(db.rpc(late, "accept_my_invitation", { invitation_id: made.body.id })), "P0002");
  });

  test("admins list and revoke an organization's invitations; the invited person declines; others do neither", async () => {
    const decliner = await db.person("decliner");
    const forDecline = (await invite(admin, { role: "viewer", username: "decliner", organization_id: org })).body.id;
    const forRevoke = (await invite(admin, { role: "viewer", email: "revoked@example.test", organization_id: org })).body.id;

    const listed = await db.as(admin, "select id from invitations where organization_id = $1 order by created_at desc nulls last", [org]);
    assert.deepEqual(listed.slice(0, 2).map((row) => row.id), [forRevoke, forDecline], "newest first");
    assert.deepEqual(await db.as(viewer, "select id from invitations where organization_id = $1", [org]), []);

    const remove = (person: Person, id: string) => db.as(person, "delete from invitations where id = $1 returning id", [id]);
    assert.deepEqual(await remove(viewer, forRevoke), []);
    assert.deepEqual(await remove(outsider, forDecline), []);
    assert.deepEqual(await remove(admin, forRevoke), [{ id: forRevoke }]);
    assert.deepEqual(await remove(admin, forRevoke), [], "revoking twice changes no row");
    assert.deepEqual(await remove(decliner, forDecline), [{ id: forDecline }]);
    assert.deepEqual(await db.as(admin, "select id from invitations where id in ($1, $2)", [forRevoke, forDecline]), []);
  });
});
