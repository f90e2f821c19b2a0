/*
 * Decides whether a sent invitation is still pending, and converts the three invitation records to
 * and from JSON objects. Each reader asks a MemberReader for the members by name and passes the
 * built record to its finish. Each writer chains MemberWriter calls and then takes the object.
 * Optional fields go through setIfPresent, so an absent value leaves its member out. Readers and
 * writers use the same member names.
 */
#include "backend/invitation_records.hpp"

namespace qv {

// Reads the system clock on every call, so the answer can change between calls; isPendingAt takes
// a fixed time instead.
bool SentInvitation::isPending() const { return isPendingAt(std::chrono::system_clock::now()); }

bool SentInvitation::isPendingAt(Date now) const {
  // Acceptance or revocation wins over the date. Otherwise expiry must be strictly later, so an
  // invitation whose expiresAt equals now is no longer pending.
  if (acceptedAt || revokedAt) return false;
  return expiresAt > now;
}

Decoded<ReceivedInvitation> readJSON(const JSONValue& value, const DecodePlace& place,
                                     std::type_identity<ReceivedInvitation>) {
  MemberReader read(value, place);
  // The arguments are positional and must follow the struct's field order: id, organizationName,
  // projectName, role, invitedByUsername, expiresAt.
  return read.finish(ReceivedInvitation{
      read.required<UUID>("id"), read.required<std::string>("organizationName"),
      read.optional<std::string>("projectName"), read.required<MemberRole>("role"),
      read.optional<std::string>("invitedByUsername"), read.required<Date>("expiresAt")});
}

Decoded<SentInvitation> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<SentInvitation>) {
  MemberReader read(value, place);
  return read.finish(SentInvitation{read.required<UUID>("id"), read.required<UUID>("organizationId"),
                                    read.optional<UUID>("projectId"), read.optional<std::string>("email"),
                                    read.optional<UUID>("invitedUserId"), read.required<MemberRole>("role"),
                                    read.required<Date>("expiresAt"), read.optional<Date>("acceptedAt"),
                                    read.optional<Date>("revokedAt")});
}

Decoded<CreatedInvitation> readJSON(const JSONValue& value, const DecodePlace& place,
                                    std::type_identity<CreatedInvitation>) {
  MemberReader read(value, place);
  return read.finish(CreatedInvitation{read.required<UUID>("id"), read.required<std::string>("token"),
                                       read.required<InvitationEmail>("email")});
}

JSONObject writeJSON(const ReceivedInvitation& invitation) {
  return MemberWriter()
      .set("id", writeJSONValue(invitation.id))
      .set("organizationName", invitation.organizationName)
      .setIfPresent("projectName", invitation.projectName)
      .set("role", writeJSONValue(invitation.role))
      .setIfPresent("invitedByUsername", invitation.invitedByUsername)
      .set("expiresAt", writeJSONValue(invitation.expiresAt))
      .take();
}

// Of the nine fields, only id, organizationId, role and expiresAt are always written.
JSONObject writeJSON(const SentInvitation& invitation) {
  return MemberWriter()
      .set("id", writeJSONValue(invitation.id))
      .set("organizationId", writeJSONValue(invitation.organizationId))
      .setIfPresent("projectId", invitation.projectId)
      .setIfPresent("email", invitation.email)
      .setIfPresent("invitedUserId", invitation.invitedUserId)
      .set("role", writeJSONValue(invitation.role))
      .set("expiresAt", writeJSONValue(invitation.expiresAt))
      .setIfPresent("acceptedAt", invitation.acceptedAt)
      .setIfPresent("revokedAt", invitation.revokedAt)
      .take();
}

JSONObject writeJSON(const CreatedInvitation& invitation) {
  return MemberWriter()
      .set("id", writeJSONValue(invitation.id))
      .set("token", invitation.token)
      .set("email", writeJSONValue(invitation.email))
      .take();
}

}  // namespace qv
