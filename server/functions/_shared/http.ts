// Answers of the edge functions: a JSON body on success; on failure an HTTP error status with a
// body of "code" (a SQLSTATE the application maps to its own errors, or null) and "message".

export class Failure extends Error {
  constructor(
    readonly status: number,
    readonly code: string | null,
    message: string,
  ) {
    super(message);
  }
}

export const notSignedIn = (message = "Sign in first.") => new Failure(401, "28000", message);
export const notAllowed = (message: string) => new Failure(403, "42501", message);
export const notFound = (message: string) => new Failure(404, "P0002", message);
export const alreadyTaken = (message: string) => new Failure(409, "23505", message);
export const badValue = (message: string) => new Failure(422, "22023", message);

// The HTTP status that goes with a database refusal, so that a client reading only the status
// understands it too.
const statusOfSQLState: Record<string, number> = {
  "28000": 401,
  "42501": 403,
  P0002: 404,
  "23505": 409,
  "40001": 409,
  "23503": 422,
  "23514": 422,
  "22023": 422,
  "54000": 422,
};

interface DatabaseError {
  code?: unknown;
  message?: unknown;
}

// A refusal of the database that the person can act on keeps its code and message; anything
// else is logged here and answered without internals.
export function failureOf(error: unknown): Failure {
  if (error instanceof Failure) return error;
  const { code, message } = (error ?? {}) as DatabaseError;
  if (typeof code === "string" && code in statusOfSQLState && typeof message === "string") {
    return new Failure(statusOfSQLState[code], code, message);
  }
  console.error("edge function failed:", error);
  return new Failure(500, null, "The service could not finish the request.");
}

export function jsonAnswer(body: unknown, status = 200): Response {
  const text = typeof body === "string" ? body : JSON.stringify(body);
  return new Response(text, { status, headers: { "Content-Type": "application/json" } });
}

export function failureAnswer(failure: Failure): Response {
  return jsonAnswer({ code: failure.code, message: failure.message }, failure.status);
}

// Wraps the work of a function: only POST is served, and every failure becomes one answer.
export function serveJSON(work: (request: Request) => Promise<Response>): (request: Request) => Promise<Response> {
  return async (request) => {
    if (request.method !== "POST") {
      return failureAnswer(new Failure(405, null, "Only POST is served."));
    }
    try {
      return await work(request);
    } catch (error) {
      return failureAnswer(failureOf(error));
    }
  };
}

export async function readBody(request: Request): Promise<Record<string, unknown>> {
  let body: unknown;
  try {
    body = await request.json();
  } catch {
    throw badValue("The request body is not JSON.");
  }
  if (typeof body !== "object" || body === null || Array.isArray(body)) {
    throw badValue("The request body must be a JSON object.");
  }
  return body as Record<string, unknown>;
}

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function isUUID(value: unknown): value is string {
  return typeof value === "string" && uuidPattern.test(value);
}

export function requireUUID(body: Record<string, unknown>, member: string): string {
  const value = body[member];
  if (!isUUID(value)) throw badValue(`"${member}" must be an id.`);
  return value;
}

export function requireText(body: Record<string, unknown>, member: string): string {
  const value = body[member];
  if (typeof value !== "string" || value.trim() === "") throw badValue(`"${member}" must be a text.`);
  return value;
}

export function optionalText(body: Record<string, unknown>, member: string): string | undefined {
  const value = body[member];
  if (value === undefined || value === null) return undefined;
  if (typeof value !== "string" || value.trim() === "") throw badValue(`"${member}" must be a text.`);
  return value;
}
