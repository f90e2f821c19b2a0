-- Invitation e-mails sent, per inviting person, kept for the hour that the hourly limit looks
-- back on. The limit counts these sends, not invitations, which their makers may delete again.
create table internal.invitation_emails (
  sent_by uuid not null references auth.users (id) on delete cascade,
  sent_at timestamptz not null default now()
);
create index invitation_emails_sent_by_idx on internal.invitation_emails (sent_by, sent_at);
revoke all on table internal.invitation_emails from public, anon, authenticated;

-- Takes one of the person's invitation e-mails for the hour when fewer than `per_hour` were
-- sent in it, and answers whether it did. One person's sends are counted one at a time, so two
-- invitations made at once cannot both take the last one. Only the service's own connection
-- runs it.
create function internal.take_invitation_email(sender uuid, per_hour integer) returns boolean
language plpgsql volatile security definer set search_path = ''
as $$
begin
  perform pg_advisory_xact_lock(hashtextextended('invitation-email ' || sender::text, 0));
  delete from internal.invitation_emails e
   where e.sent_by = sender and e.sent_at <= now() - interval '1 hour';
  if (select count(*) from internal.invitation_emails e where e.sent_by = sender) >= per_hour then
    return false;
  end if;
  insert into internal.invitation_emails (sent_by) values (sender);
  return true;
end
$$;
revoke all on function internal.take_invitation_email(uuid, integer) from public, anon, authenticated;
