// Makes an invitation into an organization, or into one project of it, for an e-mail address
// or a username, and tries to send the invitation e-mail. Only admins and owners invite, and
// an admin cannot invite an owner; the row is written as the caller, so the row rules hold as
// well. The token is random and only its SHA-256 hash is stored: the token itself is answered
// once, for the inviting person's link.

import { type TokenKeys, verifyCaller } from "../_shared/auth.ts";
import type { Database, Session } from "../_shared/database.ts";
import {
  badValue, jsonAnswer, notAllowed, notFound, optionalText, readBody, requireUUID, serveJSON,
} from "../_shared/http.ts";

export type EmailOutcome = "sent" | "not_configured" | "limited" | "failed";

// An e-mail service that takes {from, to, subject, text} as JSON with a bearer key.
export interface MailSettings {
  apiURL: string;
  apiKey: string;
  from: string;
  siteURL: string;
}

export interface SendInvitationConfig {
  keys: TokenKeys;
  mail?: MailSettings;
  // At most this many invitation e-mails go out for one inviting person within an hour.
  invitationsPerHour: number;
  fetch?: typeof fetch;
  now?: () => number;
}

export function mailSettingsFromEnvironment(get: (name: string) => string | undefined): MailSettings | undefined {
  const [apiURL, apiKey, from, siteURL] = ["EMAIL_API_URL", "EMAIL_API_KEY", "EMAIL_FROM", "SITE_URL"].map(get);
  return apiURL && apiKey && from && siteURL ? { apiURL, apiKey, from, siteURL } : undefined;
}

const roleRanks: Record<string, number> = { viewer: 1, editor: 2, admin: 3, owner: 4 };

interface MadeInvitation {
  id: string;
  organizationName: string;
  organizationSlug: string;
  projectName: string | null;
  role: string;
  inviterUsername: string | null;
  invitedUserId: string | null;
  email: string | null;
  expiresAt: Date;
}

export function sendInvitationHandler(database: Database, config: SendInvitationConfig) {
  return serveJSON(async (request) => {
    const caller = await verifyCaller(request, config.keys, config.now);
    const body = await readBody(request);
    const organizationId = requireUUID(body, "organization_id");
    const role = body.role;
    if (typeof role !== "string" || !Object.hasOwn(roleRanks, role)) {
      throw badValue('"role" must be one of viewer, editor, admin and owner.');
    }
    const email = optionalText(body, "email");
    const username = optionalText(body, "username");
    if ((email === undefined) === (username === undefined)) {
      throw badValue('An invitation goes to either an "email" or a "username".');
    }
    if (email !== undefined && !/^[^@\s]+@[^@\s]+$/.test(email)) {
      throw badValue(`${email} is not an e-mail address.`);
    }
    const projectId = body.project_id === undefined || body.project_id === null ? undefined : requireUUID(body, "project_id");

    const token = randomToken();
    const tokenHash = await sha256Hex(token);
    const made = await database.asCaller(caller, async (session) => {
      const { rank, organizationName, organizationSlug } = await callerRank(session, organizationId);
      if (rank < 3) throw notAllowed("Your role does not let you invite people to this organization.");
      if (roleRanks[role] > rank) throw notAllowed("Only an owner can invite an owner.");
      const projectName = projectId === undefined ? null : await projectNameIn(session, projectId, organizationId);
      const invitedUserId = username === undefined ? null : await profileId(session, username);
      const { rows } = await session.query(
        `insert into public.invitations (organization_id, project_id, email, invited_user_id, role, token_hash, invited_by)
         values ($1, $2, $3, $4, $5, $6, $7)
         returning id, expires_at, (select username from public.profiles where id = $7) as inviter`,
        [organizationId, projectId ?? null, email ?? null, invitedUserId, role, tokenHash, caller.id]);
      return {
        id: rows[0].id as string,
        organizationName,
        organizationSlug,
        projectName,
        role,
        inviterUsername: (rows[0].inviter as string | null) ?? null,
        invitedUserId,
        email: email ?? null,
        expiresAt: rows[0].expires_at as Date,
      } satisfies MadeInvitation;
    });

    const outcome = await sendEmail(database, config, caller.id, made, token);
    return jsonAnswer({ id: made.id, token, email: outcome });
  });
}

