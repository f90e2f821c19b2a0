import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { refusal, type Person, TestDatabase } from "./support/database.ts";

let db: TestDatabase;
let owner: Person, admin: Person, editor: Person, viewer: Person, outsider: Person;
let org: string, project: string, repository: string;

before(async () => {
  db = await TestDatabase.create();
  [owner, admin, editor, viewer, outsider] = await Promise.all(
    ["w-owner", "w-admin", "w-editor", "w-viewer", "w-outsider"].map((name) => db.person(name)));
  org = await db.organization(owner, "workspace-org", [[admin, "admin"], [editor, "editor"], [viewer, "viewer"]]);
  [{ id: project }] = await db.as(admin,
    "insert into projects (slug, name, organization_id) values ('web', 'Web', $1) returning id", [org]);
  repository = await db.repository(project, 101, "hello", editor);
});
after(() => db.close());

describe("projects and repositories", () => {
  test("admins make projects, editors cannot; members list them by name", async () => {
    assert.equal(await refusal(db.as(editor,
      "insert into projects (slug, name, organization_id) values ('api', 'API', $1) returning id", [org])), "42501");
    assert.equal(await refusal(db.as(admin,
      "insert into projects (slug, name, organization_id) values ('web', 'Again', $1) returning id", [org])), "23505");
    await db.as(owner, "insert into projects (slug, name, organization_id) values ('app', 'App', $1)", [org]);
    const listed = await db.as(viewer,
      "select organization_id, slug, name from projects where organization_id = $1 order by name", [org]);
    assert.deepEqual(listed.map((row) => row.slug), ["app", "web"]);
    assert.deepEqual(await db.as(outsider, "select id from projects where organization_id = $1", [org]), []);
  });

  test("a new repository starts with the sync strategy auto and no languages", async () => {
    const rows = await db.as(viewer,
      "select sync_strategy, languages, github_repo_id from repositories where project_id = $1 order by name", [project]);
    assert.deepEqual(rows, [{ sync_strategy: "auto", languages: null, github_repo_id: "101" }]);
  });

  test("editors change and remove repositories; viewers and outsiders change no row", async () => {
    const setStrategy = (person: Person, strategy: string) =>
      db.as(person, "update repositories set sync_strategy = $1 where id = $2 returning id", [strategy, repository]);
    assert.equal((await setStrategy(viewer, "direct")).length, 0);
    assert.equal((await setStrategy(outsider, "direct")).length, 0);
    assert.equal((await setStrategy(editor, "pull_request")).length, 1);
    assert.equal(await refusal(setStrategy(editor, "pullRequest")), "23514");

    const storeLanguages = (person: Person) => db.as(person,
      "update repositories set languages = $1, languages_at = now() where id = $2 returning id",
      [JSON.stringify({ Go: 95, Shell: 5 }), repository]);
    assert.equal((await storeLanguages(viewer)).length, 0);
    assert.equal((await storeLanguages(editor)).length, 1);
    assert.equal(await refusal(db.as(editor, "update repositories set project_id = $1 where id = $2", [project, repository])), "42501");

    const spare = await db.repository(project, 102, "spare", editor, true);
    assert.deepEqual(await db.as(viewer, "delete from repositories where id = $1 returning id", [spare]), []);
    assert.deepEqual(await db.as(editor, "delete from repositories where id = $1 returning id", [spare]), [{ id: spare }]);
  });

  test("nobody signed in asks which organization holds a project or repository", async () => {
    for (const [call, id] of [["internal.project_organization", project], ["internal.repository_organization", repository]]) {
      for (const person of [outsider, owner]) {
        assert.equal(await refusal(db.as(person, `select ${call}($1)`, [id])), "42501", `${call} as ${person.username}`);
      }
    }
  });
});

