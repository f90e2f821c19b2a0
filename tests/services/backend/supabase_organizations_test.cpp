/*
 * Checks the hosted backend's profile, organization and membership calls against answers scripted
 * through the HostedBackendTest fixture. Calls about the signed-in person need a session and fail
 * with notSignedIn before any request goes out, while username lookups and member listings run on
 * a backend that never signed in. Writes ask for the stored row back; an empty row list is read as
 * notAllowed, and a 409 with code 23505 as alreadyTaken. Member lists come back unsorted and are
 * ordered on the client by role rank, then by username.
 */
#include <gtest/gtest.h>

#include "backend/supabase_backend.hpp"
#include "services/backend/hosted_service_fixture.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

class SupabaseOrganizationsTest : public HostedBackendTest {};

// The fixture's signed-in user id as text, used to check the id filters and the profile id the
// backend sends.
const std::string me(userId);
const UUID organizationsOrgId = *UUID::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
const std::string org = organizationsOrgId.text();

// Builds a profile row; rest is spliced in raw after the username, so when it is not empty it must
// begin with a comma.
std::string profileJSON(std::string_view id, std::string_view username, std::string_view rest = "") {
  return fmt::format(R"({{"id":"{}","username":"{}"{}}})", id, username, rest);
}

// Builds a membership row with the profile embedded under profiles, the shape the members query
// selects.
std::string memberJSON(std::string_view role, std::string_view id, std::string_view username) {
  return fmt::format(R"({{"role":"{}","profiles":{}}})", role, profileJSON(id, username));
}

// Keeps the members' order, so the sorting can be compared as a plain list of usernames.
std::vector<std::string> usernames(const std::vector<Member>& members) {
  std::vector<std::string> out;
  for (const Member& member : members) out.push_back(member.profile.username);
  return out;
}

}  // namespace

// A backend that was never signed in: each own read or write fails with notSignedIn, and the
// service records no request at all.
TEST_F(SupabaseOrganizationsTest, WithoutASessionOwnReadsAndWritesFailBeforeSendingAnything) {
  auto backend = this->backend();
  EXPECT_EQ(backend.readProfile().error(), BackendError::notSignedIn());
  EXPECT_EQ(backend.createProfile("ada", "Ada").error(), BackendError::notSignedIn());
  EXPECT_EQ(backend.fetchMyRole(organizationsOrgId).error(), BackendError::notSignedIn());
  EXPECT_TRUE(service.received().empty());
}

TEST_F(SupabaseOrganizationsTest, ReadsTheOwnProfileAsTheSignedInPerson) {
  auto backend = signedIn();
  service.answer("/rest/v1/profiles", {200, "[]"});
  EXPECT_EQ(ok(backend.readProfile()), std::nullopt);  // no profile yet is no failure

  const Received sent = service.only("/rest/v1/profiles");
  EXPECT_EQ(sent.method, "GET");
  // The profile is filtered on the signed-in user's id, and the request carries that session's
  // access token as a bearer.
  EXPECT_EQ(sent.query, "select=id,username,display_name,avatar_url&id=eq." + me);
  EXPECT_EQ(sent.header("Authorization"), "Bearer access-1");

  service.answer("/rest/v1/profiles",
                 {200, "[" + profileJSON(me, "ada", R"(,"display_name":"Ada L","avatar_url":null)") + "]"});
  // display_name fills the third field and a null avatar_url becomes std::nullopt.
  EXPECT_EQ(ok(backend.readProfile()), (Profile{*UUID::parse(me), "ada", "Ada L", std::nullopt}));
}

TEST_F(SupabaseOrganizationsTest, CreatesTheProfileAndReadsBackTheStoredRow) {
  auto backend = signedIn();
  service.answer("/rest/v1/profiles", {201, "[" + profileJSON(me, "ada_stored") + "]"});
  // The result is the stored row: ada_stored comes back though " Ada " was sent, and the missing
  // display name and avatar read as empty.
  EXPECT_EQ(backend.createProfile(" Ada ", std::nullopt), (Profile{*UUID::parse(me), "ada_stored", {}, {}}));

  const Received sent = service.only("/rest/v1/profiles");
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.query, "select=id,username,display_name,avatar_url");
  // return=representation asks the service to echo the inserted row, which is what the returned
  // Profile is built from.
  EXPECT_EQ(sent.header("Prefer"), "return=representation");
  // No display name member at all, and the username exactly as given.
  EXPECT_EQ(sent.json(), JSONValue(JSONObject{{"id", me}, {"username", " Ada "}}));

  service.answer("/rest/v1/profiles", {201, "[]"});
  // A 201 with no row back is reported as notAllowed.
  EXPECT_EQ(backend.createProfile("ada", "Ada").error(), BackendError::notAllowed());
  service.answer("/rest/v1/profiles", {409, R"({"code":"23505","message":"duplicate key"})"});
  // Conflict code 23505 is reported as alreadyTaken.
  EXPECT_EQ(backend.createProfile("ada", "Ada").error(), BackendError::alreadyTaken());
}

