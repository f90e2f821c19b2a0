-- Who may see and change which rows.
--
-- Roles in an organization, lowest first: viewer (sees settings), editor (changes settings,
-- adds and removes repositories), admin (manages projects and members as well), owner (may do
-- everything). A read returns only the rows the signed-in person may see; an update or delete
-- of a row they may not change touches no row. Layers, sync states, devices and accepting an
-- invitation are written only through the server functions of the next migration.

-- Helpers used by the rules. They live outside the schema the REST interface serves and read
-- the membership table with the owner's rights, so that a rule on a table never consults the
-- rules of that same table.
create schema internal;

create function internal.role_rank(role text) returns integer
language sql immutable
as $$
  select case role when 'viewer' then 1 when 'editor' then 2 when 'admin' then 3 when 'owner' then 4 else 0 end
$$;

-- The signed-in person's rank in an organization; 0 when not a member or not signed in.
create function internal.my_rank(organization uuid) returns integer
language sql stable security definer set search_path = ''
as $$
  select coalesce(
    (select internal.role_rank(m.role)
       from public.organization_members m
      where m.organization_id = organization and m.user_id = auth.uid()),
    0)
$$;

create function internal.project_organization(project uuid) returns uuid
language sql stable security definer set search_path = ''
as $$ select p.organization_id from public.projects p where p.id = project $$;

create function internal.repository_organization(repository uuid) returns uuid
language sql stable security definer set search_path = ''
as $$
  select p.organization_id
    from public.repositories r join public.projects p on p.id = r.project_id
   where r.id = repository
$$;

create function internal.shares_organization(person uuid) returns boolean
language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1
      from public.organization_members mine
      join public.organization_members theirs on theirs.organization_id = mine.organization_id
     where mine.user_id = auth.uid() and theirs.user_id = person)
$$;

-- The signed-in person's e-mail address, lower-cased; only once it is confirmed, so that
-- nobody picks up invitations for an address they have not shown to be theirs.
create function internal.my_confirmed_email() returns text
language sql stable security definer set search_path = ''
as $$
  select lower(u.email) from auth.users u where u.id = auth.uid() and u.email_confirmed_at is not null
$$;

create function internal.is_invited(invited_user uuid, email text) returns boolean
language sql stable
as $$
  select coalesce(invited_user = auth.uid() or lower(email) = internal.my_confirmed_email(), false)
$$;

-- The rank needed to read (1) or change (2) a settings layer of a scope target. The person's own
-- layers are theirs alone.
create function internal.may_use_layer(scope text, target uuid, needed_rank integer) returns boolean
language sql stable
as $$
  select case scope
    when 'user' then target = auth.uid()
    when 'organization' then internal.my_rank(target) >= needed_rank
    when 'project' then internal.my_rank(internal.project_organization(target)) >= needed_rank
    when 'repository' then internal.my_rank(internal.repository_organization(target)) >= needed_rank
    else false
  end
$$;

revoke all on schema internal from public;
grant usage on schema internal to authenticated;
revoke all on all functions in schema internal from public;
grant execute on all functions in schema internal to authenticated;

-- Table rights: nobody signed out reads or writes anything; the signed-in get the columns and
-- statements the rules below then narrow down to rows.
revoke all on table
  public.profiles, public.organizations, public.organization_members, public.projects,
  public.repositories, public.settings_documents, public.repository_sync_state,
  public.devices, public.device_reports, public.invitations
  from public, anon, authenticated;

grant select on table
  public.profiles, public.organizations, public.organization_members, public.projects,
  public.repositories, public.settings_documents, public.repository_sync_state,
  public.devices, public.device_reports, public.invitations
  to authenticated;
grant insert (id, username, display_name) on public.profiles to authenticated;
grant update (role), delete on public.organization_members to authenticated;
grant delete on public.organizations to authenticated;
grant insert (organization_id, slug, name) on public.projects to authenticated;
grant insert (project_id, github_repo_id, owner_login, name, default_branch, is_private, sync_strategy, created_by)
  on public.repositories to authenticated;
grant update (sync_strategy, languages, languages_at), delete on public.repositories to authenticated;
grant delete on public.devices to authenticated;
grant insert (organization_id, project_id, email, invited_user_id, role, token_hash, invited_by),
  delete on public.invitations to authenticated;

alter table public.profiles enable row level security;
alter table public.organizations enable row level security;
alter table public.organization_members enable row level security;
alter table public.projects enable row level security;
alter table public.repositories enable row level security;
alter table public.settings_documents enable row level security;
alter table public.repository_sync_state enable row level security;
alter table public.devices enable row level security;
alter table public.device_reports enable row level security;
alter table public.invitations enable row level security;

