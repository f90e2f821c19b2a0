// A database of its own for one test file, made from the template that holds the migrations,
// and requests made the way the REST interface makes them: in a transaction, as the
// `authenticated` role with the person's claims (or as `anon` for nobody).

import { randomUUID } from "node:crypto";
import pg from "pg";
import type { Caller } from "../../functions/_shared/auth.ts";
import { Database } from "../../functions/_shared/database.ts";

export interface Person {
  id: string;
  email: string;
  username?: string;
}

export class TestDatabase {
  private constructor(readonly pool: pg.Pool) {}

  static async create(): Promise<TestDatabase> {
    const name = `qv_${randomUUID().replace(/-/g, "")}`;
    const admin = new pg.Client({ database: "postgres" });
    await admin.connect();
    try {
      await admin.query(`create database ${name} template ${process.env.QV_TEST_TEMPLATE ?? "qv_template"}`);
    } finally {
      await admin.end();
    }
    return new TestDatabase(new pg.Pool({ database: name, max: 6 }));
  }

  close(): Promise<void> {
    return this.pool.end();
  }

  // The service's view of this database, as the edge functions get it.
  functionsDatabase(): Database {
    return new Database(this.pool);
  }

  // A person who signed up (with a confirmed address unless told otherwise) and, given a
  // username, made their profile.
  async person(username?: string, options: { email?: string; confirmed?: boolean } = {}): Promise<Person> {
    const email = options.email ?? `${username ?? randomUUID()}@example.test`;
    const { rows } = await this.pool.query(
      "insert into auth.users (email, email_confirmed_at) values ($1, case when $2 then now() end) returning id",
      [email, options.confirmed ?? true]);
    const person: Person = { id: rows[0].id, email, username };
    if (username !== undefined) await this.as(person, "insert into profiles (id, username) values ($1, $2)", [person.id, username]);
    return person;
  }

  caller(person: Person): Caller {
    return { id: person.id, claims: { sub: person.id, role: "authenticated", email: person.email } };
  }

  async as<Row = Record<string, any>>(person: Person | null, sql: string, values: unknown[] = []): Promise<Row[]> {
    const client = await this.pool.connect();
    try {
      await client.query("begin");
      if (person) {
        await client.query(
          "select set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true)",
          [JSON.stringify(this.caller(person).claims)]);
      } else {
        await client.query("select set_config('role', 'anon', true)");
      }
      const { rows } = await client.query(sql, values);
      await client.query("commit");
      return rows as Row[];
    } catch (error) {
      await client.query("rollback");
      throw error;
    } finally {
      client.release();
    }
  }

  // A server function called with named parameters; answers the JSON the REST interface sends:
  // an array of rows for a function that returns rows, else the one value.
  async rpc(person: Person | null, name: string, parameters: Record<string, unknown> = {}): Promise<any> {
    const { rows: found } = await this.pool.query(
      "select proretset from pg_proc where proname = $1 and pronamespace = 'public'::regnamespace", [name]);
    const names = Object.keys(parameters);
    const call = `public.${name}(${names.map((member, index) => `${member} => $${index + 1}`).join(", ")})`;
    const sql = found[0]?.proretset
      ? `select coalesce(json_agg(r), '[]')::text as answer from ${call} r`
      : `select to_json(${call})::text as answer`;
    const rows = await this.as(person, sql, names.map((member) => parameters[member]));
    return JSON.parse(rows[0].answer);
  }

  async admin<Row = Record<string, any>>(sql: string, values: unknown[] = []): Promise<Row[]> {
    return (await this.pool.query(sql, values)).rows as Row[];
  }

  // A repository registered in a project by `person`, written as the service writes it:
  // signed-in people cannot insert repositories themselves.
  async repository(project: string, githubRepoId: number, name: string, person: Person, isPrivate = false): Promise<string> {
    const [{ id }] = await this.admin(
      `insert into repositories (project_id, github_repo_id, owner_login, name, default_branch, is_private, created_by)
       values ($1, $2, 'octo', $3, 'main', $4, $5) returning id`, [project, githubRepoId, name, isPrivate, person.id]);
    return id;
  }

  // An organization made by `owner`, with each further person as a member of the given role.
  async organization(owner: Person, slug: string, members: [Person, string][] = []): Promise<string> {
    const id: string = await this.rpc(owner, "create_organization", { slug, name: slug.toUpperCase() });
    for (const [member, role] of members) {
      await this.admin("insert into organization_members (organization_id, user_id, role) values ($1, $2, $3)",
        [id, member.id, role]);
    }
    return id;
  }
}

// The SQLSTATE of a refusal, for assertions.
export async function refusal(work: Promise<unknown>): Promise<string> {
  try {
    await work;
  } catch (error) {
    return String((error as { code?: unknown }).code);
  }
  return "no refusal";
}