TEST_F(SupabaseOrganizationsTest, AsksTheServerFunctionsAboutUsernames) {
  // Username checks run without a session.
  auto backend = this->backend();
  service.answer("/rest/v1/rpc/is_username_available", {200, "true"});
  // The name goes out untrimmed under the key name, and a JSON true answer reads as available.
  EXPECT_EQ(backend.isUsernameAvailable(" Ada "), true);
  EXPECT_EQ(service.only("/rest/v1/rpc/is_username_available").json(), JSONValue(JSONObject{{"name", " Ada "}}));
  service.answer("/rest/v1/rpc/is_username_available", {200, R"("yes")"});
  // A JSON string, even "yes", is not taken as a boolean.
  EXPECT_EQ(backend.isUsernameAvailable("ada").error().kind, BackendError::Case::unexpected);

  // Two matches come back; the second uses the organization id only as another profile id.
  service.answer("/rest/v1/rpc/find_profile",
                 {200, "[" + profileJSON(me, "ada") + "," + profileJSON(org, "ada2") + "]"});
  EXPECT_EQ(ok(backend.findProfile("ada"))->username, "ada");  // the first of several
  EXPECT_EQ(service.only("/rest/v1/rpc/find_profile").json(), JSONValue(JSONObject{{"name", "ada"}}));
  service.answer("/rest/v1/rpc/find_profile", {200, "[]"});
  // An empty result means no such profile, not an error.
  EXPECT_EQ(ok(backend.findProfile("nobody")), std::nullopt);
}

TEST_F(SupabaseOrganizationsTest, ListsAndCreatesOrganizations) {
  auto backend = signedIn();
  service.answer("/rest/v1/organizations", {200, "[]"});
  EXPECT_EQ(backend.listOrganizations(), std::vector<Organization>());
  // Organizations are ordered by name on the server, and the query carries no membership filter.
  EXPECT_EQ(service.only("/rest/v1/organizations").query, "select=id,slug,name&order=name.asc");

  service.answer("/rest/v1/organizations", {200, fmt::format(R"([{{"id":"{}","slug":"acme","name":"Acme"}}])", org)});
  EXPECT_EQ(backend.listOrganizations(), (std::vector<Organization>{{organizationsOrgId, "acme", "Acme"}}));

  // Only the id is read back; the slug and name are the ones passed in.
  service.answer("/rest/v1/rpc/create_organization", {200, "\"" + org + "\""});
  // The result pairs that id with the arguments, so the name is "Acme Inc" as passed.
  EXPECT_EQ(backend.createOrganization("acme", "Acme Inc"), (Organization{organizationsOrgId, "acme", "Acme Inc"}));
  EXPECT_EQ(service.only("/rest/v1/rpc/create_organization").json(),
            JSONValue(JSONObject{{"slug", "acme"}, {"name", "Acme Inc"}}));
  service.answer("/rest/v1/rpc/create_organization", {409, R"({"code":"23505","message":"slug taken"})"});
  // As with profiles, a 409 with code 23505 becomes alreadyTaken.
  EXPECT_EQ(backend.createOrganization("acme", "Acme").error(), BackendError::alreadyTaken());
}

TEST_F(SupabaseOrganizationsTest, FetchesTheOwnRoleOrNoneForAnOutsider) {
  auto backend = signedIn();
  service.answer("/rest/v1/organization_members", {200, "[]"});
  EXPECT_EQ(ok(backend.fetchMyRole(organizationsOrgId)), std::nullopt);
  const Received sent = service.only("/rest/v1/organization_members");
  // The role query filters on both the organization and the signed-in user; an empty answer marks
  // an outsider and gives std::nullopt.
  EXPECT_EQ(sent.query, fmt::format("select=role&organization_id=eq.{}&user_id=eq.{}", org, me));

  service.answer("/rest/v1/organization_members", {200, R"([{"role":"admin"},{"role":"viewer"}])"});
  // With several rows the first role wins: admin, not viewer.
  EXPECT_EQ(ok(backend.fetchMyRole(organizationsOrgId)), MemberRole::admin);
  service.answer("/rest/v1/organization_members", {200, R"([{"role":"boss"}])"});
  // A role text outside the known set fails the call.
  EXPECT_EQ(backend.fetchMyRole(organizationsOrgId).error().kind, BackendError::Case::unexpected);
}

