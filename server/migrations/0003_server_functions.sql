-- Server functions called through the REST interface. Each one checks who is signed in and what
-- their role allows before it writes; refusals carry a SQLSTATE the application understands:
--   28000 not signed in, 42501 not allowed, 40001 changed by someone else, 23505 taken,
--   22023 a value it cannot use (shown to the person with the message), P0002 not found.

create function internal.signed_in_user() returns uuid
language plpgsql stable
as $$
declare
  uid uuid := auth.uid();
begin
  if uid is null then
    raise exception 'Sign in first.' using errcode = '28000';
  end if;
  return uid;
end
$$;

-- A JSON text sent by the application, checked to be an object (or an array) and kept as text.
create function internal.json_of_kind(text_value text, wanted text, what text) returns json
language plpgsql immutable
as $$
declare
  value json;
begin
  begin
    value := text_value::json;
  exception when invalid_text_representation then
    raise exception '% is not JSON text.', what using errcode = '22023';
  end;
  if json_typeof(value) is distinct from wanted then
    raise exception '% must be a JSON %.', what, wanted using errcode = '22023';
  end if;
  return value;
end
$$;

create function internal.require_known(value text, known text[], what text) returns text
language plpgsql immutable
as $$
begin
  if value is null or not (value = any (known)) then
    raise exception '"%" is not a known %.', value, what using errcode = '22023';
  end if;
  return value;
end
$$;

create function internal.settings_kinds() returns text[]
language sql immutable
as $$ select array['settings', 'statusline', 'skills', 'agents', 'hooks', 'rules', 'mcp', 'plugins'] $$;

revoke all on all functions in schema internal from public;
grant execute on all functions in schema internal to authenticated;
-- Requests without a session reach the server functions only to be told to sign in.
grant usage on schema internal to anon;
grant execute on function internal.signed_in_user() to anon;

-- Usernames are lower case; a name is looked up the same way whatever its letter case.
create function public.is_username_available(name text) returns boolean
language plpgsql stable security definer set search_path = ''
as $$
begin
  perform internal.signed_in_user();
  return not exists (select 1 from public.profiles p where p.username = lower(is_username_available.name));
end
$$;

create function public.find_profile(name text)
returns table (id uuid, username text, display_name text, avatar_url text)
language plpgsql stable security definer set search_path = ''
as $$
begin
  perform internal.signed_in_user();
  return query
  select p.id, p.username::text, p.display_name, p.avatar_url
    from public.profiles p
   where p.username = lower(find_profile.name);
end
$$;

-- Makes the organization with the signed-in person as its owner; answers its id.
create function public.create_organization(slug text, name text) returns uuid
language plpgsql volatile security definer set search_path = ''
as $$
declare
  uid uuid := internal.signed_in_user();
  new_id uuid;
begin
  if not exists (select 1 from public.profiles p where p.id = uid) then
    raise exception 'Choose a username before making an organization.' using errcode = '22023';
  end if;
  insert into public.organizations (slug, name, created_by)
  values (create_organization.slug, create_organization.name, uid)
  returning id into new_id;
  insert into public.organization_members (organization_id, user_id, role) values (new_id, uid, 'owner');
  return new_id;
end
$$;

-- Stores a layer when the stored version is still the one the change was based on (0 when
-- nothing is stored yet), and answers the new version and time. A stale version is refused
-- with 40001, also when two first saves of one layer race.
create function public.save_settings(
  scope text, kind text, target_id uuid, content text, based_on_version bigint)
returns table (version bigint, updated_at timestamptz)
language plpgsql volatile security definer set search_path = ''
as $$
#variable_conflict use_column
declare
  uid uuid := internal.signed_in_user();
  layer_scope text := internal.require_known(save_settings.scope,
    array['user', 'organization', 'project', 'repository'], 'settings scope');
  layer_kind text := internal.require_known(save_settings.kind,
    internal.settings_kinds(), 'kind of settings');
  layer_content json := internal.json_of_kind(save_settings.content, 'object', 'The settings');
  stored_id uuid;
  stored_version bigint;
