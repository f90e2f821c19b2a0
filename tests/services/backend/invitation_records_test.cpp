/*
 * Checks the invitation records: when a sent invitation counts as pending, how the hosted
 * service's snake_case rows and date strings decode through decodeBackendAnswer, and which errors
 * an unreadable expiry gives. It also checks that writeJSON and decodeValue round-trip a
 * SentInvitation and how recipients compare. The helper builds sent invitations that differ only
 * in their expiry, so each test sets just the fields it checks.
 */
#include <gtest/gtest.h>

#include "backend/invitation_records.hpp"

using namespace qv;
using namespace std::chrono_literals;

namespace {

// Random ids, an editor role and no accept or revoke time, so whether it is pending depends only
// on expiresAt.
SentInvitation invitationExpiringAt(Date expiresAt) {
  return {UUID::random(), UUID::random(), std::nullopt, "ana@example.org", std::nullopt,
          MemberRole::editor, expiresAt, std::nullopt, std::nullopt};
}

}  // namespace

TEST(SentInvitation, IsPendingUntilExpiryUnlessAcceptedOrRevoked) {
  const Date now = std::chrono::system_clock::now();
  SentInvitation invitation = invitationExpiringAt(now + 1s);
  EXPECT_TRUE(invitation.isPendingAt(now));
  EXPECT_FALSE(invitation.isPendingAt(now + 2s));
  EXPECT_FALSE(invitation.isPendingAt(now + 1s));  // expiring exactly now no longer counts
  EXPECT_TRUE(invitation.isPending());             // the system clock is well before the expiry

  // Either acceptedAt or revokedAt alone ends pending long before the expiry.
  invitation.expiresAt = now + 24h;
  invitation.acceptedAt = now;
  EXPECT_FALSE(invitation.isPendingAt(now));
  invitation.acceptedAt.reset();
  invitation.revokedAt = now;
  EXPECT_FALSE(invitation.isPendingAt(now));
  EXPECT_FALSE(invitationExpiringAt(now - 1s).isPending());
}

TEST(InvitationRecords, HostedRowsRead) {
  auto received = decodeBackendAnswer<std::vector<ReceivedInvitation>>(
      R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","organization_name":"Acme","role":"admin",)"
      R"("expires_at":"2025-03-01T09:30:00.123456+00:00","project_name":null}])");
  ASSERT_TRUE(received.has_value()) << received.error().description;
  ASSERT_EQ(received->size(), 1u);
  EXPECT_EQ(received->front().organizationName, "Acme");
  EXPECT_EQ(received->front().projectName, std::nullopt);
  EXPECT_EQ(received->front().invitedByUsername, std::nullopt);
  EXPECT_EQ(received->front().role, MemberRole::admin);
  EXPECT_EQ(formatBackendDateWithFraction(received->front().expiresAt), "2025-03-01T09:30:00.123Z");

  auto created = decodeBackendAnswer<CreatedInvitation>(
      R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","token":"t","email":"not_configured"})");
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->email, InvitationEmail::notConfigured);
  // Only the snake_case "not_configured" reads; the camelCase spelling fails to decode.
  EXPECT_FALSE(decodeBackendAnswer<CreatedInvitation>(
                   R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","token":"t","email":"notConfigured"})")
                   .has_value());
}

TEST(InvitationRecords, AnUnreadableDateFailsWithTheTextAsReceived) {
  const std::string row = R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","organization_id":)"
                          R"("0f8fad5b-d9cb-469f-a165-70867728950e","role":"viewer","expires_at":)";
  // A date without a time is rejected and quoted in the error, a number gives typeMismatch, and
  // null gives valueNotFound.
  auto notADate = decodeBackendAnswer<std::vector<SentInvitation>>("[" + row + R"("2025-03-01"}])");
  ASSERT_FALSE(notADate.has_value());
  EXPECT_EQ(notADate.error().description, "not a date: 2025-03-01");
  auto number = decodeBackendAnswer<std::vector<SentInvitation>>("[" + row + "20250301}]");
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error().kind, DecodingError::Kind::typeMismatch);
  auto missing = decodeBackendAnswer<std::vector<SentInvitation>>("[" + row + "null}]");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, DecodingError::Kind::valueNotFound);
}

TEST(InvitationRecords, PlainJSONRoundTripsAndRecipientsCompareByCase) {
  SentInvitation invitation = invitationExpiringAt(*parseBackendDate("2025-03-01T09:30:00.5Z"));
  invitation.revokedAt = parseBackendDate("2025-03-02T00:00:00Z");
  const JSONObject written = writeJSON(invitation);
  // Plain JSON uses camelCase keys, and an absent project gives no value under projectId.
  EXPECT_EQ(written.getValue("projectId"), nullptr);
  // Decoding with an empty second argument gives back an equal invitation, including the
  // half-second fraction and the revoke time.
  EXPECT_EQ(decodeValue<SentInvitation>(JSONValue(written), {}), invitation);
  // A recipient compares by its kind as well as its text.
  EXPECT_NE(InvitationRecipient::email("ana"), InvitationRecipient::username("ana"));
  EXPECT_EQ(InvitationRecipient::username("ana"), InvitationRecipient::username("ana"));
}
