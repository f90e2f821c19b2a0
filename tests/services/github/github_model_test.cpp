/*
 * Tests GitHub's data types in two encodings: the snake_case answers GitHub sends, read by
 * readGitHubJSON, and the camelCase stored form handled by encodeSecretJSON, decodeSecretJSON and
 * the secret store. Decoding is all or nothing. A missing, null or mistyped required member, or a
 * mistyped optional one, makes the whole value absent, while unknown members are skipped. The
 * stored form leaves out absent optionals and keeps token times as seconds from a reference date.
 * The tests also check the edge cases of predicates such as isWritable, needsRefresh and isOpen.
 */
#include <gtest/gtest.h>

#include "github/github_model.hpp"
#include "platform/secret_store.hpp"

using namespace qv;
using namespace std::chrono_literals;

namespace {

// Dereferences the parse result without a check, so only well-formed text may be passed.
JSONValue json(std::string_view text) { return *JSONValue::parse(text); }

template <class T>
std::optional<T> answer(std::string_view text) {
  // The type_identity tag picks the decoder for T without needing a T value.
  return readGitHubJSON(json(text), std::type_identity<T>{});
}

// 2001-01-01 00:00:00 UTC, the stored form's reference date.
const GitHubTime referenceDate = GitHubTime(978'307'200s);

}  // namespace

TEST(SyncStrategy, RawTextsMatchExactly) {
  // Raw texts are snake_case and must match byte for byte, with no case folding and no trimming.
  EXPECT_EQ(rawValue(SyncStrategy::pullRequest), "pull_request");
  EXPECT_EQ(syncStrategyFromRaw("pull_request"), SyncStrategy::pullRequest);
  // auto_ is read from the plain word auto.
  EXPECT_EQ(syncStrategyFromRaw("auto"), SyncStrategy::auto_);
  for (const char* text : {"pullRequest", "Auto", " direct", ""}) {
    EXPECT_EQ(syncStrategyFromRaw(text), std::nullopt) << text;
  }
}

TEST(GitHubRepository, IsWritableNeedsPushOnAnUnarchivedRepository) {
  // Permissions start absent, and that alone makes the repository unwritable.
  GitHubRepository repository{7, "hello", "octo/hello", {"octo"}, false, "main", false, std::nullopt};
  EXPECT_FALSE(repository.isWritable());
  // The members are admin, push and pull, in that order; push alone is enough.
  repository.permissions = GitHubRepository::Permissions{false, true, false};
  EXPECT_TRUE(repository.isWritable());
  repository.archived = true;
  EXPECT_FALSE(repository.isWritable());
  repository.archived = false;
  // Admin and pull without push still do not make the repository writable.
  repository.permissions = GitHubRepository::Permissions{true, false, true};
  EXPECT_FALSE(repository.isWritable());
}

TEST(GitHubRepository, DecodesWithArchivedRequiredAndPermissionsWhole) {
  const std::string base =
      R"({"id":1,"name":"shop","full_name":"acme/shop","owner":{"login":"acme"},"private":false,)"
      R"("default_branch":"main")";
  // archived is required: without it the repository does not decode.
  EXPECT_EQ(answer<GitHubRepository>(base + "}"), std::nullopt);

  // A null permissions member reads as absent, and the unknown extra member is skipped.
  const auto repository = answer<GitHubRepository>(base + R"(,"archived":false,"permissions":null,"extra":[1]})");
  ASSERT_TRUE(repository);
  EXPECT_EQ(*repository, (GitHubRepository{1, "shop", "acme/shop", {"acme"}, false, "main", false, std::nullopt}));

  // A permissions object that lacks push fails the whole repository, not just its permissions.
  EXPECT_EQ(answer<GitHubRepository>(base + R"(,"archived":false,"permissions":{"admin":true,"pull":true}})"),
            std::nullopt);
  const auto withRights =
      answer<GitHubRepository>(base + R"(,"archived":true,"permissions":{"admin":true,"push":false,"pull":true}})");
  ASSERT_TRUE(withRights);
  EXPECT_EQ(withRights->permissions, (GitHubRepository::Permissions{true, false, true}));
  EXPECT_TRUE(withRights->archived);
}

