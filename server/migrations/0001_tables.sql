-- Tables of the hosted service: people, organizations and their projects and repositories,
-- settings layers, what was written to each repository, the person's computers, invitations.
--
-- Settings objects are kept in `json` columns, never `jsonb`: `json` keeps the text as the
-- application wrote it, so members come back in the order the person put them in.

-- Names (usernames and the short names of organizations and projects): 3 to 30 of a-z, 0-9 and
-- "-", no hyphen at either end and no two hyphens in a row, the rule the application applies.
create domain public.short_name as text
  constraint short_name_rule check (
    char_length(value) between 3 and 30
    and value ~ '^[a-z0-9]+(-[a-z0-9]+)*$'
  );

create domain public.member_role as text
  constraint member_role_known check (value in ('viewer', 'editor', 'admin', 'owner'));

create domain public.settings_scope as text
  constraint settings_scope_known check (value in ('user', 'organization', 'project', 'repository'));

create domain public.settings_kind as text
  constraint settings_kind_known check (
    value in ('settings', 'statusline', 'skills', 'agents', 'hooks', 'rules', 'mcp', 'plugins')
  );

create table public.profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  username public.short_name not null constraint profiles_username_key unique,
  display_name text,
  avatar_url text,
  created_at timestamptz not null default now()
);

create table public.organizations (
  id uuid primary key default gen_random_uuid(),
  slug public.short_name not null constraint organizations_slug_key unique,
  name text not null constraint organizations_name_present check (btrim(name) <> ''),
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);

-- The member's profile is embedded in member lists through the key to profiles.
create table public.organization_members (
  organization_id uuid not null references public.organizations (id) on delete cascade,
  user_id uuid not null references public.profiles (id) on delete cascade,
  role public.member_role not null,
  created_at timestamptz not null default now(),
  primary key (organization_id, user_id)
);
create index organization_members_user_idx on public.organization_members (user_id);

create table public.projects (
  id uuid primary key default gen_random_uuid(),
  organization_id uuid not null references public.organizations (id) on delete cascade,
  slug public.short_name not null,
  name text not null constraint projects_name_present check (btrim(name) <> ''),
  created_at timestamptz not null default now(),
  constraint projects_slug_key unique (organization_id, slug),
  -- lets invitations name a project together with its organization
  constraint projects_id_organization_key unique (id, organization_id)
);

