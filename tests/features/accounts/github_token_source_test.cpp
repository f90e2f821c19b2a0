#include "accounts/github_token_source.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/keychain_store.hpp"
#include "support/github_fake.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::FakeAnswer;
using testing::FakeGitHub;

const GitHubTime tokenStart{std::chrono::seconds(1'800'000'000)};
constexpr std::string_view refreshLine = "POST /web/login/oauth/access_token";

// A clock the test moves, counting how often it was read.
struct TestClock {
  std::atomic<GitHubTime::rep> ticks{tokenStart.time_since_epoch().count()};
  std::atomic<int> reads{0};

  GitHubTime operator()() {
    ++reads;
    return GitHubTime(GitHubTime::duration(ticks.load()));
  }
  void set(GitHubTime time) { ticks = time.time_since_epoch().count(); }
};

// Holds GitHub's answers until the test releases them.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int entered = 0;
  bool released = false;

  void pass() {
    std::unique_lock lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  }
  void awaitEntered() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return entered > 0; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

ConnectedGitHubAccount account(std::int64_t id, std::string login, GitHubTokens tokens) {
  return {{id, std::move(login), std::nullopt, std::nullopt}, std::move(tokens)};
}

// An account whose access token ends at `end`, with a refresh token.
ConnectedGitHubAccount renewable(GitHubTime end) {
  return account(7, "octo", {"old", end, "r1", end + 24h});
}

// Whether the result failed as unauthorized; a result that succeeded did not.
bool isUnauthorized(const GitHubTokenSourceResult<std::string>& result) {
  if (result) return false;
  const auto* github = std::get_if<GitHubFailure>(&result.error());
  return github && std::holds_alternative<GitHubError>(*github) &&
         std::get<GitHubError>(*github) == GitHubError::unauthorized();
}

class TokenSourceTest : public ::testing::Test {
 protected:
  TestClock clock;
  FakeGitHub github;
  InMemorySecretStore secrets;
  GitHubTokenSource source{github.client([this] { return clock(); }), secrets, "Iv1.app",
                           [this] { return clock(); }};

  std::size_t refreshes() const {
    std::size_t count = 0;
    for (const auto& line : github.lines()) count += line == refreshLine;
    return count;
  }
  JSONValue stored(std::string_view item) { return JSONValue::parse(secrets.read(item).value().value()).value(); }
};

TEST_F(TokenSourceTest, StoresOneItemPerUserAndListsThemByLoginIgnoringCase) {
  ASSERT_TRUE(source.storeAccount(account(42, "octo", {"stale"})));
  ASSERT_TRUE(source.storeAccount(account(42, "octo", {"t"})));
  EXPECT_EQ(stored("github-42"), *JSONValue::parse(R"({"tokens":{"accessToken":"t"},"user":{"login":"octo","id":42}})"));

  ASSERT_TRUE(source.storeAccount(account(1, "bob", {"b"})));
  ASSERT_TRUE(source.storeAccount(account(2, "carol", {"c"})));
  ASSERT_TRUE(source.storeAccount(account(3, "Alice", {"a"})));
  ASSERT_TRUE(source.storeAccount(account(4, "alice", {"a2"})));
  const auto listed = source.loadAccounts();
  ASSERT_TRUE(listed);
  std::vector<std::string> logins;
  for (const auto& each : *listed) logins.push_back(each.user.login);
  EXPECT_EQ(logins, (std::vector<std::string>{"Alice", "alice", "bob", "carol", "octo"}));
  EXPECT_EQ(listed->back(), account(42, "octo", {"t"}));

  ASSERT_TRUE(source.forgetAccount(42));
  ASSERT_TRUE(source.forgetAccount(42));  // no item left: still no error
  EXPECT_EQ(secrets.read("github-42").value(), std::nullopt);
}

TEST_F(TokenSourceTest, OneUnreadableItemFailsTheWholeListing) {
  ASSERT_TRUE(source.storeAccount(account(1, "bob", {"b"})));
  ASSERT_TRUE(secrets.write(R"({"user":{"id":5},"tokens":{"accessToken":"t"}})", "github-5"));
  const auto listed = source.loadAccounts();
  ASSERT_FALSE(listed);
  EXPECT_TRUE(std::holds_alternative<SecretCodableFailure>(listed.error()));
}

TEST_F(TokenSourceTest, GivesTheStoredTokenWhileItHasAMinuteLeftWithoutAskingGitHub) {
  ASSERT_TRUE(source.storeAccount(account(9, "never", {"forever", std::nullopt, "r", std::nullopt})));
  ASSERT_TRUE(source.storeAccount(renewable(tokenStart + 60s)));
  clock.set(tokenStart + 24h * 365 * 40);
  EXPECT_EQ(source.accessToken(9), "forever");
  clock.set(tokenStart);
  EXPECT_EQ(source.accessToken(7), "old");
  EXPECT_EQ(refreshes(), 0u);
  EXPECT_TRUE(isUnauthorized(source.accessToken(8)));  // no such account
}

TEST_F(TokenSourceTest, RefreshesADueTokenAndKeepsTheStoredUser) {
  // Less than a minute left, and long past the end: both refresh first.
  for (const auto left : {GitHubTime::duration(59'900ms), GitHubTime::duration(-48h)}) {
    SCOPED_TRACE(left.count());
    ConnectedGitHubAccount before = renewable(tokenStart + left);
    before.user.name = "The Octocat";
    ASSERT_TRUE(source.storeAccount(before));
    github.script({{200, R"({"access_token":"new","expires_in":3600,"refresh_token":"r2",)"
                         R"("refresh_token_expires_in":7200})"}});
    EXPECT_EQ(source.accessToken(7), "new");
    ASSERT_FALSE(github.log().empty());
    const auto request = github.log().back();
    EXPECT_EQ(request.line(), refreshLine);
    EXPECT_EQ(request.body, "client_id=Iv1.app&grant_type=refresh_token&refresh_token=r1");
    const auto after = secrets.readCodable<ConnectedGitHubAccount>("github-7");
    EXPECT_EQ(after.value().value(),
              (ConnectedGitHubAccount{before.user, {"new", tokenStart + 3600s, "r2", tokenStart + 7200s}}));
  }
}

TEST_F(TokenSourceTest, ARefreshWithoutANewRefreshTokenLeavesNoneAndTheNextDueTokenFails) {
  ASSERT_TRUE(source.storeAccount(renewable(tokenStart - 1s)));
  github.script({{200, R"({"access_token":"new","expires_in":600})"}});
  EXPECT_EQ(source.accessToken(7), "new");
  EXPECT_EQ(stored("github-7"), *JSONValue::parse(R"({"user":{"id":7,"login":"octo"},)"
                                                  R"("tokens":{"accessToken":"new","accessTokenExpiresAt":)" +
                                                  compactJSON(writeSecretTime(tokenStart + 600s)) + "}}"));
  clock.set(tokenStart + 600s);
  EXPECT_TRUE(isUnauthorized(source.accessToken(7)));
  EXPECT_EQ(refreshes(), 1u);
}

TEST_F(TokenSourceTest, AFailedRefreshLeavesTheItemByteForByte) {
  ASSERT_TRUE(source.storeAccount(renewable(tokenStart)));
  const auto before = secrets.read("github-7").value();
  github.script({{200, R"({"error":"bad_refresh_token","error_description":"The refresh token passed is incorrect or expired."})"},
                 {200, R"({"error":"unsupported_grant_type","error_description":"no"})"}});
  EXPECT_TRUE(isUnauthorized(source.accessToken(7)));
  const auto other = source.accessToken(7);
  ASSERT_FALSE(other);
  EXPECT_EQ(std::get<GitHubError>(std::get<GitHubFailure>(other.error())), GitHubError::invalid("no"));
  EXPECT_EQ(secrets.read("github-7").value(), before);
}

// Two requests for the same due account while GitHub's answer is held: the second is served
// only once the first is out, and both take the one refresh's outcome.
class HeldRefreshTest : public TokenSourceTest {
 protected:
  Gate gate;

  void hold(FakeAnswer answer) {
    github.setFallback([this, answer](const testing::LoggedRequest&) {
      gate.pass();
      return answer;
    });
  }
  // Starts a request and waits until GitHub has the refresh.
  std::future<GitHubTokenSourceResult<std::string>> startRefresh() {
    auto first = std::async(std::launch::async, [this] { return source.accessToken(7); });
    gate.awaitEntered();
    return first;
  }
};

TEST_F(HeldRefreshTest, RequestsForTheSameAccountShareOneRefresh) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    gate.entered = 0;
    gate.released = false;
    ASSERT_TRUE(source.storeAccount(renewable(tokenStart)));
    const int readsBefore = clock.reads;
    hold(refused ? FakeAnswer{200, R"({"error":"bad_refresh_token"})"}
                 : FakeAnswer{200, R"({"access_token":"new","expires_in":3600,"refresh_token":"r2"})"});
    const std::size_t refreshesBefore = refreshes();
    auto first = startRefresh();
    auto second = std::async(std::launch::async, [this] { return source.accessToken(7); });
    // The second request has read the old token set and judged it due.
    while (clock.reads < readsBefore + 2) std::this_thread::sleep_for(1ms);
    gate.release();
    const auto a = first.get();
    const auto b = second.get();
    if (refused) {
      EXPECT_TRUE(isUnauthorized(a));
      EXPECT_TRUE(isUnauthorized(b));
    } else {
      EXPECT_EQ(a, "new");
      EXPECT_EQ(b, "new");
    }
    EXPECT_EQ(refreshes(), refreshesBefore + 1);
  }
}

TEST_F(HeldRefreshTest, AnAccountForgottenDuringItsRefreshStaysForgotten) {
  ASSERT_TRUE(source.storeAccount(renewable(tokenStart)));
  ASSERT_TRUE(source.storeAccount(account(2, "bob", {"b"})));
  hold({200, R"({"access_token":"new","expires_in":3600,"refresh_token":"r2"})"});
  auto refreshing = startRefresh();
  // Other operations are served while the refresh is out.
  EXPECT_TRUE(source.forgetAccount(7));  // not fatal: the held refresh is let go below either way
  EXPECT_EQ(source.accessToken(2), "b");
  gate.release();
  EXPECT_TRUE(isUnauthorized(refreshing.get()));
  EXPECT_EQ(secrets.read("github-7").value(), std::nullopt);
  EXPECT_EQ(secrets.listAccounts().value(), std::vector<std::string>{"github-2"});
}

TEST(TokenSourceKeychainTest, KeepsEachAccountAsOneItemOfTheGitHubService) {
  KeychainStore keychain("com.quorvalent.mac.github");
  FakeGitHub github;
  GitHubTokenSource source(github.client(), keychain, "Iv1.app", [] { return tokenStart; });
  ASSERT_TRUE(source.storeAccount(account(42, "octo", {"t"})));
  EXPECT_EQ(keychain.listAccounts().value(), std::vector<std::string>{"github-42"});
  EXPECT_EQ(JSONValue::parse(keychain.read("github-42").value().value()).value(),
            *JSONValue::parse(R"({"user":{"id":42,"login":"octo"},"tokens":{"accessToken":"t"}})"));
  EXPECT_EQ(source.accessToken(42), "t");
  ASSERT_TRUE(source.forgetAccount(42));
  EXPECT_EQ(source.loadAccounts().value(), std::vector<ConnectedGitHubAccount>{});
}

}  // namespace
}  // namespace qv
