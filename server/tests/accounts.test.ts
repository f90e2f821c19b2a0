import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { refusal, type Person, TestDatabase } from "./support/database.ts";

let db: TestDatabase;
before(async () => {
  db = await TestDatabase.create();
});
after(() => db.close());

describe("profiles and usernames", () => {
  test("a person makes only their own profile, with a free name that keeps the name rule", async () => {
    const ana = await db.person();
    const bo = await db.person("bo-1");
    const rows = await db.as(ana,
      "insert into profiles (id, username, display_name) values ($1, 'ana', 'Ana') returning id, username, display_name, avatar_url",
      [ana.id]);
    assert.deepEqual(rows, [{ id: ana.id, username: "ana", display_name: "Ana", avatar_url: null }]);

    const other = await db.person();
    assert.equal(await refusal(db.as(ana, "insert into profiles (id, username) values ($1, 'someone')", [other.id])), "42501");
    assert.equal(await refusal(db.as(other, "insert into profiles (id, username) values ($1, $2)", [other.id, bo.username])), "23505");
    for (const name of ["ab", "Anna", "an_na", "-anna", "anna-", "an--na", "a".repeat(31), "änna"]) {
      assert.equal(await refusal(db.as(other, "insert into profiles (id, username) values ($1, $2)", [other.id, name])), "23514", name);
    }
  });

  test("is_username_available and find_profile answer a boolean and profile rows, ignoring letter case", async () => {
    const cara = await db.person("cara");
    const asker = await db.person("asker");
    assert.equal(await db.rpc(asker, "is_username_available", { name: "cara" }), false);
    assert.equal(await db.rpc(asker, "is_username_available", { name: "Cara" }), false);
    assert.equal(await db.rpc(asker, "is_username_available", { name: "nobody-here" }), true);
    assert.deepEqual(await db.rpc(asker, "find_profile", { name: "CARA" }),
      [{ id: cara.id, username: "cara", display_name: null, avatar_url: null }]);
    assert.deepEqual(await db.rpc(asker, "find_profile", { name: "nobody-here" }), []);
  });

  test("profiles are seen by their owner and by people who share an organization", async () => {
    const dan = await db.person("dan");
    const eve = await db.person("eve");
    const stranger = await db.person("stranger");
    await db.organization(dan, "dan-and-eve", [[eve, "viewer"]]);
    const seenBy = async (person: Person) =>
      (await db.as(person, "select username from profiles where username in ('dan', 'eve', 'stranger') order by username"))
        .map((row) => row.username);
    assert.deepEqual(await seenBy(eve), ["dan", "eve"]);
    assert.deepEqual(await seenBy(stranger), ["stranger"]);
  });
});

describe("organizations", () => {
  test("create_organization answers the new id and makes the caller its owner", async () => {
    const fay = await db.person("fay");
    const id = await db.rpc(fay, "create_organization", { slug: "fay-tools", name: "Fay Tools" });
    assert.match(id, /^[0-9a-f-]{36}$/);
    assert.deepEqual(await db.as(fay, "select id, slug, name from organizations where id = $1", [id]),
      [{ id, slug: "fay-tools", name: "Fay Tools" }]);
    assert.deepEqual(await db.as(fay, "select user_id, role from organization_members where organization_id = $1", [id]),
      [{ user_id: fay.id, role: "owner" }]);
  });

  test("create_organization refuses a taken or malformed slug, a person without profile and nobody", async () => {
    const gus = await db.person("gus");
    await db.rpc(gus, "create_organization", { slug: "gus-co", name: "Gus" });
    assert.equal(await refusal(db.rpc(gus, "create_organization", { slug: "gus-co", name: "Again" })), "23505");
    assert.equal(await refusal(db.rpc(gus, "create_organization", { slug: "Gus Co", name: "Gus" })), "23514");
    assert.equal(await refusal(db.rpc(gus, "create_organization", { slug: "gus-two", name: "  " })), "23514");
    assert.equal(await refusal(db.rpc(await db.person(), "create_organization", { slug: "no-profile", name: "N" })), "22023");
    assert.equal(await refusal(db.rpc(null, "create_organization", { slug: "signed-out", name: "S" })), "28000");
  });

  test("a person lists only the organizations they belong to, by name", async () => {
    const hal = await db.person("hal");
    const ivy = await db.person("ivy");
    await db.rpc(hal, "create_organization", { slug: "zeta", name: "zeta" });
    await db.rpc(hal, "create_organization", { slug: "alpha", name: "Alpha" });
    await db.rpc(ivy, "create_organization", { slug: "ivy-only", name: "Ivy" });
    const names = (await db.as(hal, "select name from organizations order by name")).map((row) => row.name);
    assert.deepEqual(names, ["Alpha", "zeta"]);
    assert.deepEqual(await db.as(await db.person("jon"), "select id from organizations"), []);
  });
});

