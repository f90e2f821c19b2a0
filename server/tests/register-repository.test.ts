import assert from "node:assert/strict";
import { generateKeyPairSync } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { registerRepositoryHandler } from "../functions/register-repository/handler.ts";
import { refusal, type Person, TestDatabase } from "./support/database.ts";
import { callFunction, startStub, type Stub } from "./support/stub-server.ts";
import { sessionClaims, signedToken, signedTokenES256, testSecret } from "./support/tokens.ts";

const githubRepositories: Record<string, unknown> = {
  "/repos/octo/hello": {
    id: 501, name: "hello", owner: { login: "octo" }, private: true, default_branch: "trunk", archived: false,
    permissions: { admin: false, push: true, pull: true },
  },
  "/repos/octo/second": {
    id: 502, name: "second", owner: { login: "octo" }, private: false, default_branch: "main", archived: false,
    permissions: { push: true },
  },
  "/repos/octo/old": { id: 503, name: "old", owner: { login: "octo" }, private: false, default_branch: "main", archived: true, permissions: { push: true } },
  "/repos/octo/readonly": { id: 504, name: "readonly", owner: { login: "octo" }, private: false, default_branch: "main", archived: false, permissions: { push: false, pull: true } },
  "/repos/octo/nopermissions": { id: 505, name: "nopermissions", owner: { login: "octo" }, private: false, default_branch: "main", archived: false },
};

const ecKeys = generateKeyPairSync("ec", { namedCurve: "P-256" });
const publicKey = { ...ecKeys.publicKey.export({ format: "jwk" }), kid: "key-1", alg: "ES256", use: "sig", key_ops: ["verify"] };

let db: TestDatabase;
let github: Stub;
let handler: (request: Request) => Promise<Response>;
let editor: Person, viewer: Person, outsider: Person;
let project: string, otherProject: string;

before(async () => {
  db = await TestDatabase.create();
  github = await startStub((request) =>
    request.path in githubRepositories ? { status: 200, body: githubRepositories[request.path] } : { status: 404, body: { message: "Not Found" } });
  handler = registerRepositoryHandler(db.functionsDatabase(), {
    keys: { secret: testSecret(), publicKeys: [publicKey] },
    githubApiURL: `${github.url}/`,
  });
  const owner = await db.person("r-owner");
  [editor, viewer, outsider] = await Promise.all(["r-editor", "r-viewer", "r-outsider"].map((name) => db.person(name)));
  const org = await db.organization(owner, "repo-org", [[editor, "editor"], [viewer, "viewer"]]);
  [{ id: project }, { id: otherProject }] = await db.as(owner,
    "insert into projects (slug, name, organization_id) values ('one', 'One', $1), ('two', 'Two', $1) returning id", [org]);
});
after(async () => {
  await github.close();
  await db.close();
});

const body = (name: string, githubRepoId: number, projectId = project) =>
  ({ owner: "octo", name, project_id: projectId, github_repo_id: githubRepoId, github_token: "gh-secret-token" });
const register = (person: Person, requestBody: unknown) => callFunction(handler, requestBody, signedToken(sessionClaims(person)));

