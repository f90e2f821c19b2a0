-- Repositories are registered only through the "register-repository" edge function, which
-- first asks GitHub whether the person may push to the repository and whether it is archived.
-- A direct insert by a signed-in person would skip those checks and could claim any GitHub
-- repository id, keeping its real owners from registering it; so the signed-in role keeps
-- reading, changing and removing repositories but no longer inserts them.
revoke insert on public.repositories from authenticated;
drop policy repositories_register on public.repositories;

-- Writes a repository that GitHub vouched for, on behalf of `person`, whose role is checked
-- again here, in the same transaction as the insert. Only the service's own connection runs
-- it: no signed-in or signed-out role may, and the schema is not served over REST.
-- Answers the stored row as JSON.
create function internal.register_repository(
  person uuid, project uuid, github_repo_id bigint, owner_login text, name text,
  default_branch text, is_private boolean)
returns json
language plpgsql volatile security definer set search_path = ''
as $$
declare
  added json;
begin
  if coalesce((
       select internal.role_rank(m.role)
         from public.projects p
         join public.organization_members m on m.organization_id = p.organization_id
        where p.id = register_repository.project and m.user_id = register_repository.person
          for share of m), 0) < 2
  then
    raise exception 'Your role does not let you add repositories to this project.' using errcode = '42501';
  end if;

  insert into public.repositories as r
    (project_id, github_repo_id, owner_login, name, default_branch, is_private, sync_strategy, created_by)
  values (register_repository.project, register_repository.github_repo_id, register_repository.owner_login,
          register_repository.name, register_repository.default_branch, register_repository.is_private,
          'auto', register_repository.person)
  returning json_build_object(
    'id', r.id, 'project_id', r.project_id, 'github_repo_id', r.github_repo_id,
    'owner_login', r.owner_login, 'name', r.name, 'default_branch', r.default_branch,
    'is_private', r.is_private, 'sync_strategy', r.sync_strategy, 'languages', r.languages)
  into added;
  return added;
end
$$;
revoke all on function internal.register_repository(uuid, uuid, bigint, text, text, text, boolean)
  from public, anon, authenticated;