describe("settings layers", () => {
  const save = (person: Person, scope: string, target: string, content: string, basedOn: number, kind = "settings") =>
    db.rpc(person, "save_settings", { scope, kind, target_id: target, content, based_on_version: basedOn });
  const read = (person: Person, column: string, target: string, kind = "settings") =>
    db.as(person, `select content::text as content, version from settings_documents
                    where scope = $1 and kind = $2 and ${column} = $3`, [column.replace("_id", ""), kind, target]);

  test("versions count up from 0; a stale based-on version is refused with 40001 and changes nothing", async () => {
    assert.deepEqual(await read(editor, "organization_id", org), []);
    const content = '{\n  "zeta": 1,\n  "alpha": {\n    "b": 2,\n    "a": 1\n  }\n}';
    const [first] = await save(editor, "organization", org, content, 0);
    assert.equal(first.version, 1);
    assert.ok(Math.abs(Date.parse(first.updated_at) - Date.now()) < 60_000, first.updated_at);
    assert.deepEqual(Object.keys(first).sort(), ["updated_at", "version"]);

    assert.equal(await refusal(save(owner, "organization", org, "{}", 0)), "40001");
    const [second] = await save(owner, "organization", org, '{"b": 1, "a": 2}', 1);
    assert.equal(second.version, 2);
    assert.equal(await refusal(save(editor, "organization", org, "{}", 1)), "40001");
    assert.equal(await refusal(save(editor, "organization", org, "{}", 5)), "40001");
    assert.deepEqual(await read(viewer, "organization_id", org), [{ content: '{"b": 1, "a": 2}', version: "2" }],
      "members keep the order they were written in");
  });

  test("who may read and save a layer of each scope", async () => {
    const cases: [string, Person, string, string, string, "saved" | string][] = [
      ["a viewer cannot save an organization layer", viewer, "organization", "organization_id", org, "42501"],
      ["an outsider cannot save an organization layer", outsider, "organization", "organization_id", org, "42501"],
      ["an editor saves a project layer", editor, "project", "project_id", project, "saved"],
      ["a viewer cannot save a repository layer", viewer, "repository", "repository_id", repository, "42501"],
      ["an editor saves a repository layer", editor, "repository", "repository_id", repository, "saved"],
      ["a person saves their own layer", viewer, "user", "user_id", viewer.id, "saved"],
      ["nobody saves another person's layer", owner, "user", "user_id", viewer.id, "42501"],
    ];
    for (const [name, person, scope, column, target, expected] of cases) {
      const outcome = await save(person, scope, target, '{"model": "x"}', 0, "hooks").then(() => "saved", (error) => error.code);
      assert.equal(outcome, expected, name);
      if (outcome === "saved") assert.equal((await read(person, column, target, "hooks")).length, 1, `${name}: read back`);
    }
    assert.equal((await read(viewer, "repository_id", repository, "hooks")).length, 1, "members read a repository layer");
    assert.equal((await read(outsider, "repository_id", repository, "hooks")).length, 0, "outsiders do not");
    assert.equal((await read(owner, "user_id", viewer.id, "hooks")).length, 0, "a person's own layer is theirs alone");
  });

  test("layers, sync records and reports hold at most 1 MiB of JSON text, nested as deeply as the server reads", async () => {
    const limit = 1024 * 1024;
    const sized = (bytes: number) => `{"a": "${"x".repeat(bytes - 9)}"}`;
    const deep = (depth: number) => `{"a": ${"[".repeat(depth)}${"]".repeat(depth)}}`;
    assert.equal(Buffer.byteLength(sized(limit)), limit);
    const writer = await db.person("w-writer");
    const computer = "00000000-0000-4000-8000-0000000000ff";
    await db.rpc(writer, "register_device",
      { device_id: computer, device_name: "Laptop", device_platform: "linux", device_app_version: "1.0" });
    const writes: [string, (content: string) => Promise<unknown>][] = [
      ["a layer", (content) => db.rpc(writer, "save_settings",
        { scope: "user", kind: "agents", target_id: writer.id, content, based_on_version: 0 })],
      ["a sync record", (content) => db.rpc(editor, "record_sync",
        { repository_id: repository, kind: "agents", managed: content, layer_versions: "{}", status: "synced" })],
      ["a device report", (content) => db.rpc(writer, "report_device_file",
        { device_id: computer, kind: "agents", state: "read", content, left_out: "[]" })],
    ];
    for (const [name, write] of writes) {
      await assert.rejects(write(sized(limit + 1)), { code: "54000", message: /1 MiB/ }, `${name} past the limit`);
      await assert.rejects(write(deep(400_000)), { code: "54000", message: /nested/ }, `${name} nested too deeply`);
      await write(sized(limit));
    }
    const [stored] = await db.as(writer,
      "select octet_length(content::text) as bytes from settings_documents where user_id = $1 and kind = 'agents'", [writer.id]);
    assert.equal(stored.bytes, limit, "a layer of exactly 1 MiB is kept");
  });

  test("values the layer cannot hold are refused with a message", async () => {
    for (const [scope, kind, content] of [
      ["organization", "settings", "[1, 2]"], ["organization", "settings", "{oops"],
      ["team", "settings", "{}"], ["organization", "MCP", "{}"],
    ]) {
      assert.equal(await refusal(db.rpc(owner, "save_settings",
        { scope, kind, target_id: org, content, based_on_version: 0 })), "22023", `${scope} ${kind} ${content}`);
    }
  });

  test("of two first saves of one layer racing, the second is refused as stale", async () => {
    const first = await db.pool.connect();
    try {
      await first.query("begin");
      await first.query("select set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true)",
        [JSON.stringify(db.caller(editor).claims)]);
      await first.query("select * from save_settings('project', 'rules', $1, '{}', 0)", [project]);
      const second = save(owner, "project", project, "{}", 0, "rules").then(() => "saved", (error) => error.code);
      await new Promise((resolve) => setTimeout(resolve, 200));
      await first.query("commit");
      assert.equal(await second, "40001");
    } finally {
      first.release();
    }
  });
});