describe("members", () => {
  let owner: Person, admin: Person, editor: Person, viewer: Person, outsider: Person, org: string;
  before(async () => {
    [owner, admin, editor, viewer, outsider] = await Promise.all(
      ["m-owner", "m-admin", "m-editor", "m-viewer", "m-outsider"].map((name) => db.person(name)));
  });

  const roleOf = async (person: Person) =>
    (await db.admin("select role from organization_members where organization_id = $1 and user_id = $2", [org, person.id]))[0]?.role;
  const changeRole = (actor: Person, member: Person, role: string) =>
    db.as(actor, "update organization_members set role = $1 where organization_id = $2 and user_id = $3 returning role",
      [role, org, member.id]);
  const remove = (actor: Person, member: Person) =>
    db.as(actor, "delete from organization_members where organization_id = $1 and user_id = $2 returning role", [org, member.id]);

  test("members see each other with their profiles; outsiders see nobody", async () => {
    org = await db.organization(owner, "members-org", [[admin, "admin"], [editor, "editor"], [viewer, "viewer"]]);
    const rows = await db.as(viewer,
      `select m.role, p.username from organization_members m join profiles p on p.id = m.user_id
        where m.organization_id = $1 order by p.username`, [org]);
    assert.deepEqual(rows.map((row) => `${row.username}:${row.role}`),
      ["m-admin:admin", "m-editor:editor", "m-owner:owner", "m-viewer:viewer"]);
    assert.deepEqual(await db.as(outsider, "select role from organization_members where organization_id = $1", [org]), []);
    assert.deepEqual(await db.as(viewer, "select role from organization_members where organization_id = $1 and user_id = $2",
      [org, viewer.id]), [{ role: "viewer" }]);
  });

  test("who may give which role", async () => {
    const cases: [string, Person, Person, string, "changed" | "no row" | "42501"][] = [
      ["a viewer changes nobody", viewer, editor, "viewer", "no row"],
      ["an editor changes nobody", editor, viewer, "editor", "no row"],
      ["an outsider changes nobody", outsider, viewer, "editor", "no row"],
      ["an admin makes a viewer an editor", admin, viewer, "editor", "changed"],
      ["an admin cannot make an owner", admin, editor, "owner", "42501"],
      ["an admin cannot change an owner", admin, owner, "viewer", "no row"],
      ["an owner makes an owner", owner, editor, "owner", "changed"],
      ["an owner gives the role a member already has", owner, admin, "admin", "changed"],
    ];
    for (const [name, actor, member, role, expected] of cases) {
      const before = await roleOf(member);
      let outcome: string;
      try {
        outcome = (await changeRole(actor, member, role)).length === 1 ? "changed" : "no row";
      } catch (error) {
        outcome = String((error as { code: string }).code);
      }
      assert.equal(outcome, expected, name);
      assert.equal(await roleOf(member), expected === "changed" ? role : before, name);
    }
  });

  test("who may remove whom; everybody may leave; the last owner stays", async () => {
    // the editor was made an owner above: two owners now
    assert.equal((await remove(admin, editor)).length, 0, "an admin cannot remove an owner");
    assert.equal((await remove(viewer, admin)).length, 0, "a viewer removes nobody");
    assert.equal((await remove(viewer, viewer)).length, 1, "a viewer leaves");
    assert.equal((await remove(owner, editor)).length, 1, "an owner removes another owner");
    assert.equal(await refusal(remove(owner, owner)), "23514", "the last owner cannot leave");
    assert.equal(await refusal(changeRole(owner, owner, "admin")), "23514", "the last owner cannot step down");
    assert.equal((await remove(owner, admin)).length, 1, "an owner removes an admin");
    assert.equal(await roleOf(owner), "owner");
  });

  test("an owner may delete the organization, an admin may not", async () => {
    const second = await db.person("m-second");
    const doomed = await db.organization(owner, "doomed-org", [[second, "admin"]]);
    assert.deepEqual(await db.as(second, "delete from organizations where id = $1 returning id", [doomed]), []);
    assert.equal((await db.as(owner, "delete from organizations where id = $1 returning id", [doomed])).length, 1);
    assert.deepEqual(await db.admin("select 1 from organization_members where organization_id = $1", [doomed]), []);
  });
});