create table public.repositories (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null references public.projects (id) on delete cascade,
  -- one GitHub repository is managed from one project only
  github_repo_id bigint not null constraint repositories_github_repo_id_key unique,
  owner_login text not null,
  name text not null,
  default_branch text not null,
  is_private boolean not null,
  sync_strategy text not null default 'auto'
    constraint repositories_sync_strategy_known check (sync_strategy in ('auto', 'direct', 'pull_request')),
  languages jsonb constraint repositories_languages_object check (languages is null or jsonb_typeof(languages) = 'object'),
  languages_at timestamptz,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
create index repositories_project_idx on public.repositories (project_id);

-- One layer per scope target and kind; the target sits in the column of its scope.
create table public.settings_documents (
  id uuid primary key default gen_random_uuid(),
  scope public.settings_scope not null,
  kind public.settings_kind not null,
  user_id uuid references auth.users (id) on delete cascade,
  organization_id uuid references public.organizations (id) on delete cascade,
  project_id uuid references public.projects (id) on delete cascade,
  repository_id uuid references public.repositories (id) on delete cascade,
  content json not null constraint settings_documents_content_object check (json_typeof(content) = 'object'),
  version bigint not null constraint settings_documents_version_positive check (version > 0),
  updated_at timestamptz not null default now(),
  updated_by uuid references auth.users (id) on delete set null,
  constraint settings_documents_one_target check (
    num_nonnulls(user_id, organization_id, project_id, repository_id) = 1
    and (scope = 'user') = (user_id is not null)
    and (scope = 'organization') = (organization_id is not null)
    and (scope = 'project') = (project_id is not null)
    and (scope = 'repository') = (repository_id is not null)
  )
);
create unique index settings_documents_target_key
  on public.settings_documents (scope, kind, coalesce(user_id, organization_id, project_id, repository_id));
create index settings_documents_organization_idx on public.settings_documents (organization_id) where organization_id is not null;
create index settings_documents_project_idx on public.settings_documents (project_id) where project_id is not null;
create index settings_documents_repository_idx on public.settings_documents (repository_id) where repository_id is not null;
create index settings_documents_user_idx on public.settings_documents (user_id) where user_id is not null;

create table public.repository_sync_state (
  repository_id uuid not null references public.repositories (id) on delete cascade,
  kind public.settings_kind not null,
  managed json not null constraint repository_sync_state_managed_object check (json_typeof(managed) = 'object'),
  pending json constraint repository_sync_state_pending_object check (pending is null or json_typeof(pending) = 'object'),
  layer_versions json not null constraint repository_sync_state_layer_versions_object check (json_typeof(layer_versions) = 'object'),
  status text not null
    constraint repository_sync_state_status_known check (status in ('synced', 'pending', 'pull_request_open', 'failed')),
  commit_sha text,
  pull_request_number bigint,
  error text,
  synced_at timestamptz not null default now(),
  recorded_by uuid references auth.users (id) on delete set null,
  primary key (repository_id, kind)
);

-- A computer is known per person: two people signed in on one computer each have their own row.
create table public.devices (
  user_id uuid not null references auth.users (id) on delete cascade,
  id uuid not null,
  name text not null,
  platform text not null,
  app_version text not null,
  last_seen_at timestamptz,
  created_at timestamptz not null default now(),
  primary key (user_id, id)
);

-- Embedded in device lists through the key to devices.
create table public.device_reports (
  user_id uuid not null,
  device_id uuid not null,
  kind public.settings_kind not null,
  state text not null constraint device_reports_state_known check (state in ('missing', 'unread', 'read')),
  content json constraint device_reports_content_object check (content is null or json_typeof(content) = 'object'),
  left_out json not null default '[]' constraint device_reports_left_out_array check (json_typeof(left_out) = 'array'),
  reported_at timestamptz not null default now(),
  primary key (user_id, device_id, kind),
  foreign key (user_id, device_id) references public.devices (user_id, id) on delete cascade
);

-- An invitation goes either to an e-mail address or to a person by username. Only a hash of
-- its token is kept: the token itself is handed out once, in the answer that made it.
create table public.invitations (
  id uuid primary key default gen_random_uuid(),
  organization_id uuid not null references public.organizations (id) on delete cascade,
  project_id uuid,
  email text constraint invitations_email_shape check (email is null or email ~ '^[^@[:space:]]+@[^@[:space:]]+$'),
  invited_user_id uuid references public.profiles (id) on delete cascade,
  role public.member_role not null,
  token_hash text not null constraint invitations_token_hash_key unique
    constraint invitations_token_hash_shape check (token_hash ~ '^[0-9a-f]{64}$'),
  invited_by uuid references public.profiles (id) on delete set null,
  expires_at timestamptz not null default now() + interval '14 days',
  accepted_at timestamptz,
  revoked_at timestamptz,
  created_at timestamptz not null default now(),
  constraint invitations_one_recipient check (num_nonnulls(email, invited_user_id) = 1),
  constraint invitations_project_in_organization foreign key (project_id, organization_id)
    references public.projects (id, organization_id) on delete cascade
);
create index invitations_organization_idx on public.invitations (organization_id, created_at desc);
create index invitations_invited_user_idx on public.invitations (invited_user_id) where invited_user_id is not null;
create index invitations_email_idx on public.invitations (lower(email)) where email is not null;
create index invitations_invited_by_idx on public.invitations (invited_by, created_at);
