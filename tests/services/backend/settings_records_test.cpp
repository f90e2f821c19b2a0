/*
 * Checks the settings records: enumerations read back only from their exact raw texts, through
 * fromRaw and through JSON decoding and writing, and the record types compare and hash by value.
 * LayerTarget serves as an unordered_map key, SettingsLayer equality is tested against member
 * order and version, and SyncState must tell an absent pending object from an empty one.
 */
#include <gtest/gtest.h>

#include <unordered_map>

#include "backend/invitation_records.hpp"
#include "backend/settings_records.hpp"

using namespace qv;

TEST(SettingsEnumerations, ReadOnlyTheirExactRawTexts) {
  EXPECT_EQ(fromRaw<SettingsKind>("mcp"), SettingsKind::mcp);
  // Matching is case-sensitive and whole-text, so the uppercase spelling and a near miss both give
  // nullopt rather than a nearest case.
  EXPECT_EQ(fromRaw<SettingsKind>("MCP"), std::nullopt);
  EXPECT_EQ(fromRaw<SettingsKind>("setting"), std::nullopt);
  EXPECT_EQ(fromRaw<SettingsScope>("organization"), SettingsScope::organization);
  EXPECT_EQ(decodeValue<SyncStatus>(JSONValue("pull_request_open"), {}), SyncStatus::pullRequestOpen);
  // The JSON form takes the raw snake_case text, not the case's C++ name.
  EXPECT_FALSE(decodeValue<SyncStatus>(JSONValue("pullRequestOpen"), {}).has_value());
  // A boolean is no text at all, so decoding stops with a type mismatch rather than an
  // unknown-case error.
  EXPECT_EQ(decodeValue<SettingsKind>(JSONValue(true), {}).error().kind, DecodingError::Kind::typeMismatch);
  EXPECT_EQ(writeJSONValue(SyncStatus::pullRequestOpen), JSONValue("pull_request_open"));
  EXPECT_EQ(allSettingsKinds.front(), SettingsKind::settings);
  EXPECT_EQ(allSettingsKinds.back(), SettingsKind::plugins);
  EXPECT_EQ(allSettingsScopes.size(), 4u);
}

TEST(LayerTarget, TheSameIdUnderTwoScopesIsTwoTargets) {
  const UUID id = UUID::random();
  EXPECT_NE(LayerTarget::organization(id), LayerTarget::project(id));
  // As keys the two targets must hash apart too: both entries stay, and the project one keeps its
  // own value.
  std::unordered_map<LayerTarget, int> layers{{LayerTarget::organization(id), 1}, {LayerTarget::project(id), 2}};
  EXPECT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers.at(LayerTarget::project(id)), 2);
}

TEST(SettingsLayer, EqualityIgnoresMemberOrderButNotVersion) {
  const LayerTarget target = LayerTarget::user(UUID::random());
  const SettingsLayer a{target, SettingsKind::settings, JSONObject{{"a", 1}, {"b", 2}}, 3, std::nullopt};
  SettingsLayer b{target, SettingsKind::settings, JSONObject{{"b", 2}, {"a", 1}}, 3, std::nullopt};
  EXPECT_EQ(a, b);
  b.version = 4;
  EXPECT_NE(a, b);
}

TEST(SyncState, AbsentPendingDiffersFromAnEmptyObject) {
  SyncState a{UUID::random(), SettingsKind::hooks, JSONObject{{"x", true}}, std::nullopt,
              {{SettingsScope::organization, 2}}, SyncStatus::synced, "abc", std::nullopt, std::nullopt, std::nullopt};
  SyncState b = a;
  EXPECT_EQ(a, b);
  // An empty object is a value of its own, so it breaks equality with nullopt.
  b.pending = JSONObject{};
  EXPECT_NE(a, b);
}

// The raw-text tables are indexed by case: every case must read back from its own text.
template <class E>
void expectRoundTrips() {
  for (E value : RawCases<E>::all) EXPECT_EQ(fromRaw<E>(rawValue(value)), value) << rawValue(value);
}

TEST(SettingsEnumerations, EveryCaseReadsBackFromItsText) {
  expectRoundTrips<SettingsScope>();
  expectRoundTrips<SettingsKind>();
  expectRoundTrips<SyncStatus>();
  expectRoundTrips<MemberRole>();
  expectRoundTrips<InvitationEmail>();
  expectRoundTrips<SyncStrategy>();
  EXPECT_EQ(rawValue(SettingsKind::statusline), "statusline");
  EXPECT_EQ(rawValue(SettingsScope::repository), "repository");
}
