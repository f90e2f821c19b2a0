// The functions reach the database directly and do their work in one transaction. Work done
// for the caller runs as the `authenticated` role with the caller's verified claims, exactly as
// a REST request of theirs would, so every row rule applies to it.

import type { Caller } from "./auth.ts";

export interface Rows {
  rows: Record<string, unknown>[];
}

export interface Session {
  query(text: string, values?: unknown[]): Promise<Rows>;
}

export interface Connection extends Session {
  release(broken?: boolean): void;
}

// What is used of a connection pool (the `pg` package's Pool has this shape).
export interface ConnectionPool {
  connect(): Promise<Connection>;
}

export class Database {
  constructor(private readonly pool: ConnectionPool) {}

  asCaller<T>(caller: Caller, work: (session: Session) => Promise<T>): Promise<T> {
    return this.transaction(async (session) => {
      await session.query(
        "select set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true)",
        [JSON.stringify(caller.claims)]);
      return work(session);
    });
  }

  // Work of the service itself, beyond what the caller may read (an invited person's address)
  // or write (a repository GitHub vouched for), as the connection's own role.
  asService<T>(work: (session: Session) => Promise<T>): Promise<T> {
    return this.transaction(work);
  }

  private async transaction<T>(work: (session: Session) => Promise<T>): Promise<T> {
    const connection = await this.pool.connect();
    let broken = false;
    try {
      await connection.query("begin");
      const result = await work(connection);
      await connection.query("commit");
      return result;
    } catch (error) {
      await connection.query("rollback").catch(() => {
        broken = true;
      });
      throw error;
    } finally {
      connection.release(broken);
    }
  }
}