async function callerRank(session: Session, organizationId: string) {
  const { rows } = await session.query(
    `select internal.my_rank($1) as rank, (select name from public.organizations where id = $1) as name,
            (select slug from public.organizations where id = $1) as slug`,
    [organizationId]);
  return {
    rank: Number(rows[0].rank),
    organizationName: String(rows[0].name ?? ""),
    organizationSlug: String(rows[0].slug ?? ""),
  };
}

async function projectNameIn(session: Session, projectId: string, organizationId: string): Promise<string> {
  const { rows } = await session.query(
    "select name from public.projects where id = $1 and organization_id = $2", [projectId, organizationId]);
  if (rows.length === 0) throw notFound("This project is not part of the organization.");
  return rows[0].name as string;
}

async function profileId(session: Session, username: string): Promise<string> {
  const { rows } = await session.query("select id from public.find_profile($1)", [username]);
  if (rows.length === 0) throw notFound(`No one has the username ${username}.`);
  return rows[0].id as string;
}

function randomToken(): string {
  return hex(crypto.getRandomValues(new Uint8Array(32)));
}

async function sha256Hex(text: string): Promise<string> {
  return hex(new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text))));
}

function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
}

// Line breaks and control characters become spaces, direction overrides are dropped, runs of
// white space become one space, and a name longer than `limit` characters is cut, so that a
// name cannot add lines or a message of its own to the mail.
function mailLine(text: string, limit = 100): string {
  const line = text
    .replace(/[\p{Cc}\p{Zl}\p{Zp}]/gu, " ")
    .replace(/[\u202a-\u202e\u2066-\u2069]/g, "")
    .replace(/\s+/gu, " ")
    .trim();
  const characters = Array.from(line);
  return characters.length <= limit ? line : `${characters.slice(0, limit - 1).join("").trimEnd()}…`;
}

// The link has the same form as the one the application shows: the site address, then
// "invitations/" and the token.
function invitationLink(siteURL: string, token: string): string {
  return `${siteURL}${siteURL.endsWith("/") ? "" : "/"}invitations/${token}`;
}

async function sendEmail(
  database: Database, config: SendInvitationConfig, inviterId: string, made: MadeInvitation, token: string,
): Promise<EmailOutcome> {
  const mail = config.mail;
  if (!mail) return "not_configured";
  // Every e-mail handed to the mail service counts towards the hourly limit, whatever became of
  // its invitation since.
  const { address, taken } = await database.asService(async (session) => {
    let address = made.email;
    if (address === null) {
      const { rows } = await session.query(
        "select email from auth.users where id = $1 and email_confirmed_at is not null", [made.invitedUserId]);
      address = (rows[0]?.email as string | undefined) ?? null;
    }
    if (!address) return { address, taken: false };
    const { rows } = await session.query(
      "select internal.take_invitation_email($1, $2) as taken", [inviterId, config.invitationsPerHour]);
    return { address, taken: rows[0].taken === true };
  });
  if (!address) return "failed";
  if (!taken) return "limited";

  const inviter = made.inviterUsername ?? "Someone";
  const organization = mailLine(made.organizationName) || made.organizationSlug;
  const project = made.projectName === null ? "" : mailLine(made.projectName);
  const place = project === "" ? organization : `${organization}, project ${project},`;
  const text = [
    `${inviter} invited you to join ${place} as ${made.role}.`,
    "",
    "To answer, open this link:",
    invitationLink(mail.siteURL, token),
    "",
    `The invitation is open until ${made.expiresAt.toISOString().slice(0, 10)}.`,
  ].join("\n");
  try {
    const answer = await (config.fetch ?? fetch)(mail.apiURL, {
      method: "POST",
      headers: { Authorization: `Bearer ${mail.apiKey}`, "Content-Type": "application/json" },
      body: JSON.stringify({ from: mail.from, to: [address], subject: `Invitation to ${organization}`, text }),
      signal: AbortSignal.timeout(15_000),
    });
    await answer.body?.cancel();
    if (answer.ok) return "sent";
    return answer.status === 429 ? "limited" : "failed";
  } catch {
    return "failed";
  }
}
