-- What the application remembers about this computer. Dates are ISO 8601 texts in UTC with
-- milliseconds; ids are upper-case UUID texts; JSON columns hold object texts.

-- The settings files the application manages here, and what it last wrote into them.
create table managed_file (
  path text not null unique,
  kind text not null,
  managed text not null,
  layer_versions text not null,
  written_at text not null
);

-- This computer's own overrides of the person's settings, per account and kind.
create table device_override (
  user_id text not null,
  kind text not null,
  content text,
  updated_at text,
  unique (user_id, kind)
);

-- A receipt of every write of a file, newest with the highest id; 20 are kept per file.
create table write_receipt (
  id integer primary key autoincrement,
  file text not null,
  backup text,
  written text not null,
  date text not null,
  managed_before text,
  layer_versions_before text,
  removed integer not null,
  permissions integer
);
create index write_receipt_by_file on write_receipt (file, id);

-- Local git checkouts of managed repositories.
create table local_checkout (
  repository_id text not null,
  path text not null,
  added_at text,
  unique (repository_id, path)
);

-- Named text values, among them this computer's id.
create table preference (
  name text not null unique,
  value text
);
