/*
 * Checks how the hosted backend turns invitation calls into requests to the send-invitation edge
 * function, the invitations table and two RPC functions, and how it reads their answers back. Each
 * test signs in through the HostedBackendTest fixture, scripts an answer per path with
 * service.answer, calls the backend, then inspects the recorded request's method, query, headers
 * and JSON body. Answers are replaced between calls on the same path, so later calls in a test see
 * the latest scripted answer. Failures are compared as BackendError values, covering unknown enum
 * texts, malformed dates, empty deletions and refusals by status code.
 */
#include <gtest/gtest.h>

#include "backend/supabase_backend.hpp"
#include "services/backend/hosted_service_fixture.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

class SupabaseInvitationsTest : public HostedBackendTest {};

// Fixed identifiers shared by the tests; invitationId and projectId are also reused as the ids of
// other rows in scripted answers, so a swapped field shows up as a mismatch.
const UUID orgId = *UUID::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
const UUID projectId = *UUID::parse("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const UUID invitationId = *UUID::parse("16fd2706-8baf-433b-82eb-8c7fada847da");

// Builds a send-invitation answer whose email member carries the given outcome text, so each test
// picks the email status to be parsed; the token is always tok_abc.
std::string createdJSON(std::string_view outcome) {
  return fmt::format(R"({{"id":"{}","token":"tok_abc","email":"{}"}})", invitationId.text(), outcome);
}

}  // namespace

TEST_F(SupabaseInvitationsTest, InvitesAnEmailAddressIntoTheOrganization) {
  auto backend = signedIn();
  // The outcome text not_configured must parse to InvitationEmail::notConfigured.
  service.answer("/functions/v1/send-invitation", {200, createdJSON("not_configured")});
  EXPECT_EQ(
      backend.sendInvitation(InvitationRecipient::email(" Bob@Example.com "), MemberRole::editor, orgId, std::nullopt),
      (CreatedInvitation{invitationId, "tok_abc", InvitationEmail::notConfigured}));

  const Received sent = service.only("/functions/v1/send-invitation");
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.query, "");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  // Key order is checked apart from the JSON comparison: role, then the recipient key, then
  // organization_id. The address goes out exactly as given, spaces and case included, and no
  // project_id member appears when the project is nullopt.
  EXPECT_EQ(sent.object().keys(), (std::vector<std::string>{"role", "email", "organization_id"}));
  EXPECT_EQ(sent.json(), JSONValue(JSONObject{
                             {"role", "editor"}, {"email", " Bob@Example.com "}, {"organization_id", orgId.text()}}));
}

TEST_F(SupabaseInvitationsTest, InvitesAUsernameIntoAProject) {
  auto backend = signedIn();
  service.answer("/functions/v1/send-invitation", {200, createdJSON("sent")});
  const Project project{projectId, orgId, "web", "Web"};
  // Only the parsed email outcome is compared here; the answer's sent text must become
  // InvitationEmail::sent.
  EXPECT_EQ(ok(backend.sendInvitation(InvitationRecipient::username("bob"), MemberRole::admin, orgId, project)).email,
            InvitationEmail::sent);
  const Received sent = service.only("/functions/v1/send-invitation");
  // With a project, project_id follows organization_id and the username key takes the place of
  // email; the role is sent as its lower-case text.
  EXPECT_EQ(sent.object().keys(), (std::vector<std::string>{"role", "username", "organization_id", "project_id"}));
  EXPECT_EQ(sent.json(), JSONValue(JSONObject{{"role", "admin"},
                                              {"username", "bob"},
                                              {"organization_id", orgId.text()},
                                              {"project_id", projectId.text()}}));
}

TEST_F(SupabaseInvitationsTest, SendingFailsOnAnUnknownOutcomeOrTheFunctionsRefusal) {
  auto backend = signedIn();
  struct Case {
    Answer answer;
    BackendError expected;
  };
  // Four failure paths: an outcome outside the known set fails even with status 200; a 404 whose
  // code is not_found maps to notFound; a 403 maps to notAllowed whatever its message; a 500 with
  // a non-JSON body becomes unexpected with an empty message.
  const std::vector<Case> cases{
      {{200, createdJSON("bounced")}, BackendError::unexpected("email holds a text outside its set of values")},
      {{404, R"({"code":"not_found","message":"No one has the username bob."})"},
       BackendError::of(BackendError::Case::notFound)},
      {{403, R"({"message":"Only an owner can invite an owner."})"}, BackendError::notAllowed()},
      {{500, "<html>"}, BackendError::unexpected("")},
  };
  for (const Case& c : cases) {
    service.answer("/functions/v1/send-invitation", c.answer);
    // The answer body is printed on a mismatch so the failing case can be told apart.
    EXPECT_EQ(
        backend.sendInvitation(InvitationRecipient::username("bob"), MemberRole::owner, orgId, std::nullopt).error(),
        c.expected)
        << c.answer.body;
  }
}