describe("register-repository", () => {
  test("an editor registers a repository they can push to; the answer is the stored row", async () => {
    const answer = await register(editor, body("hello", 501));
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    const { id, ...rest } = answer.body;
    assert.match(id, /^[0-9a-f-]{36}$/);
    assert.deepEqual(rest, {
      project_id: project, github_repo_id: 501, owner_login: "octo", name: "hello", default_branch: "trunk",
      is_private: true, sync_strategy: "auto", languages: null,
    });
    assert.deepEqual(await db.as(viewer, "select id, created_by from repositories where project_id = $1", [project]),
      [{ id, created_by: editor.id }]);
    const asked = github.requests.at(-1)!;
    assert.equal(asked.path, "/repos/octo/hello");
    assert.equal(asked.headers.authorization, "Bearer gh-secret-token");
    const stored = await db.admin("select row_to_json(r)::text as row from repositories r");
    assert.ok(stored.every((row) => !row.row.includes("gh-secret-token")), "the GitHub token is not stored");
  });

  test("refusals carry a status and a code the application understands", async () => {
    const asked = github.requests.length;
    const viewerAnswer = await register(viewer, body("second", 502));
    assert.deepEqual([viewerAnswer.status, viewerAnswer.body.code], [403, "42501"]);
    assert.equal(github.requests.length, asked, "GitHub is not asked for someone who may not add repositories");

    const cases: [string, Person, unknown, number, string | null][] = [
      ["outsider", outsider, body("second", 502), 404, "P0002"],
      ["archived", editor, body("old", 503), 403, "42501"],
      ["no push", editor, body("readonly", 504), 403, "42501"],
      ["no permissions", editor, body("nopermissions", 505), 403, "42501"],
      ["unknown on GitHub", editor, body("missing", 999), 404, "P0002"],
      ["another repository's id", editor, body("second", 777), 422, "22023"],
      ["registered already, also in another project", editor, body("hello", 501, otherProject), 409, "23505"],
      ["no token", editor, { ...body("second", 502), github_token: undefined }, 422, "22023"],
      ["id as text", editor, { ...body("second", 502), github_repo_id: "502" }, 422, "22023"],
      ["project id not an id", editor, { ...body("second", 502), project_id: "one" }, 422, "22023"],
      ["body not JSON", editor, "{not json", 422, "22023"],
    ];
    for (const [name, person, requestBody, status, code] of cases) {
      const answer = await register(person, requestBody);
      assert.deepEqual([answer.status, answer.body.code], [status, code], name);
      assert.equal(typeof answer.body.message, "string", name);
    }
    assert.equal((await db.admin("select count(*)::int as n from repositories"))[0].n, 1, "nothing more was stored");
  });

  test("an owner or name that would leave GitHub's repository addresses is refused before GitHub is asked", async () => {
    const asked = github.requests.length;
    for (const [owner, name] of [["..", "hello"], [".", "hello"], ["octo", ".."], ["octo", "."], ["octo/hello", "x"], ["octo", "a/../b"]]) {
      const answer = await register(editor, { ...body(name, 501), owner });
      assert.deepEqual([answer.status, answer.body.code], [422, "22023"], `${owner} ${name}`);
    }
    assert.equal(github.requests.length, asked, "GitHub was not asked");
  });

  test("only a valid session token of a signed-in person is accepted", async () => {
    const [header, payload] = signedToken(sessionClaims(editor)).split(".");
    const forged = Buffer.from(JSON.stringify({ ...sessionClaims(viewer), sub: editor.id })).toString("base64url");
    const cases: [string, string | undefined][] = [
      ["no token", undefined],
      ["another secret", signedToken(sessionClaims(editor), "not-the-project-secret")],
      ["expired", signedToken(sessionClaims(editor, -10))],
      ["no expiry", signedToken({ sub: editor.id, role: "authenticated" })],
      ["the public key's role", signedToken({ ...sessionClaims(editor), role: "anon" })],
      ["unsigned", `${Buffer.from('{"alg":"none"}').toString("base64url")}.${payload}.`],
      ["changed claims", `${header}.${forged}.${signedToken(sessionClaims(editor)).split(".")[2]}`],
      ["unknown key id", signedTokenES256(sessionClaims(editor), ecKeys.privateKey, "key-2")],
      ["not a token", "abc"],
    ];
    for (const [name, token] of cases) {
      const answer = await callFunction(handler, body("second", 502), token);
      assert.deepEqual([answer.status, answer.body.code], [401, "28000"], name);
    }
    const byPublicKey = await callFunction(handler, body("second", 502), signedTokenES256(sessionClaims(editor), ecKeys.privateKey, "key-1"));
    assert.equal(byPublicKey.status, 200, "a token signed with the project's key pair is accepted");
    assert.deepEqual((await callFunction(handler, {}, signedToken(sessionClaims(editor)), "GET")).status, 405);
  });

  test("the caller's identity comes from the token, never from the body", async () => {
    const answer = await register(viewer, { ...body("readonly", 504), user_id: editor.id, created_by: editor.id });
    assert.equal(answer.status, 403);
    assert.equal(await refusal(db.as(viewer,
      `insert into repositories (project_id, github_repo_id, owner_login, name, default_branch, is_private, created_by)
       values ($1, 600, 'octo', 'direct', 'main', false, $2)`, [project, viewer.id])), "42501");
  });

  test("repositories are added only through the function, never by a direct insert", async () => {
    const before = (await db.admin("select count(*)::int as n from repositories"))[0].n;
    const registration = (person: Person) => [person.id, project, 610, "octo", "claimed", "main", false];
    const cases: [string, () => Promise<unknown>][] = [
      ["an editor inserting directly", () => db.as(editor,
        `insert into repositories (project_id, github_repo_id, owner_login, name, default_branch, is_private, created_by)
         values ($1, 610, 'octo', 'claimed', 'main', false, $2)`, [project, editor.id])],
      ["an editor calling the registration", () => db.as(editor,
        "select internal.register_repository($1, $2, $3, $4, $5, $6, $7)", registration(editor))],
      ["the service registering for a viewer", () => db.admin(
        "select internal.register_repository($1, $2, $3, $4, $5, $6, $7)", registration(viewer))],
      ["the service registering for an outsider", () => db.admin(
        "select internal.register_repository($1, $2, $3, $4, $5, $6, $7)", registration(outsider))],
    ];
    for (const [name, work] of cases) assert.equal(await refusal(work()), "42501", name);
    assert.deepEqual(await db.admin(
      "select has_any_column_privilege('authenticated', 'public.repositories', 'insert') as may_insert"),
      [{ may_insert: false }]);
    assert.equal((await db.admin("select count(*)::int as n from repositories"))[0].n, before, "nothing was stored");
  });
});