-- profiles: one's own, and those of the people one shares an organization with.
create policy profiles_read on public.profiles for select to authenticated
  using (id = (select auth.uid()) or internal.shares_organization(id));
create policy profiles_create_own on public.profiles for insert to authenticated
  with check (id = (select auth.uid()));

-- organizations: members see them; owners may delete them. They are made by create_organization.
create policy organizations_read on public.organizations for select to authenticated
  using (internal.my_rank(id) >= 1);
create policy organizations_delete on public.organizations for delete to authenticated
  using (internal.my_rank(id) >= 4);

-- members: members see each other. Admins and owners change roles and remove members whose role
-- is not above their own, and give at most their own role (only an owner makes owners).
-- Everybody may leave.
create policy members_read on public.organization_members for select to authenticated
  using (internal.my_rank(organization_id) >= 1);
create policy members_change_role on public.organization_members for update to authenticated
  using (
    internal.my_rank(organization_id) >= 3
    and internal.my_rank(organization_id) >= internal.role_rank(role))
  with check (internal.my_rank(organization_id) >= internal.role_rank(role));
create policy members_remove on public.organization_members for delete to authenticated
  using (
    user_id = (select auth.uid())
    or (internal.my_rank(organization_id) >= 3
        and internal.my_rank(organization_id) >= internal.role_rank(role)));

-- projects: members see them, admins and owners make them.
create policy projects_read on public.projects for select to authenticated
  using (internal.my_rank(organization_id) >= 1);
create policy projects_create on public.projects for insert to authenticated
  with check (internal.my_rank(organization_id) >= 3);

-- repositories: members see them; editors and above register, change and remove them.
create policy repositories_read on public.repositories for select to authenticated
  using (internal.my_rank(internal.project_organization(project_id)) >= 1);
create policy repositories_register on public.repositories for insert to authenticated
  with check (
    internal.my_rank(internal.project_organization(project_id)) >= 2
    and created_by = (select auth.uid()));
create policy repositories_change on public.repositories for update to authenticated
  using (internal.my_rank(internal.project_organization(project_id)) >= 2)
  with check (internal.my_rank(internal.project_organization(project_id)) >= 2);
create policy repositories_remove on public.repositories for delete to authenticated
  using (internal.my_rank(internal.project_organization(project_id)) >= 2);

-- settings layers and sync states: read by whoever may read the target.
create policy settings_documents_read on public.settings_documents for select to authenticated
  using (internal.may_use_layer(scope, coalesce(user_id, organization_id, project_id, repository_id), 1));
create policy repository_sync_state_read on public.repository_sync_state for select to authenticated
  using (internal.my_rank(internal.repository_organization(repository_id)) >= 1);

-- devices and what they told: the person's own only.
create policy devices_read on public.devices for select to authenticated
  using (user_id = (select auth.uid()));
create policy devices_remove on public.devices for delete to authenticated
  using (user_id = (select auth.uid()));
create policy device_reports_read on public.device_reports for select to authenticated
  using (user_id = (select auth.uid()));

-- invitations: those who manage members see, make and withdraw them (an admin cannot invite an
-- owner); the invited person sees and declines the ones addressed to them.
create policy invitations_read on public.invitations for select to authenticated
  using (internal.my_rank(organization_id) >= 3 or internal.is_invited(invited_user_id, email));
create policy invitations_create on public.invitations for insert to authenticated
  with check (
    internal.my_rank(organization_id) >= 3
    and internal.my_rank(organization_id) >= internal.role_rank(role)
    and invited_by = (select auth.uid()));
create policy invitations_remove on public.invitations for delete to authenticated
  using (internal.my_rank(organization_id) >= 3 or internal.is_invited(invited_user_id, email));

-- An organization keeps at least one owner: the last owner can neither step down nor leave.
-- Rows removed along with their organization or with a deleted account are not held back.
create function internal.keep_an_owner() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  if old.role <> 'owner' or (tg_op = 'UPDATE' and new.role = 'owner') or pg_trigger_depth() > 1 then
    return coalesce(new, old);
  end if;
  -- one change of owners at a time per organization, so two owners cannot both step down
  perform 1 from public.organizations o where o.id = old.organization_id for update;
  if not exists (
    select 1 from public.organization_members m
     where m.organization_id = old.organization_id and m.role = 'owner' and m.user_id <> old.user_id)
  then
    raise exception 'An organization needs at least one owner. Make someone else an owner first.'
      using errcode = '23514';
  end if;
  return coalesce(new, old);
end
$$;
revoke all on function internal.keep_an_owner() from public;

create trigger organization_members_keep_an_owner
  before update of role or delete on public.organization_members
  for each row execute function internal.keep_an_owner();