TEST(GitHubModel, RequiredMembersMustBePresentAndOfTheirKind) {
  // Each answer lacks, nulls or mistypes one required member.
  EXPECT_EQ(answer<GitHubUser>(R"({"id":"7","login":"octo"})"), std::nullopt);
  EXPECT_EQ(answer<GitHubUser>(R"({"id":7.5,"login":"octo"})"), std::nullopt);
  EXPECT_EQ(answer<GitHubUser>(R"({"id":7,"login":null})"), std::nullopt);
  // A present optional member of the wrong kind fails the value too.
  EXPECT_EQ(answer<GitHubUser>(R"({"id":7,"login":"octo","name":3})"), std::nullopt);
  // The answer must be an object; an array holding one is not unwrapped.
  EXPECT_EQ(answer<GitHubUser>(R"([{"id":7,"login":"octo"}])"), std::nullopt);
  // A branch's commit must carry its sha.
  EXPECT_EQ(answer<GitHubBranch>(R"({"name":"main","commit":{},"protected":true})"), std::nullopt);
  EXPECT_EQ(answer<GitHubBranch>(R"({"name":"main","commit":{"sha":"c"},"protected":"yes"})"), std::nullopt);
  EXPECT_EQ(answer<GitHubInstallation>(R"({"id":3,"account":null,"repository_selection":"all"})"), std::nullopt);
  // The head lacks ref, which is required.
  EXPECT_EQ(answer<GitHubPullRequest>(R"({"number":4,"html_url":"u","head":{"sha":"h"}})"), std::nullopt);
  // The device_code member is missing.
  EXPECT_EQ(answer<GitHubDeviceCode>(
                R"({"user_code":"U","verification_uri":"v","expires_in":900,"interval":5})"),
            std::nullopt);
}

TEST(GitHubModel, DecodesGitHubAnswersBySnakeCaseNames) {
  // A null name reads as absent, site_admin is skipped and the missing avatar_url stays empty.
  EXPECT_EQ(answer<GitHubUser>(R"({"id":7,"login":"octo","name":null,"site_admin":false})"),
            (GitHubUser{7, "octo", std::nullopt, std::nullopt}));
  EXPECT_EQ(answer<GitHubInstallation>(
                R"({"id":3,"account":{"id":9,"login":"acme","avatar_url":"a"},"repository_selection":"all"})"),
            (GitHubInstallation{3, {9, "acme", "a"}, "all"}));
  // Only the commit's sha is kept; its url is dropped.
  EXPECT_EQ(answer<GitHubBranch>(R"({"name":"main","commit":{"sha":"c1","url":"x"},"protected":true})"),
            (GitHubBranch{"main", {"c1"}, true}));
  EXPECT_EQ(answer<GitHubPullRequest>(
                R"({"number":4,"html_url":"u","head":{"sha":"h","ref":"b"},"state":"open","merged":false,)"
                R"("merge_commit_sha":"m"})"),
            (GitHubPullRequest{4, "u", {"h", "b"}, "open", false, "m"}));
  // created_at is kept as the text GitHub sent; it is not parsed into a time.
  EXPECT_EQ(answer<GitHubWorkflowRun>(
                R"({"id":11,"name":null,"path":".github/workflows/ci.yml","head_branch":"main","event":"push",)"
                R"("status":"completed","conclusion":"success","html_url":"r","created_at":"2026-01-02T03:04:05Z"})"),
            (GitHubWorkflowRun{11, std::nullopt, ".github/workflows/ci.yml", "main", "push", "completed", "success", "r",
                               "2026-01-02T03:04:05Z"}));
  EXPECT_EQ(answer<GitHubDeviceCode>(
                R"({"device_code":"D","user_code":"U","verification_uri":"v","expires_in":900,"interval":5})"),
            (GitHubDeviceCode{"D", "U", "v", 900, 5}));
}

