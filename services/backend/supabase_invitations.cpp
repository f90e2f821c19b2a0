// Invitations into an organization or one of its projects, over the hosted backend.

#include "backend/hosted_answers.hpp"
#include "backend/hosted_records.hpp"
#include "backend/supabase_backend.hpp"

namespace qv {

namespace {

// accepted_at, revoked_at and expires_at are read so that the caller can tell accepted, revoked
// and expired invitations from open ones.
constexpr std::string_view sentInvitationColumns =
    "id, organization_id, project_id, email, invited_user_id, role, expires_at, accepted_at, revoked_at";

CreateInvitation invitationFor(const InvitationRecipient& recipient, MemberRole role, const UUID& organizationId,
                               const std::optional<Project>& project) {
  // Both recipient fields start empty and exactly one is then set from the recipient's kind. A
  // recipient of kind username with text "octo" sends username "octo" and no email. The project id
  // is sent only when a project is given; otherwise the invitation is into the whole organization.
  CreateInvitation body{organizationId, role, std::nullopt, std::nullopt,
                        project ? std::optional(project->id) : std::nullopt};
  (recipient.kind == InvitationRecipient::Case::email ? body.email : body.username) = recipient.text;
  return body;
}

}  // namespace

BackendResult<CreatedInvitation> SupabaseBackend::sendInvitation(const InvitationRecipient& recipient, MemberRole role,
                                                                 const UUID& organizationId,
                                                                 const std::optional<Project>& project) {
  // Goes to the edge function, not a table, and the created invitation is decoded from that
  // function's answer.
  return decodedAnswer<CreatedInvitation>(
      client_.invokeFunction("send-invitation", writeJSON(invitationFor(recipient, role, organizationId, project))));
}

BackendResult<std::vector<SentInvitation>> SupabaseBackend::listSentInvitations(const UUID& organizationId) {
  return decodedAnswer<std::vector<SentInvitation>>(client_.select("invitations", sentInvitationColumns,
                                                                   {{"organization_id", organizationId.text()}},
                                                                   RESTOrder{"created_at", false, true}));
}

BackendResult<void> SupabaseBackend::revokeInvitation(const UUID& invitationId) {
  // The row goes; "revoked_at" is only ever read.
  return changedSomeRow(client_.remove("invitations", {{"id", invitationId.text()}}, "id"));
}

BackendResult<std::vector<ReceivedInvitation>> SupabaseBackend::listReceivedInvitations() {
  // No user id is sent; the argument object is empty, so which invitations come back is left to
  // the service's side.
  return decodedAnswer<std::vector<ReceivedInvitation>>(client_.callFunction("my_invitations", JSONObject{}));
}

BackendResult<void> SupabaseBackend::acceptInvitation(const UUID& invitationId) {
  // Only the invitation id is sent.
  return requestSucceeded(
      client_.callFunction("accept_my_invitation", JSONObject{{"invitation_id", invitationId.text()}}));
}

BackendResult<void> SupabaseBackend::declineInvitation(const UUID& invitationId) {
  // A decline is the same row removal as a revoke, so declining an invitation that no longer
  // exists fails in the same way.
  return revokeInvitation(invitationId);
}

}  // namespace qv