begin
  if save_settings.target_id is null or not internal.may_use_layer(layer_scope, save_settings.target_id, 2) then
    raise exception 'Your role does not let you change these settings.' using errcode = '42501';
  end if;

  select d.id, d.version into stored_id, stored_version
    from public.settings_documents d
   where d.scope = layer_scope and d.kind = layer_kind
     and coalesce(d.user_id, d.organization_id, d.project_id, d.repository_id) = save_settings.target_id
   for update;

  if coalesce(stored_version, 0) is distinct from save_settings.based_on_version then
    raise exception 'These settings were changed by someone else.' using errcode = '40001';
  end if;

  if stored_id is null then
    begin
      return query
      insert into public.settings_documents
        (scope, kind, user_id, organization_id, project_id, repository_id, content, version, updated_by)
      values (
        layer_scope, layer_kind,
        case when layer_scope = 'user' then save_settings.target_id end,
        case when layer_scope = 'organization' then save_settings.target_id end,
        case when layer_scope = 'project' then save_settings.target_id end,
        case when layer_scope = 'repository' then save_settings.target_id end,
        layer_content, 1, uid)
      returning version, updated_at;
    exception when unique_violation then
      raise exception 'These settings were changed by someone else.' using errcode = '40001';
    end;
  else
    return query
    update public.settings_documents d
       set content = layer_content, version = d.version + 1, updated_at = now(), updated_by = uid
     where d.id = stored_id
    returning d.version, d.updated_at;
  end if;
end
$$;

-- Records what was last written to a repository for one kind, replacing the earlier record.
create function public.record_sync(
  repository_id uuid, kind text, managed text, layer_versions text, status text,
  commit_sha text default null, pull_request_number bigint default null,
  error text default null, pending text default null)
returns void
language plpgsql volatile security definer set search_path = ''
as $$
#variable_conflict use_column
declare
  uid uuid := internal.signed_in_user();
  sync_kind text := internal.require_known(record_sync.kind,
    internal.settings_kinds(), 'kind of settings');
  sync_status text := internal.require_known(record_sync.status,
    array['synced', 'pending', 'pull_request_open', 'failed'], 'sync status');
  managed_values json := internal.json_of_kind(record_sync.managed, 'object', 'The managed values');
  versions json := internal.json_of_kind(record_sync.layer_versions, 'object', 'The layer versions');
  pending_values json := case when record_sync.pending is null then null
                              else internal.json_of_kind(record_sync.pending, 'object', 'The pending values') end;
begin
  if internal.my_rank(internal.repository_organization(record_sync.repository_id)) < 2 then
    raise exception 'Your role does not let you write to this repository.' using errcode = '42501';
  end if;
  insert into public.repository_sync_state as s
    (repository_id, kind, managed, pending, layer_versions, status, commit_sha,
     pull_request_number, error, synced_at, recorded_by)
  values
    (record_sync.repository_id, sync_kind, managed_values, pending_values, versions, sync_status,
     record_sync.commit_sha, record_sync.pull_request_number, record_sync.error, now(), uid)
  on conflict (repository_id, kind) do update
    set managed = excluded.managed, pending = excluded.pending, layer_versions = excluded.layer_versions,
        status = excluded.status, commit_sha = excluded.commit_sha,
        pull_request_number = excluded.pull_request_number, error = excluded.error,
        synced_at = excluded.synced_at, recorded_by = excluded.recorded_by;
end
$$;

-- Announces one of the signed-in person's computers; what it reported before is kept.
create function public.register_device(
  device_id uuid, device_name text, device_platform text, device_app_version text)
returns void
language plpgsql volatile security definer set search_path = ''
as $$
declare
  uid uuid := internal.signed_in_user();
begin
  if device_id is null or device_name is null or device_platform is null or device_app_version is null then
    raise exception 'A computer registers with its id, name, platform and application version.'
      using errcode = '22023';
  end if;
  insert into public.devices as d (user_id, id, name, platform, app_version, last_seen_at)
  values (uid, device_id, device_name, device_platform, device_app_version, now())
  on conflict (user_id, id) do update
    set name = excluded.name, platform = excluded.platform, app_version = excluded.app_version,
        last_seen_at = excluded.last_seen_at;
end
$$;

-- Stores what a registered computer of the person told of its own settings file of one kind.
create function public.report_device_file(
  device_id uuid, kind text, state text, content text, left_out text)