TEST(GitHubModel, StoredFormLeavesAbsentOptionalsOutAndReadsBack) {
  const GitHubUser bare{7, "octo", std::nullopt, std::nullopt};
  // The absent avatarUrl and name are left out rather than written as null.
  EXPECT_EQ(encodeSecretJSON(bare), R"({"id":7,"login":"octo"})");

  InMemorySecretStore store;
  const GitHubUser full{7, "octo", "https://a/7", "Octo Cat"};
  // writeCodable takes an optional. The stored text uses camelCase names in the order of the
  // aggregate's members.
  ASSERT_TRUE(store.writeCodable(std::optional(full), "user"));
  EXPECT_EQ(*store.read("user"), R"({"id":7,"login":"octo","avatarUrl":"https://a/7","name":"Octo Cat"})");
  EXPECT_EQ(*store.readCodable<GitHubUser>("user"), full);

  // Every stored type reads back to the value written.
  const GitHubRepository repository{1, "shop", "acme/shop", {"acme"}, true, "main", false,
                                    GitHubRepository::Permissions{false, true, true}};
  // The stored repository keeps archived and permissions, so the round trip is exact.
  EXPECT_EQ(decodeSecretJSON<GitHubRepository>(encodeSecretJSON(repository), "r"), repository);
  EXPECT_EQ(encodeSecretJSON(repository),
            R"({"id":1,"name":"shop","fullName":"acme/shop","owner":{"login":"acme"},"private":true,)"
            R"("defaultBranch":"main","archived":false,"permissions":{"admin":false,"push":true,"pull":true}})");
  // An absent avatar in the account survives the round trip.
  const GitHubInstallation installation{3, {9, "acme", std::nullopt}, "selected"};
  EXPECT_EQ(decodeSecretJSON<GitHubInstallation>(encodeSecretJSON(installation), "i"), installation);
  const GitHubBranch branch{"main", {"c1"}, true};
  EXPECT_EQ(decodeSecretJSON<GitHubBranch>(encodeSecretJSON(branch), "b"), branch);
  const GitHubPullRequest pullRequest{4, "u", {"h", "b"}, std::nullopt, true, std::nullopt};
  // The absent state and mergeCommitSha are left out, while merged, which is set, is kept.
  EXPECT_EQ(encodeSecretJSON(pullRequest), R"({"number":4,"htmlUrl":"u","head":{"sha":"h","ref":"b"},"merged":true})");
  EXPECT_EQ(decodeSecretJSON<GitHubPullRequest>(encodeSecretJSON(pullRequest), "p"), pullRequest);
  const GitHubWorkflowRun run{11, "CI", "p", std::nullopt, "push", std::nullopt, "failure", "r", "t"};
  EXPECT_EQ(decodeSecretJSON<GitHubWorkflowRun>(encodeSecretJSON(run), "w"), run);
  const GitHubDeviceCode code{"D", "U", "v", 900, 5};
  EXPECT_EQ(decodeSecretJSON<GitHubDeviceCode>(encodeSecretJSON(code), "d"), code);
}

TEST(GitHubTokens, StoredFormCountsFromTheReferenceDate) {
  // Times are stored as seconds counted from the reference date, so 0 reads back as that date.
  const auto tokens = decodeSecretJSON<GitHubTokens>(R"({"accessToken":"t","accessTokenExpiresAt":0})", "a");
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->accessTokenExpiresAt, referenceDate);

  // A null refreshToken reads as absent.
  EXPECT_EQ(decodeSecretJSON<GitHubTokens>(R"({"accessToken":"t","refreshToken":null})", "a"),
            (GitHubTokens{"t", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(encodeSecretJSON(GitHubTokens{"t", std::nullopt, std::nullopt, std::nullopt}), R"({"accessToken":"t"})");

  // Both a fractional second and a time before the reference date survive the round trip, so
  // stored seconds need not be whole or positive.
  const GitHubTokens full{"t", referenceDate + 1500ms, "r", referenceDate - 86400s};
  EXPECT_EQ(decodeSecretJSON<GitHubTokens>(encodeSecretJSON(full), "a"), full);

  // Each of these is refused: a time given as text, a missing accessToken, and a seconds count too
  // large for GitHubTime.
  for (const char* text : {R"({"accessToken":"t","accessTokenExpiresAt":"0"})", R"({"refreshToken":"r"})",
                           R"({"accessToken":"t","refreshTokenExpiresAt":1e300})"}) {
    EXPECT_FALSE(decodeSecretJSON<GitHubTokens>(text, "a")) << text;
  }
}

TEST(GitHubTokens, NeedsRefreshWithinAMinuteOfTheEnd) {
  const GitHubTime now = referenceDate + 1000h;
  const auto tokensEnding = [](std::optional<GitHubTime> end) { return GitHubTokens{"t", end, "r", std::nullopt}; };
  // With no expiry, a refresh is never asked for.
  EXPECT_FALSE(tokensEnding(std::nullopt).needsRefresh(now));
  // With 59.9 seconds left the expiry is inside the minute, so a refresh is due; exactly 60
  // seconds left is not.
  EXPECT_TRUE(tokensEnding(now + 59900ms).needsRefresh(now));
  EXPECT_FALSE(tokensEnding(now + 60s).needsRefresh(now));
  // An expiry already past also asks for a refresh.
  EXPECT_TRUE(tokensEnding(now - 1h).needsRefresh(now));
}

TEST(GitHubModel, PullRequestIsOpenOnlyForTheExactWord) {
  GitHubPullRequest pullRequest{1, "u", {"h", "b"}, "open", std::nullopt, std::nullopt};
  EXPECT_TRUE(pullRequest.isOpen());
  for (std::optional<std::string> state : {std::optional<std::string>("closed"), std::optional<std::string>("Open"),
                                           std::optional<std::string>()}) {
    // closed, a differently cased Open and a missing state all count as not open.
    pullRequest.state = state;
    EXPECT_FALSE(pullRequest.isOpen());
  }
}

TEST(GitHubModel, RemovalAndDeviceFlowOutcomes) {
  // A removal has no content and is not executable.
  EXPECT_EQ(GitHubFileChange::removal(".claude/old.md"), (GitHubFileChange{".claude/old.md", std::nullopt, false}));
  // Empty content means a file emptied, not removed, so the two differ.
  EXPECT_NE(GitHubFileChange::removal("a"), (GitHubFileChange{"a", "", false}));
  EXPECT_EQ(GitHubDeviceFlowStatus(DeviceFlow::pending{5}), GitHubDeviceFlowStatus(DeviceFlow::pending{5}));
  // Statuses compare their payloads, not just the alternative.
  EXPECT_NE(GitHubDeviceFlowStatus(DeviceFlow::pending{5}), GitHubDeviceFlowStatus(DeviceFlow::pending{10}));
  EXPECT_NE(GitHubDeviceFlowStatus(DeviceFlow::pending{5}), GitHubDeviceFlowStatus(DeviceFlow::denied{}));
}
