#include <gtest/gtest.h>

#include <unordered_set>

#include "backend/account_records.hpp"

using namespace qv;

namespace {

const char* const kRepoId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const char* const kProjectId = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

std::string repositoryRow(const std::string& extra) {
  return std::string("{\"id\":\"") + kRepoId + "\",\"project_id\":\"" + kProjectId +
         "\",\"github_repo_id\":42,\"owner_login\":\"octo-org\",\"name\":\"hello\",\"default_branch\":\"main\","
         "\"is_private\":true" +
         extra + "}";
}

ManagedRepository readRepository(const std::string& extra) {
  auto rows = decodeBackendAnswer<std::vector<ManagedRepository>>("[" + repositoryRow(extra) + "]");
  EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error().description);
  return rows && !rows->empty() ? rows->front() : ManagedRepository{};
}

}  // namespace

TEST(Profile, ShownNameFallsBackToUsernameOnlyForAbsentOrEmptyDisplayName) {
  const UUID id = UUID::random();
  EXPECT_EQ((Profile{id, "ana", std::nullopt, std::nullopt}.shownName()), "ana");
  EXPECT_EQ((Profile{id, "ana", "", std::nullopt}.shownName()), "ana");
  EXPECT_EQ((Profile{id, "ana", " ", std::nullopt}.shownName()), " ");
  EXPECT_EQ((Profile{id, "ana", "Ana P.", std::nullopt}.shownName()), "Ana P.");
}

TEST(MemberRole, OrderRawTextsAndAssignableRoles) {
  EXPECT_LT(MemberRole::viewer, MemberRole::editor);
  EXPECT_LT(MemberRole::admin, MemberRole::owner);
  EXPECT_FALSE(isEditorOrAbove(MemberRole::viewer));
  EXPECT_TRUE(isEditorOrAbove(MemberRole::editor));
  EXPECT_FALSE(isAdminOrAbove(MemberRole::editor));
  EXPECT_TRUE(isAdminOrAbove(MemberRole::owner));

  EXPECT_EQ(assignableRoles(MemberRole::owner),
            (std::vector{MemberRole::viewer, MemberRole::editor, MemberRole::admin, MemberRole::owner}));
  EXPECT_EQ(assignableRoles(MemberRole::admin), (std::vector{MemberRole::viewer, MemberRole::editor, MemberRole::admin}));
  EXPECT_TRUE(assignableRoles(MemberRole::editor).empty());
  EXPECT_TRUE(assignableRoles(MemberRole::viewer).empty());

  EXPECT_EQ(fromRaw<MemberRole>("admin"), MemberRole::admin);
  EXPECT_EQ(fromRaw<MemberRole>("Admin"), std::nullopt);
  EXPECT_EQ(fromRaw<MemberRole>(" admin"), std::nullopt);
  EXPECT_FALSE(decodeValue<MemberRole>(JSONValue("Admin"), {}).has_value());
  EXPECT_EQ(decodeValue<MemberRole>(JSONValue(3), {}).error().kind, DecodingError::Kind::typeMismatch);
}

TEST(ManagedRepository, FullNameAndWithLanguages) {
  const ManagedRepository repository = readRepository(",\"sync_strategy\":\"auto\"");
  EXPECT_EQ(repository.fullName(), "octo-org/hello");
  const ManagedRepository changed = repository.withLanguages({{"Go", 10}});
  EXPECT_EQ(changed.languages, (LanguageBytes{{"Go", 10}}));
  EXPECT_EQ(repository.languages, std::nullopt);
  EXPECT_EQ(changed.withLanguages({}).languages, LanguageBytes{});
}

TEST(ManagedRepository, MainLanguagesKeepEveryLanguageOfAtLeastATwentieth) {
  using Shares = std::vector<std::pair<std::string, double>>;
  ManagedRepository repository = readRepository(",\"sync_strategy\":\"auto\"");
  EXPECT_EQ(repository.mainLanguages(), Shares{});
  EXPECT_EQ(repository.withLanguages({{"Shell", 5}, {"Go", 95}}).mainLanguages(),
            (Shares{{"Go", 0.95}, {"Shell", 0.05}}));
  EXPECT_EQ(repository.withLanguages({{"Shell", 4}, {"Go", 96}}).mainLanguages(), (Shares{{"Go", 0.96}}));
  EXPECT_EQ(repository.withLanguages({}).mainLanguages(), Shares{});
  EXPECT_EQ(repository.withLanguages({{"Go", 0}, {"Shell", 0}}).mainLanguages(), Shares{});
}

