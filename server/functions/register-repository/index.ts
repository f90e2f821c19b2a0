// Entry of the hosted edge function "register-repository".
import pg from "npm:pg@8.23.1";
import { tokenKeysFromEnvironment } from "../_shared/auth.ts";
import { Database } from "../_shared/database.ts";
import { registerRepositoryHandler } from "./handler.ts";

const environment = (name: string) => Deno.env.get(name);
const database = new Database(new pg.Pool({ connectionString: environment("SUPABASE_DB_URL"), max: 2 }));

Deno.serve(registerRepositoryHandler(database, {
  keys: tokenKeysFromEnvironment(environment),
  githubApiURL: environment("GITHUB_API_URL") ?? "https://api.github.com",
}));
