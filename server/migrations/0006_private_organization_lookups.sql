-- Which organization holds a project or a repository is no longer answered to everybody signed
-- in: the rules ask instead for the signed-in person's own rank in that organization, which is 0
-- for a project or repository of an organization they do not belong to. The two lookups are
-- left to the functions that run with the owner's rights.
create function internal.my_project_rank(project uuid) returns integer
language sql stable security definer set search_path = ''
as $$ select internal.my_rank(internal.project_organization(project)) $$;

create function internal.my_repository_rank(repository uuid) returns integer
language sql stable security definer set search_path = ''
as $$ select internal.my_rank(internal.repository_organization(repository)) $$;

create or replace function internal.may_use_layer(scope text, target uuid, needed_rank integer) returns boolean
language sql stable
as $$
  select case scope
    when 'user' then target = auth.uid()
    when 'organization' then internal.my_rank(target) >= needed_rank
    when 'project' then internal.my_project_rank(target) >= needed_rank
    when 'repository' then internal.my_repository_rank(target) >= needed_rank
    else false
  end
$$;

alter policy repositories_read on public.repositories
  using (internal.my_project_rank(project_id) >= 1);
alter policy repositories_change on public.repositories
  using (internal.my_project_rank(project_id) >= 2)
  with check (internal.my_project_rank(project_id) >= 2);
alter policy repositories_remove on public.repositories
  using (internal.my_project_rank(project_id) >= 2);
alter policy repository_sync_state_read on public.repository_sync_state
  using (internal.my_repository_rank(repository_id) >= 1);

revoke all on function internal.project_organization(uuid), internal.repository_organization(uuid)
  from public, anon, authenticated;
revoke all on function internal.my_project_rank(uuid), internal.my_repository_rank(uuid) from public;
grant execute on function internal.my_project_rank(uuid), internal.my_repository_rank(uuid) to authenticated;
