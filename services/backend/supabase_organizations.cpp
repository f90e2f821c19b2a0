// Profiles, organizations and their members over the hosted backend.

#include <algorithm>

#include "backend/hosted_answers.hpp"
#include "backend/hosted_records.hpp"
#include "backend/supabase_backend.hpp"

namespace qv {

namespace {

// The same four columns serve reading, finding and creating a profile, so each answer decodes into
// Profile.
constexpr std::string_view profileColumns = "id, username, display_name, avatar_url";
// Embeds each member's profile under "profiles"; listMembers moves that object into
// Member.profile.
constexpr std::string_view memberColumns = "role, profiles(id, username, display_name, avatar_url)";

// Both filters together select at most the one membership row of a user in an organization.
// fetchMyRole, changeMemberRole and removeMember use them.
std::vector<RESTFilter> memberFilters(const UUID& organizationId, const UUID& userId) {
  return {{"organization_id", organizationId.text()}, {"user_id", userId.text()}};
}

// Higher roles first; within a role, usernames in the order of their Unicode scalar values
// (UTF-8 byte order, case-sensitive). Stable, so equal members keep the answer's order.
void sortIntoMemberOrder(std::vector<Member>& members) {
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    // The greater role sorts first. With equal roles, "Zed" comes before "amy", because 'Z' is
    // 0x5A and 'a' is 0x61.
    if (a.role != b.role) return a.role > b.role;
    return a.profile.username < b.profile.username;
  });
}

}  // namespace

BackendResult<std::optional<Profile>> SupabaseBackend::readProfile() {
  // Without a held session this fails with notSignedIn before any request is sent.
  auto me = signedInUserId();
  if (!me) return backendFailure(me.error());
  return firstRowOrNone<Profile>(client_.select("profiles", profileColumns, {{"id", me->text()}}));
}

BackendResult<bool> SupabaseBackend::isUsernameAvailable(std::string_view username) {
  // The server function takes the username under the key "name", and its answer decodes as a plain
  // boolean.
  return decodedAnswer<bool>(client_.callFunction("is_username_available", JSONObject{{"name", username}}));
}

BackendResult<Profile> SupabaseBackend::createProfile(std::string_view username,
                                                      const std::optional<std::string>& displayName) {
  auto me = signedInUserId();
  if (!me) return backendFailure(me.error());
  // The new row's id is the signed-in user's id, so a person can only create their own profile
  // row.
  const NewProfile row{*me, std::string(username), displayName};
  auto answer = client_.insert("profiles", writeJSON(row), profileColumns);
  if (!answer) return backendFailure(answer.error());
  // The insert asks back the profile columns. An answer with no row fails with notAllowed through
  // decodeFirstRow, and mapped turns the failure into the backend's error.
  return mapped(decodeFirstRow<Profile>(*answer));
}

BackendResult<std::optional<Profile>> SupabaseBackend::findProfile(std::string_view username) {
  // The lookup goes through the find_profile server function rather than a select on profiles. A
  // function answer that lists no profile reads as none.
  return firstRowOrNone<Profile>(client_.callFunction("find_profile", JSONObject{{"name", username}}));
}

BackendResult<std::vector<Organization>> SupabaseBackend::listOrganizations() {
  // No filter is sent; which organizations come back is decided by the service's rules.
  return decodedAnswer<std::vector<Organization>>(
      client_.select("organizations", "id, slug, name", {}, RESTOrder{"name", true}));
}

BackendResult<Organization> SupabaseBackend::createOrganization(std::string_view slug, std::string_view name) {
  // Only the new organization's id is decoded from the function's answer; slug and name are taken
  // from the arguments.
  auto id =
      decodedAnswer<UUID>(client_.callFunction("create_organization", JSONObject{{"slug", slug}, {"name", name}}));
  if (!id) return std::unexpected(std::move(id.error()));
  return Organization{*id, std::string(slug), std::string(name)};
}

BackendResult<std::optional<MemberRole>> SupabaseBackend::fetchMyRole(const UUID& organizationId) {
  auto me = signedInUserId();
  if (!me) return backendFailure(me.error());
  auto row =
      firstRowOrNone<RoleRow>(client_.select("organization_members", "role", memberFilters(organizationId, *me)));
  if (!row) return std::unexpected(std::move(row.error()));
  // An absent membership row stays none, and a found row yields only its role.
  return row->transform([](const RoleRow& found) { return found.role; });
}

BackendResult<std::vector<Member>> SupabaseBackend::listMembers(const UUID& organizationId) {
  // No order is asked for here; sortIntoMemberOrder orders the members after decoding.
  auto rows = decodedAnswer<std::vector<MemberRow>>(
      client_.select("organization_members", memberColumns, {{"organization_id", organizationId.text()}}));
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<Member> members;
  members.reserve(rows->size());
  // Each row's embedded profile is moved, not copied, because the rows are not used after this
  // loop.
  for (MemberRow& row : *rows) members.push_back(Member{std::move(row.profiles), row.role});
  sortIntoMemberOrder(members);
  return members;
}

BackendResult<void> SupabaseBackend::changeMemberRole(MemberRole role, const UUID& userId, const UUID& organizationId) {
  // The role goes out as its raw text. Asking back "role" lets changedSomeRow see whether any
  // membership row was updated.
  return changedSomeRow(client_.update("organization_members", JSONObject{{"role", rawValue(role)}},
                                       memberFilters(organizationId, userId), "role"));
}

BackendResult<void> SupabaseBackend::removeMember(const UUID& userId, const UUID& organizationId) {
  // As with the update, the returned "role" column tells changedSomeRow whether a row was removed.
  return changedSomeRow(client_.remove("organization_members", memberFilters(organizationId, userId), "role"));
}

}  // namespace qv