returns void
language plpgsql volatile security definer set search_path = ''
as $$
#variable_conflict use_column
declare
  uid uuid := internal.signed_in_user();
  report_kind text := internal.require_known(report_device_file.kind,
    internal.settings_kinds(), 'kind of settings');
  report_state text := internal.require_known(report_device_file.state,
    array['missing', 'unread', 'read'], 'file state');
  report_content json := case when report_device_file.content is null then null
                              else internal.json_of_kind(report_device_file.content, 'object', 'The file content') end;
  paths json := internal.json_of_kind(report_device_file.left_out, 'array', 'The left-out paths');
begin
  if not exists (select 1 from public.devices d where d.user_id = uid and d.id = report_device_file.device_id) then
    raise exception 'This computer is not registered.' using errcode = '42501';
  end if;
  insert into public.device_reports as r (user_id, device_id, kind, state, content, left_out, reported_at)
  values (uid, report_device_file.device_id, report_kind, report_state, report_content, paths, now())
  on conflict (user_id, device_id, kind) do update
    set state = excluded.state, content = excluded.content, left_out = excluded.left_out,
        reported_at = excluded.reported_at;
end
$$;

-- Invitations addressed to the signed-in person that are still open, newest first.
create function public.my_invitations()
returns table (
  id uuid, organization_name text, project_name text, role text,
  invited_by_username text, expires_at timestamptz)
language plpgsql stable security definer set search_path = ''
as $$
begin
  perform internal.signed_in_user();
  return query
  select i.id, o.name, p.name, i.role::text, inviter.username::text, i.expires_at
    from public.invitations i
    join public.organizations o on o.id = i.organization_id
    left join public.projects p on p.id = i.project_id
    left join public.profiles inviter on inviter.id = i.invited_by
   where internal.is_invited(i.invited_user_id, i.email)
     and i.accepted_at is null and i.revoked_at is null and i.expires_at > now()
   order by i.created_at desc, i.id;
end
$$;

-- Joins the organization with the invitation's role (a higher role held already is kept) and
-- marks the invitation accepted. An invitation for a project joins its organization.
create function public.accept_my_invitation(invitation_id uuid) returns void
language plpgsql volatile security definer set search_path = ''
as $$
declare
  uid uuid := internal.signed_in_user();
  invitation public.invitations;
begin
  select * into invitation from public.invitations i where i.id = invitation_id for update;
  if invitation.id is null
     or not internal.is_invited(invitation.invited_user_id, invitation.email)
     or invitation.accepted_at is not null or invitation.revoked_at is not null
     or invitation.expires_at <= now()
  then
    raise exception 'This invitation is no longer open.' using errcode = 'P0002';
  end if;
  if not exists (select 1 from public.profiles p where p.id = uid) then
    raise exception 'Choose a username before joining an organization.' using errcode = '22023';
  end if;

  insert into public.organization_members as m (organization_id, user_id, role)
  values (invitation.organization_id, uid, invitation.role)
  on conflict (organization_id, user_id) do update
    set role = excluded.role
    where internal.role_rank(excluded.role) > internal.role_rank(m.role);

  update public.invitations set accepted_at = now() where id = invitation.id;
end
$$;

-- Deletes the signed-in person's account and everything that is theirs alone: profile,
-- memberships, computers, own settings, and organizations in which they are the only member.
create function public.delete_my_account() returns void
language plpgsql volatile security definer set search_path = ''
as $$
declare
  uid uuid := internal.signed_in_user();
begin
  delete from public.organizations o
   where exists (select 1 from public.organization_members m where m.organization_id = o.id and m.user_id = uid)
     and not exists (select 1 from public.organization_members m where m.organization_id = o.id and m.user_id <> uid);
  delete from auth.users u where u.id = uid;
end
$$;

revoke all on function
  public.is_username_available(text), public.find_profile(text), public.create_organization(text, text),
  public.save_settings(text, text, uuid, text, bigint),
  public.record_sync(uuid, text, text, text, text, text, bigint, text, text),
  public.register_device(uuid, text, text, text), public.report_device_file(uuid, text, text, text, text),
  public.my_invitations(), public.accept_my_invitation(uuid), public.delete_my_account()
  from public;
grant execute on function
  public.is_username_available(text), public.find_profile(text), public.create_organization(text, text),
  public.save_settings(text, text, uuid, text, bigint),
  public.record_sync(uuid, text, text, text, text, text, bigint, text, text),
  public.register_device(uuid, text, text, text), public.report_device_file(uuid, text, text, text, text),
  public.my_invitations(), public.accept_my_invitation(uuid), public.delete_my_account()
  to authenticated, anon;