TEST_F(SupabaseInvitationsTest, ListsAnOrganizationsInvitationsNewestFirst) {
  auto backend = signedIn();
  service.answer("/rest/v1/invitations", {200, "[]"});
  EXPECT_EQ(ok(backend.listSentInvitations(orgId)), std::vector<SentInvitation>());
  // The select lists the nine columns a SentInvitation is built from, filtered by organization and
  // ordered by created_at descending with nulls last.
  EXPECT_EQ(service.only("/rest/v1/invitations").query,
            "select=id,organization_id,project_id,email,invited_user_id,role,expires_at,accepted_at,revoked_at"
            "&organization_id=eq." +
                orgId.text() + "&order=created_at.desc.nullslast");

  // The first row has a fractional expires_at and explicit nulls; the second leaves out
  // project_id, invited_user_id, accepted_at and revoked_at altogether.
  service.answer(
      "/rest/v1/invitations",
      {200, fmt::format(R"([{{"id":"{0}","organization_id":"{1}","project_id":"{2}","email":null,)"
                        R"("invited_user_id":"{0}","role":"viewer","expires_at":"2025-03-01T09:30:00.750999+00:00",)"
                        R"("accepted_at":null,"revoked_at":"2025-03-01T09:30:00Z"}},)"
                        R"({{"id":"{2}","organization_id":"{1}","email":"a@example.com","role":"owner",)"
                        R"("expires_at":"2025-03-01T09:30:00Z"}}])",
                        invitationId.text(), orgId.text(), projectId.text())});
  // Worked numbers: "09:30:00.750999+00:00" reads as at(startMillis) while "09:30:00Z" reads as
  // at(startMillis - 750), so the fraction is kept to the millisecond and the trailing 999
  // microseconds are dropped. Absent members give std::nullopt just as explicit nulls do.
  EXPECT_EQ(ok(backend.listSentInvitations(orgId)),
            (std::vector<SentInvitation>{{invitationId, orgId, projectId, std::nullopt, invitationId,
                                          MemberRole::viewer, at(startMillis), std::nullopt, at(startMillis - 750)},
                                         {projectId, orgId, std::nullopt, "a@example.com", std::nullopt,
                                          MemberRole::owner, at(startMillis - 750), std::nullopt, std::nullopt}}));

  service.answer(
      "/rest/v1/invitations",
      {200, fmt::format(R"([{{"id":"{}","organization_id":"{}","role":"viewer","expires_at":"2025-03-01"}}])",
                        invitationId.text(), orgId.text())});
  // A date without a time part fails the whole list, and the error quotes the offending text.
  EXPECT_EQ(backend.listSentInvitations(orgId).error(), BackendError::unexpected("not a date: 2025-03-01"));
}

TEST_F(SupabaseInvitationsTest, RevokingAndDecliningRemoveTheRowOnce) {
  auto backend = signedIn();
  // The answer lists the deleted row; a row coming back is what counts as success.
  service.answer("/rest/v1/invitations", {200, fmt::format(R"([{{"id":"{}"}}])", invitationId.text())});
  EXPECT_TRUE(backend.revokeInvitation(invitationId));
  EXPECT_TRUE(backend.declineInvitation(invitationId));
  const auto sent = service.received("/rest/v1/invitations");
  ASSERT_EQ(sent.size(), 2u);
  // Revoke and decline send the same request: a DELETE filtered on id that asks for the row back
  // through select=id and Prefer return=representation.
  for (const Received& request : sent) {
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.query, "id=eq." + invitationId.text() + "&select=id");
    EXPECT_EQ(request.header("Prefer"), "return=representation");
  }

  // Gone already, or not the person's to remove.
  service.answer("/rest/v1/invitations", {200, "[]"});
  // Both map an empty answer to notAllowed rather than notFound.
  EXPECT_EQ(backend.revokeInvitation(invitationId).error(), BackendError::notAllowed());
  EXPECT_EQ(backend.declineInvitation(invitationId).error(), BackendError::notAllowed());
  service.answer("/rest/v1/invitations", {200, "deleted"});
  // A body that is not JSON is an unexpected error, not a success.
  EXPECT_EQ(backend.revokeInvitation(invitationId).error().kind, BackendError::Case::unexpected);
}

TEST_F(SupabaseInvitationsTest, ListsAndAcceptsTheInvitationsAddressedToThePerson) {
  auto backend = signedIn();
  service.answer("/rest/v1/rpc/my_invitations",
                 {200, fmt::format(R"([{{"id":"{0}","organization_name":"Acme","project_name":"Web","role":"editor",)"
                                   R"("invited_by_username":"ada","expires_at":"2025-03-01T09:30:00Z"}},)"
                                   R"({{"id":"{1}","organization_name":"Beta","role":"viewer",)"
                                   R"("invited_by_username":null,"expires_at":"2025-03-01T09:30:00Z"}}])",
                                   invitationId.text(), projectId.text())});
  // Worked case: the second row has no project_name and a null invited_by_username, and both
  // become std::nullopt; the whole-second expires_at reads as at(startMillis - 750).
  EXPECT_EQ(ok(backend.listReceivedInvitations()),
            (std::vector<ReceivedInvitation>{
                {invitationId, "Acme", "Web", MemberRole::editor, "ada", at(startMillis - 750)},
                {projectId, "Beta", std::nullopt, MemberRole::viewer, std::nullopt, at(startMillis - 750)}}));
  // The RPC is called with an empty JSON object as its body.
  EXPECT_EQ(service.only("/rest/v1/rpc/my_invitations").json(), JSONValue(JSONObject{}));

  // Whatever the function answers, a successful call is an accepted invitation.
  service.answer("/rest/v1/rpc/accept_my_invitation", {200, "not json at all"});
  EXPECT_TRUE(backend.acceptInvitation(invitationId));
  // The single argument is invitation_id, holding the id as text.
  EXPECT_EQ(service.only("/rest/v1/rpc/accept_my_invitation").json(),
            JSONValue(JSONObject{{"invitation_id", invitationId.text()}}));
  service.answer("/rest/v1/rpc/accept_my_invitation", {400, R"({"code":"P0002","message":"no such invitation"})"});
  // A 400 whose code is P0002 maps to notFound even though the status is not 404.
  EXPECT_EQ(backend.acceptInvitation(invitationId).error(), BackendError::of(BackendError::Case::notFound));
}
