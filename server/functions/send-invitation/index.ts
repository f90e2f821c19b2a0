// Entry of the hosted edge function "send-invitation".
import pg from "npm:pg@8.23.1";
import { tokenKeysFromEnvironment } from "../_shared/auth.ts";
import { Database } from "../_shared/database.ts";
import { mailSettingsFromEnvironment, sendInvitationHandler } from "./handler.ts";

const environment = (name: string) => Deno.env.get(name);
const database = new Database(new pg.Pool({ connectionString: environment("SUPABASE_DB_URL"), max: 2 }));
const perHour = Number.parseInt(environment("INVITATION_EMAILS_PER_HOUR") ?? "", 10);

Deno.serve(sendInvitationHandler(database, {
  keys: tokenKeysFromEnvironment(environment),
  mail: mailSettingsFromEnvironment(environment),
  invitationsPerHour: Number.isSafeInteger(perHour) && perHour >= 0 ? perHour : 20,
}));
