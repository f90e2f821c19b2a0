#pragma once
// Invitations into an organization, as their receiver and as the inviting organization see them.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend/account_records.hpp"
#include "backend/backend_date.hpp"
#include "backend/backend_decoding.hpp"
#include "backend/uuid.hpp"

namespace qv {

// An invitation addressed to the signed-in person.
struct ReceivedInvitation {
  UUID id;
  std::string organizationName;
  std::optional<std::string> projectName;
  MemberRole role = MemberRole::viewer;
  std::optional<std::string> invitedByUsername;
  Date expiresAt;

  friend bool operator==(const ReceivedInvitation&, const ReceivedInvitation&) = default;
};

// An invitation that an organization made (table "invitations").
struct SentInvitation {
  UUID id;
  UUID organizationId;
  std::optional<UUID> projectId;
  std::optional<std::string> email;    // when it went to an e-mail address
  std::optional<UUID> invitedUserId;  // when it went to a username
  MemberRole role = MemberRole::viewer;
  Date expiresAt;
  std::optional<Date> acceptedAt;
  std::optional<Date> revokedAt;

  // Neither accepted nor revoked, and expiring strictly after the system clock's now.
  bool isPending() const;
  bool isPendingAt(Date now) const;

  friend bool operator==(const SentInvitation&, const SentInvitation&) = default;
};

// What became of the invitation e-mail.
enum class InvitationEmail { sent, notConfigured, limited, failed };

template <>
struct RawCases<InvitationEmail> {
  static constexpr std::array all{InvitationEmail::sent, InvitationEmail::notConfigured, InvitationEmail::limited,
                                  InvitationEmail::failed};
  static constexpr std::array<std::string_view, 4> texts{"sent", "not_configured", "limited", "failed"};
};

// The answer to making an invitation. The token identifies the invitation in the link handed to
// the invited person.
struct CreatedInvitation {
  UUID id;
  std::string token;
  InvitationEmail email = InvitationEmail::sent;

  friend bool operator==(const CreatedInvitation&, const CreatedInvitation&) = default;
};

// Whom an invitation is for: an e-mail address or a username. The two cases never compare equal,
// even with the same text.
struct InvitationRecipient {
  enum class Case { email, username };
  Case kind = Case::email;
  std::string text;

  static InvitationRecipient email(std::string address) { return {Case::email, std::move(address)}; }
  static InvitationRecipient username(std::string name) { return {Case::username, std::move(name)}; }

  friend bool operator==(const InvitationRecipient&, const InvitationRecipient&) = default;
};

Decoded<ReceivedInvitation> readJSON(const JSONValue& value, const DecodePlace& place,
                                     std::type_identity<ReceivedInvitation>);
Decoded<SentInvitation> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<SentInvitation>);
Decoded<CreatedInvitation> readJSON(const JSONValue& value, const DecodePlace& place,
                                    std::type_identity<CreatedInvitation>);
JSONObject writeJSON(const ReceivedInvitation& invitation);
JSONObject writeJSON(const SentInvitation& invitation);
JSONObject writeJSON(const CreatedInvitation& invitation);

}  // namespace qv

template <>
struct std::hash<qv::InvitationEmail> {
  std::size_t operator()(qv::InvitationEmail outcome) const noexcept {
    return std::hash<int>{}(static_cast<int>(outcome));
  }
};