describe("sync states", () => {
  test("record_sync keeps the last record per repository and kind, with the optional values left out", async () => {
    await db.rpc(editor, "record_sync", {
      repository_id: repository, kind: "settings", managed: '{"b": 1, "a": 2}', layer_versions: '{"user": 1, "repository": 7}',
      status: "pull_request_open", commit_sha: "abc123", pull_request_number: 12, error: "none", pending: '{"c": 3}',
    });
    await db.rpc(editor, "record_sync", {
      repository_id: repository, kind: "settings", managed: "{}", layer_versions: "{}", status: "synced",
    });
    const rows = await db.as(viewer,
      `select managed::text as managed, pending, layer_versions::text as layer_versions, status, commit_sha,
              pull_request_number, error, synced_at is not null as stamped
         from repository_sync_state where repository_id = $1 and kind = 'settings'`, [repository]);
    assert.deepEqual(rows, [{
      managed: "{}", pending: null, layer_versions: "{}", status: "synced", commit_sha: null,
      pull_request_number: null, error: null, stamped: true,
    }]);
    assert.deepEqual(await db.as(outsider, "select status from repository_sync_state where repository_id = $1", [repository]), []);
  });

  test("only editors and above record, and only known statuses", async () => {
    const record = (person: Person, status: string) => db.rpc(person, "record_sync",
      { repository_id: repository, kind: "mcp", managed: "{}", layer_versions: "{}", status });
    assert.equal(await refusal(record(viewer, "synced")), "42501");
    assert.equal(await refusal(record(outsider, "synced")), "42501");
    assert.equal(await refusal(record(editor, "pullRequestOpen")), "22023");
  });
});

describe("devices", () => {
  const laptop = "00000000-0000-4000-8000-000000000001";
  const desktop = "00000000-0000-4000-8000-000000000002";
  const register = (person: Person, id: string, name: string) => db.rpc(person, "register_device",
    { device_id: id, device_name: name, device_platform: "macos", device_app_version: "1.2" });
  const report = (person: Person, id: string, kind: string, state: string, content: string | null, leftOut = "[]") =>
    db.rpc(person, "report_device_file", { device_id: id, kind, state, content, left_out: leftOut });
  const list = (person: Person) => db.as(person,
    `select d.id, d.name, coalesce((select json_agg(json_build_object('kind', r.kind, 'state', r.state,
              'content', r.content, 'left_out', r.left_out) order by r.kind)
            from device_reports r where r.user_id = d.user_id and r.device_id = d.id), '[]') as reports
       from devices d order by d.last_seen_at desc nulls last`);

  test("a person's computers, newest first, with what each told; a new registration keeps the reports", async () => {
    await register(viewer, laptop, "Laptop");
    await report(viewer, laptop, "settings", "read", '{"model": "x"}', '[["env", "TOKEN"], ["permissions"]]');
    await report(viewer, laptop, "hooks", "missing", null);
    await report(viewer, laptop, "hooks", "unread", null);
    await register(viewer, desktop, "Desktop");
    await register(viewer, laptop, "Laptop renamed");

    const devices = await list(viewer);
    assert.deepEqual(devices.map((device) => device.name), ["Laptop renamed", "Desktop"]);
    assert.deepEqual(devices[0].reports, [
      { kind: "hooks", state: "unread", content: null, left_out: [] },
      { kind: "settings", state: "read", content: { model: "x" }, left_out: [["env", "TOKEN"], ["permissions"]] },
    ]);
    assert.deepEqual(await list(owner), [], "nobody sees another person's computers");
  });

  test("one computer used by two people is two devices; reports need a registration of one's own", async () => {
    await register(owner, laptop, "Shared laptop");
    assert.equal(await refusal(report(editor, laptop, "settings", "missing", null)), "42501");
    assert.equal(await refusal(report(owner, laptop, "settings", "opened", null)), "22023");
    assert.equal(await refusal(report(owner, laptop, "settings", "read", '"text"')), "22023");
    assert.deepEqual((await list(owner)).map((device) => device.name), ["Shared laptop"]);
    assert.deepEqual(await db.as(owner, "delete from devices where id = $1 returning id", [desktop]), []);
    assert.deepEqual(await db.as(viewer, "delete from devices where id = $1 returning id", [desktop]), [{ id: desktop }]);
  });
});