describe("account deletion", () => {
  test("delete_my_account removes the person and what is theirs alone, and keeps shared organizations", async () => {
    const leaving = await db.person("leaving");
    const staying = await db.person("staying");
    const alone = await db.rpc(leaving, "create_organization", { slug: "alone-org", name: "Alone" });
    const shared = await db.organization(staying, "shared-org", [[leaving, "admin"]]);
    await db.rpc(leaving, "register_device", {
      device_id: "00000000-0000-4000-8000-0000000000aa", device_name: "Laptop", device_platform: "macos", device_app_version: "1.0",
    });
    await db.rpc(leaving, "save_settings", {
      scope: "user", kind: "settings", target_id: leaving.id, content: "{}", based_on_version: 0,
    });

    await db.rpc(leaving, "delete_my_account");

    const left = await db.admin(
      `select (select count(*) from auth.users where id = $1)::int as users,
              (select count(*) from profiles where id = $1)::int as profiles,
              (select count(*) from organization_members where user_id = $1)::int as memberships,
              (select count(*) from devices where user_id = $1)::int as devices,
              (select count(*) from settings_documents where user_id = $1)::int as layers,
              (select count(*) from organizations where id = $2)::int as alone_org,
              (select count(*) from organizations where id = $3)::int as shared_org`,
      [leaving.id, alone, shared]);
    assert.deepEqual(left, [{ users: 0, profiles: 0, memberships: 0, devices: 0, layers: 0, alone_org: 0, shared_org: 1 }]);
  });

  test("the only owner of an organization with other members keeps the account until someone else owns it", async () => {
    const founder = await db.person("founder");
    const helper = await db.person("helper");
    const org = await db.organization(founder, "founded-org", [[helper, "admin"]]);
    const solo = await db.rpc(founder, "create_organization", { slug: "founder-solo", name: "Solo" });

    await assert.rejects(db.rpc(founder, "delete_my_account"), {
      code: "23514",
      message: "Make another member an owner, or delete the organization, before deleting your account.",
    });
    const kept = async () => (await db.admin(
      `select (select count(*) from auth.users where id = $1)::int as users,
              (select count(*) from organizations where id in ($2, $3))::int as organizations`, [founder.id, org, solo]))[0];
    assert.deepEqual(await kept(), { users: 1, organizations: 2 }, "the refusal changed nothing");
    assert.equal(await refusal(db.admin("delete from auth.users where id = $1", [founder.id])), "23514",
      "removing the account underneath does not leave the organization ownerless either");

    await db.as(founder, "update organization_members set role = 'owner' where organization_id = $1 and user_id = $2", [org, helper.id]);
    await db.rpc(founder, "delete_my_account");
    assert.deepEqual(await db.admin("select user_id, role from organization_members where organization_id = $1", [org]),
      [{ user_id: helper.id, role: "owner" }]);
    assert.deepEqual(await kept(), { users: 0, organizations: 1 });
  });
});

describe("signed out", () => {
  test("nobody signed out reads a table; server functions ask them to sign in", async () => {
    for (const table of ["profiles", "organizations", "organization_members", "projects", "repositories",
      "settings_documents", "repository_sync_state", "devices", "device_reports", "invitations"]) {
      assert.equal(await refusal(db.as(null, `select * from ${table}`)), "42501", table);
    }
    assert.equal(await refusal(db.rpc(null, "is_username_available", { name: "anyone" })), "28000");
    assert.equal(await refusal(db.rpc(null, "find_profile", { name: "anyone" })), "28000");
    assert.equal(await refusal(db.rpc(null, "my_invitations")), "28000");
    assert.equal(await refusal(db.rpc(null, "delete_my_account")), "28000");
  });
});