TEST_F(SupabaseOrganizationsTest, ListsMembersHighestRoleFirstThenByUsername) {
  auto backend = this->backend();
  const std::string ids[] = {"00000000-0000-0000-0000-000000000001", "00000000-0000-0000-0000-000000000002",
                             "00000000-0000-0000-0000-000000000003", "00000000-0000-0000-0000-000000000004",
                             "00000000-0000-0000-0000-000000000005", "00000000-0000-0000-0000-000000000006"};
  // The answer is unsorted: viewer bob, owner zoe, admin amy, owner anna, admin Zed, admin amy.
  service.answer("/rest/v1/organization_members",
                 {200, "[" + memberJSON("viewer", ids[0], "bob") + "," + memberJSON("owner", ids[1], "zoe") + "," +
                           memberJSON("admin", ids[2], "amy") + "," + memberJSON("owner", ids[3], "anna") + "," +
                           memberJSON("admin", ids[4], "Zed") + "," + memberJSON("admin", ids[5], "amy") + "]"});
  auto members = backend.listMembers(organizationsOrgId);
  ASSERT_TRUE(members.has_value());
  // Upper case sorts before lower case; the two amys keep the answer's order.
  EXPECT_EQ(usernames(*members), (std::vector<std::string>{"anna", "zoe", "Zed", "amy", "amy", "bob"}));
  // Equal role and username keep the answer's order: ids[2] stays ahead of ids[5].
  EXPECT_EQ((*members)[3].profile.id.text(), ids[2]);
  EXPECT_EQ((*members)[4].profile.id.text(), ids[5]);
  EXPECT_EQ((*members)[0].role, MemberRole::owner);
  // The query has no order parameter, so the sorting is done on the client; profiles are embedded
  // in the same request.
  EXPECT_EQ(service.only("/rest/v1/organization_members").query,
            "select=role,profiles(id,username,display_name,avatar_url)&organization_id=eq." + org);

  // One member without a profile fails the whole list.
  service.answer("/rest/v1/organization_members",
                 {200, "[" + memberJSON("owner", ids[0], "ann") + R"(,{"role":"viewer","profiles":null}])"});
  EXPECT_EQ(backend.listMembers(organizationsOrgId).error().kind, BackendError::Case::unexpected);
}

TEST_F(SupabaseOrganizationsTest, ChangingOrRemovingAMemberNeedsARowBack) {
  auto backend = signedIn();
  const UUID member = *UUID::parse("00000000-0000-0000-0000-00000000000b");
  // Changing and removing share these filters: organization, the member's user id, and select=role
  // to get the touched row back.
  const std::string filters = fmt::format("organization_id=eq.{}&user_id=eq.{}&select=role", org, member.text());

  service.answer("/rest/v1/organization_members", {200, R"([{"role":"editor"}])"});
  // The PATCH body carries only the new role text.
  EXPECT_TRUE(backend.changeMemberRole(MemberRole::editor, member, organizationsOrgId));
  Received sent = service.only("/rest/v1/organization_members");
  EXPECT_EQ(sent.method, "PATCH");
  EXPECT_EQ(sent.query, filters);
  EXPECT_EQ(sent.header("Prefer"), "return=representation");
  EXPECT_EQ(sent.json(), JSONValue(JSONObject{{"role", "editor"}}));

  EXPECT_TRUE(backend.removeMember(member, organizationsOrgId));
  // The latest request on the path is the DELETE that follows the PATCH.
  sent = service.received("/rest/v1/organization_members").back();
  EXPECT_EQ(sent.method, "DELETE");
  EXPECT_EQ(sent.query, filters);

  // Hidden, refused or not a member: nothing comes back.
  service.answer("/rest/v1/organization_members", {200, "[]"});
  EXPECT_EQ(backend.changeMemberRole(MemberRole::owner, member, organizationsOrgId).error(), BackendError::notAllowed());
  EXPECT_EQ(backend.removeMember(member, organizationsOrgId).error(), BackendError::notAllowed());
  // The service's own refusal arrives as a failed request.
  service.answer("/rest/v1/organization_members", {403, R"({"code":"42501","message":"only owners"})"});
  EXPECT_EQ(backend.changeMemberRole(MemberRole::owner, member, organizationsOrgId).error(), BackendError::notAllowed());
  service.answer("/rest/v1/organization_members", {200, "not json"});
  // A 200 whose body is not JSON is unexpected rather than a success.
  EXPECT_EQ(backend.removeMember(member, organizationsOrgId).error().kind, BackendError::Case::unexpected);
}
