-- An organization that others still belong to always keeps an owner, also when the account of
-- its last owner is deleted. Memberships removed along with a deleted account were let through
-- the owner rule before, which left such organizations with admins who could neither make an
-- owner nor delete them. Now only memberships removed along with their organization are.
create or replace function internal.keep_an_owner() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  if old.role <> 'owner' or (tg_op = 'UPDATE' and new.role = 'owner') then
    return coalesce(new, old);
  end if;
  -- one change of owners at a time per organization, so two owners cannot both step down
  perform 1 from public.organizations o where o.id = old.organization_id for update;
  if not found then
    -- the organization is being deleted, and its members with it
    return coalesce(new, old);
  end if;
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

-- Deleting the account is refused, with what to do instead, while the person is the only owner
-- of an organization that has other members. Organizations in which they are the only member
-- go with the account as before.
create or replace function public.delete_my_account() returns void
language plpgsql volatile security definer set search_path = ''
as $$
declare
  uid uuid := internal.signed_in_user();
begin
  if exists (
    select 1 from public.organization_members mine
     where mine.user_id = uid and mine.role = 'owner'
       and exists (select 1 from public.organization_members other
                    where other.organization_id = mine.organization_id and other.user_id <> uid)
       and not exists (select 1 from public.organization_members other
                        where other.organization_id = mine.organization_id and other.user_id <> uid
                          and other.role = 'owner'))
  then
    raise exception 'Make another member an owner, or delete the organization, before deleting your account.'
      using errcode = '23514';
  end if;
  delete from public.organizations o
   where exists (select 1 from public.organization_members m where m.organization_id = o.id and m.user_id = uid)
     and not exists (select 1 from public.organization_members m where m.organization_id = o.id and m.user_id <> uid);
  delete from auth.users u where u.id = uid;
end
$$;