TEST(ManagedRepository, HostedRowsReadWithLanguagesAbsentNullOrEmpty) {
  const ManagedRepository missing = readRepository(",\"sync_strategy\":\"pull_request\"");
  const ManagedRepository null = readRepository(",\"sync_strategy\":\"pull_request\",\"languages\":null");
  const ManagedRepository empty = readRepository(",\"sync_strategy\":\"pull_request\",\"languages\":{}");
  EXPECT_EQ(missing.id.text(), kRepoId);
  EXPECT_EQ(missing.projectId, UUID::parse("7c9e6679-7425-40de-944b-e07fc1f90ae7"));
  EXPECT_EQ(missing.githubRepoId, 42);
  EXPECT_TRUE(missing.isPrivate);
  EXPECT_EQ(missing.syncStrategy, SyncStrategy::pullRequest);
  EXPECT_EQ(missing.languages, std::nullopt);
  EXPECT_EQ(missing, null);
  EXPECT_EQ(empty.languages, LanguageBytes{});
  EXPECT_NE(empty, null);
  EXPECT_NE(std::hash<ManagedRepository>{}(empty), std::hash<ManagedRepository>{}(null));
}

TEST(ManagedRepository, OneBadRowFailsTheWholeList) {
  const std::string good = repositoryRow(",\"sync_strategy\":\"direct\"");
  struct Case {
    std::string badRow;
    DecodingError::Kind kind;
  };
  const Case cases[] = {
      {repositoryRow(",\"sync_strategy\":\"pullRequest\""), DecodingError::Kind::dataCorrupted},
      {repositoryRow(""), DecodingError::Kind::keyNotFound},
      {repositoryRow(",\"sync_strategy\":null"), DecodingError::Kind::valueNotFound},
      {repositoryRow(",\"sync_strategy\":\"auto\",\"languages\":{\"Go\":\"many\"}"), DecodingError::Kind::typeMismatch},
      {repositoryRow(",\"sync_strategy\":\"auto\",\"languages\":{\"Go\":1.5}"), DecodingError::Kind::dataCorrupted},
      {"{\"id\":\"not-a-uuid\"}", DecodingError::Kind::dataCorrupted},
  };
  for (const auto& c : cases) {
    auto rows = decodeBackendAnswer<std::vector<ManagedRepository>>("[" + good + "," + c.badRow + "]");
    ASSERT_FALSE(rows.has_value()) << c.badRow;
    EXPECT_EQ(rows.error().kind, c.kind) << c.badRow;
    EXPECT_TRUE(rows.error().path.starts_with("[1].")) << rows.error().path;
  }
  std::string outOfRange = repositoryRow(",\"sync_strategy\":\"auto\"");
  outOfRange.replace(outOfRange.find(":42,"), 4, ":9223372036854775808,");
  auto huge = decodeBackendAnswer<std::vector<ManagedRepository>>("[" + outOfRange + "]");
  EXPECT_FALSE(huge.has_value());
}

TEST(AccountRecords, PlainJSONFormUsesFieldNamesAndLeavesAbsentFieldsOut) {
  const Profile profile{UUID::random(), "ana", std::nullopt, "https://example.org/a.png"};
  const JSONObject written = writeJSON(profile);
  EXPECT_EQ(written.keys(), (std::vector<std::string>{"id", "username", "avatarUrl"}));
  EXPECT_EQ(decodeValue<Profile>(JSONValue(written), {}), profile);

  const ManagedRepository repository = readRepository(",\"sync_strategy\":\"auto\",\"languages\":{\"Go\":95}");
  const JSONObject repositoryJSON = writeJSON(repository);
  EXPECT_EQ(*repositoryJSON.getValue("syncStrategy"), JSONValue("auto"));
  EXPECT_EQ(decodeValue<ManagedRepository>(JSONValue(repositoryJSON), {}), repository);
  // The plain form does not read snake-case names.
  EXPECT_FALSE(decodeValue<Project>(*JSONValue::parse(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","organization_id":"0f8fad5b-d9cb-469f-a165-70867728950e","slug":"s","name":"n"})"), {}).has_value());
}

TEST(Member, EqualityComparesRoleWhileIdentityIsTheProfile) {
  const Profile profile{UUID::random(), "ana", std::nullopt, std::nullopt};
  const Member viewer{profile, MemberRole::viewer};
  const Member owner{profile, MemberRole::owner};
  EXPECT_NE(viewer, owner);
  EXPECT_EQ(viewer.id(), owner.id());
}

TEST(Organization, HashedSetsUseEveryField) {
  const UUID id = UUID::random();
  std::unordered_set<Organization> set{{id, "acme", "Acme"}, {id, "acme", "Acme Inc"}, {id, "acme", "Acme"}};
  EXPECT_EQ(set.size(), 2u);
}

TEST(SignUpResult, CasesCompareByCaseAndAccount) {
  const Account account{UUID::random(), "a@example.org", std::nullopt};
  EXPECT_EQ(SignUpResult::signedIn(account), SignUpResult::signedIn(account));
  EXPECT_NE(SignUpResult::signedIn(account), SignUpResult::confirmationSent());
  EXPECT_FALSE(SignUpResult::confirmationSent().isSignedIn());
}
