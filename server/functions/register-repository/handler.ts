// Registers a GitHub repository in a project. GitHub is asked, with the person's own token,
// what the repository is and whether that person may push to it. Signed-in people cannot insert
// repositories themselves, so the row is then written over the service's own connection by
// internal.register_repository, which checks again that the caller is an editor or above of the
// project's organization. The token is used for this one question and never stored.

import { type TokenKeys, verifyCaller } from "../_shared/auth.ts";
import type { Database, Session } from "../_shared/database.ts";
import {
  alreadyTaken, badValue, Failure, jsonAnswer, notAllowed, notFound, readBody, requireText, requireUUID, serveJSON,
} from "../_shared/http.ts";

export interface RegisterRepositoryConfig {
  keys: TokenKeys;
  githubApiURL: string;
  fetch?: typeof fetch;
  now?: () => number;
}

interface GitHubRepository {
  id: number;
  name: string;
  owner: { login: string };
  private: boolean;
  default_branch: string;
  archived: boolean;
  permissions?: { push?: boolean };
}

export function registerRepositoryHandler(database: Database, config: RegisterRepositoryConfig) {
  return serveJSON(async (request) => {
    const caller = await verifyCaller(request, config.keys, config.now);
    const body = await readBody(request);
    const projectId = requireUUID(body, "project_id");
    const owner = requireGitHubName(body, "owner");
    const name = requireGitHubName(body, "name");
    const githubRepoId = body.github_repo_id;
    if (typeof githubRepoId !== "number" || !Number.isSafeInteger(githubRepoId) || githubRepoId <= 0) {
      throw badValue('"github_repo_id" must be a positive whole number.');
    }
    const githubToken = requireText(body, "github_token");

    await database.asCaller(caller, (session) => requireEditor(session, projectId));
    const repository = await askGitHub(config, owner, name, githubToken);
    if (repository.id !== githubRepoId) {
      throw badValue(`${owner}/${name} on GitHub is not the repository that was asked for.`);
    }
    if (repository.archived) {
      throw notAllowed(`${repository.owner.login}/${repository.name} is archived on GitHub.`);
    }
    if (repository.permissions?.push !== true) {
      throw notAllowed(`Your GitHub account cannot push to ${repository.owner.login}/${repository.name}.`);
    }

    const row = await database.asService((session) => insertRepository(session, projectId, repository, caller.id))
      .catch((error: { code?: unknown }) => {
        if (error?.code === "23505") throw alreadyTaken("This GitHub repository is registered already.");
        throw error;
      });
    return jsonAnswer(row);
  });
}

// The owner and name become two segments of the address asked of GitHub: "." and ".." would
// move the request elsewhere on GitHub, and so would a "/".
function requireGitHubName(body: Record<string, unknown>, member: string): string {
  const value = requireText(body, member);
  if (value === "." || value === ".." || value.includes("/")) {
    throw badValue(`"${member}" must be a GitHub name: not "." or "..", and without "/".`);
  }
  return value;
}

async function requireEditor(session: Session, projectId: string): Promise<void> {
  const { rows } = await session.query(
    "select internal.my_rank(organization_id) as rank from public.projects where id = $1", [projectId]);
  if (rows.length === 0) throw notFound("This project does not exist, or you are not a member of its organization.");
  if (Number(rows[0].rank) < 2) throw notAllowed("Your role does not let you add repositories to this project.");
}

async function askGitHub(config: RegisterRepositoryConfig, owner: string, name: string, token: string): Promise<GitHubRepository> {
  const address = `${config.githubApiURL.replace(/\/+$/, "")}/repos/${encodeURIComponent(owner)}/${encodeURIComponent(name)}`;
  let answer: Response;
  try {
    answer = await (config.fetch ?? fetch)(address, {
      headers: {
        Accept: "application/vnd.github+json",
        Authorization: `Bearer ${token}`,
        "X-GitHub-Api-Version": "2022-11-28",
        "User-Agent": "quorvalent-register-repository",
      },
      signal: AbortSignal.timeout(15_000),
    });
  } catch {
    throw new Failure(502, null, "GitHub could not be reached.");
  }
  if (answer.status === 401) throw badValue("GitHub did not accept the access token. Connect your GitHub account again.");
  if (answer.status === 403) throw notAllowed(`GitHub refused access to ${owner}/${name}.`);
  if (answer.status === 404) throw notFound(`GitHub shows no repository ${owner}/${name} to your account.`);
  if (!answer.ok) throw new Failure(502, null, `GitHub answered with status ${answer.status}.`);
  const repository = (await answer.json().catch(() => null)) as GitHubRepository | null;
  if (
    !repository || typeof repository.id !== "number" || typeof repository.name !== "string"
    || typeof repository.owner?.login !== "string" || typeof repository.default_branch !== "string"
    || typeof repository.private !== "boolean"
  ) {
    throw new Failure(502, null, "GitHub's answer could not be read.");
  }
  return repository;
}

async function insertRepository(session: Session, projectId: string, repository: GitHubRepository, callerId: string) {
  const { rows } = await session.query(
    "select internal.register_repository($1, $2, $3, $4, $5, $6, $7)::text as row",
    [callerId, projectId, repository.id, repository.owner.login, repository.name, repository.default_branch,
      repository.private]);
  return rows[0].row as string;
}
