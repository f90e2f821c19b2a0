/*
 * Exercises SupabaseBackend against the loopback service of HostedBackendTest: sign-up, password
 * and GitHub sign-in, confirmation resends, sign-out, account deletion, session refresh, the
 * account change stream and redirect handling. Each test scripts answers with service.answer,
 * drives the backend, then reads service.received to see exactly what was sent, and checks the
 * account and the session kept in the secret store. Tests add milliseconds to now to make token
 * refreshes due. Two local SecretStore doubles stand for a store with no Secret Service and for
 * one that pauses a session write so a sign-out can race it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "backend/supabase_backend.hpp"
#include "json/json_writer.hpp"
#include "platform/secret_store.hpp"
#include "services/backend/hosted_service_fixture.hpp"

using namespace qv;
using namespace qv::testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A store on a desktop without a Secret Service: every call fails.
class UnreachableSecretStore final : public SecretStore {
 public:
  // All three members share fail(), so the same KeychainError comes back whatever is asked.
  std::expected<std::optional<SecretBytes>, KeychainError> read(std::string_view) override { return fail(); }
  std::expected<void, KeychainError> write(const std::optional<SecretBytes>&, std::string_view) override {
    return fail();
  }
  std::expected<std::vector<std::string>, KeychainError> listAccounts() override { return fail(); }

 private:
  static std::unexpected<KeychainError> fail() {
    return std::unexpected(KeychainError{"g-dbus-error-quark", 2, "The name is not activatable"});
  }
};

// A store that holds the next write of a session until it is let go.
class HeldSessionStore final : public SecretStore {
 public:
  // Wraps another store and forwards every call to it; only the first non-empty write to the
  // session account after holdNextSessionWrite blocks.
  explicit HeldSessionStore(std::shared_ptr<SecretStore> inner) : inner_(std::move(inner)) {}

  std::expected<std::optional<SecretBytes>, KeychainError> read(std::string_view account) override {
    return inner_->read(account);
  }
  std::expected<void, KeychainError> write(const std::optional<SecretBytes>& bytes, std::string_view account) override {
    // Deletions, which pass an empty optional, and writes to other accounts such as the code
    // verifier go straight through.
    if (bytes && account == "sb-127-auth-token") {
      std::unique_lock lock(mutex_);
      // hold_ is cleared before blocking, so the pause happens once; held_ wakes waitUntilHeld,
      // and the writer then waits, with the mutex released by wait, until letGo sets released_.
      if (hold_) {
        hold_ = false;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
      }
    }
    // After letGo the held write still reaches the inner store, so it lands after whatever a
    // racing thread wrote meanwhile.
    return inner_->write(bytes, account);
  }
  std::expected<std::vector<std::string>, KeychainError> listAccounts() override { return inner_->listAccounts(); }

  // Must be called before the write it is meant to catch; a write already past the hold_ check is
  // not held.
  void holdNextSessionWrite() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  void letGo() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::shared_ptr<SecretStore> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // hold_ arms the pause, held_ reports a parked writer and released_ frees it; all three are read
  // and written under mutex_ and never reset.
  bool hold_ = false, held_ = false, released_ = false;
};

class SupabaseBackendTest : public HostedBackendTest {};

// The account the fixture's session answers are expected to yield: the fixture's user id, its
// e-mail and its user name.
const Account ada{*UUID::parse(userId), "ada@example.com", "octo"};

// The S256 challenge of a verifier: its SHA-256 in unpadded base64url.
std::string challengeOf(std::string_view verifier) {
  // SHA-256 gives 32 bytes; EVP_EncodeBlock turns them into 44 base64 characters ending in one
  // '=', plus a terminating NUL, which fits the 64-byte buffer.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  unsigned char encoded[64] = {};
  const int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  std::string out(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
  while (!out.empty() && out.back() == '=') out.pop_back();
  // Stripping the padding leaves 43 characters, and swapping '+' and '/' for '-' and '_' gives the
  // base64url alphabet of an S256 challenge.
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

// The query items of an address, decoded.
httplib::Params queryOf(const std::string& url) {
  httplib::Params params;
  // With no '?' in the address, find gives npos and npos + 1 wraps to 0, so the whole text is
  // parsed as the query.
  httplib::detail::parse_query_text(url.substr(url.find('?') + 1), params);
  return params;
}

}  // namespace

TEST_F(SupabaseBackendTest, SignUpAnsweredWithAUserOnlyAwaitsConfirmationAndSendsOnlyTheTermsDate) {
  service.answer("/auth/v1/signup", {200, userJSON()});
  auto backend = this->backend();
  // An answer holding only a user, with no tokens, means the address must still be confirmed, so
  // no account is signed in.
  EXPECT_EQ(backend.signUp("ada@example.com", "correct horse"), SignUpResult::confirmationSent());

  auto sent = service.received("/auth/v1/signup");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("redirect_to"), "quorvalent://auth/callback");
  EXPECT_EQ(sent[0].header("apikey"), "anon-key");
  const JSONValue json = sent[0].json();
  const JSONObject& body = *json.ifObject();
  EXPECT_EQ(*body.getValue("email")->ifString(), "ada@example.com");
  EXPECT_EQ(*body.getValue("password")->ifString(), "correct horse");
  // Exactly one member, the time without its fraction of a second.
  EXPECT_EQ(compactJSON(*body.getValue("data")), R"({"terms_accepted_at":"2025-03-01T09:30:00Z"})");
  // The confirmation link leads back with a code for the verifier this computer keeps.
  const auto verifier = store->read("sb-127-auth-token-code-verifier").value();
  // The verifier is kept in the secret store under the session account's name with a suffix, and
  // its S256 challenge must match the one sent.
  ASSERT_TRUE(verifier.has_value());
  EXPECT_EQ(*body.getValue("code_challenge")->ifString(), challengeOf(*verifier));
  // The method name is sent in lowercase.
  EXPECT_EQ(*body.getValue("code_challenge_method")->ifString(), "s256");

  EXPECT_EQ(backend.currentAccount(), std::nullopt);
  EXPECT_EQ(storedSession(), std::nullopt);
}

TEST_F(SupabaseBackendTest, SignUpAnsweredWithASessionSignsIn) {
  service.answer("/auth/v1/signup", {200, sessionJSON("access-1", "refresh-1")});
  auto backend = this->backend();
  EXPECT_EQ(backend.signUp("ada@example.com", "correct horse"), SignUpResult::signedIn(ada));
  EXPECT_EQ(backend.currentAccount(), ada);
}

TEST_F(SupabaseBackendTest, SignInSendsThePasswordGrantAndKeepsTheSessionAcrossRestarts) {
  auto backend = this->backend();
  signInAs(backend);
  auto sent = service.received("/auth/v1/token");
  ASSERT_EQ(sent.size(), 1u);
  // The password grant body holds exactly the two credentials, and with no session yet the anon
  // key serves as the bearer token.
  EXPECT_EQ(sent[0].json(), JSONValue(JSONObject{{"email", "ada@example.com"}, {"password", "pw"}}));
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer anon-key");
  EXPECT_EQ(backend.currentAccount(), ada);

  // Only the secret store holds the session; a new client over it is signed in at once.
  ASSERT_TRUE(storedSession().has_value());
  // The stored session is JSON with camelCase names, so the access token appears under
  // accessToken.
  EXPECT_THAT(*storedSession(), HasSubstr(R"("accessToken":"access-1")"));
  const auto before = service.received().size();
  // A fresh backend over the same store restores the session on construction, without a request.
  EXPECT_EQ(this->backend().currentAccount(), ada);
  EXPECT_EQ(service.received().size(), before);  // reading the account sends nothing
}

TEST_F(SupabaseBackendTest, WithoutASecretServiceTheSessionLivesInMemoryOnly) {
  auto unreachable = std::make_shared<UnreachableSecretStore>();
  auto backend = this->backend(unreachable);
  signInAs(backend);
  EXPECT_EQ(backend.currentAccount(), ada);
  EXPECT_TRUE(backend.signedInUserId().has_value());
  // A second backend over the failing store finds nothing, so the first one's session was never
  // persisted; sign-out still succeeds and clears the in-memory copy.
  EXPECT_EQ(this->backend(unreachable).currentAccount(), std::nullopt);
  EXPECT_TRUE(backend.signOut());
  EXPECT_EQ(backend.currentAccount(), std::nullopt);
}

TEST_F(SupabaseBackendTest, AccountsCarryTheUserNameOnlyWhenItIsAText) {
  struct Case {
    std::string metadata, email;
    Account expected;
  };
  const UUID id = *UUID::parse(userId);
  // Only a text user_name becomes the user name; a number or null gives none, and an empty e-mail
  // gives no e-mail at all.
  const std::vector<Case> cases{
      {R"({"user_name":"octo","full_name":"Ada"})", "ada@example.com", {id, "ada@example.com", "octo"}},
      {R"({"user_name":42})", "ada@example.com", {id, "ada@example.com", std::nullopt}},
      {R"({"user_name":null})", "ada@example.com", {id, "ada@example.com", std::nullopt}},
      {R"({})", "", {id, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    // Each case answers with its own user and builds a new backend, so no session from an earlier
    // case is reused.
    service.answer("/auth/v1/token?password", {200, sessionJSON("a", "r", userJSON(c.metadata, c.email))});
    auto backend = this->backend();
    EXPECT_EQ(backend.signIn("ada@example.com", "pw"), c.expected) << c.metadata;
  }
}

TEST_F(SupabaseBackendTest, FailuresOfTheAuthenticationServiceBecomeBackendErrors) {
  struct Case {
    Answer answer;
    BackendError expected;
  };
  // Codes are read from code or error_code and messages from message, msg or error_description; a
  // body that is no JSON falls back to its status. Session answers without a user, or whose expiry
  // overflows a clock (INT64_MAX as expires_at, or its negation as expires_in), are refused
  // without quoting any token.
  const std::vector<Case> cases{
      {{400, R"({"code":"invalid_credentials","message":"Invalid login credentials"})"},
       BackendError::of(BackendError::Case::wrongCredentials)},
      {{400, R"({"code":400,"error_code":"email_not_confirmed","msg":"Email not confirmed"})"},
       BackendError::of(BackendError::Case::emailNotConfirmed)},
      {{429, R"({"code":"over_request_rate_limit","message":"Slow down"})"},
       BackendError::of(BackendError::Case::tooManyAttempts)},
      {{400, R"({"error":"invalid_grant","error_description":"Bad grant"})"}, BackendError::unexpected("Bad grant")},
      {{500, "<html>"}, BackendError::unexpected("The authentication service answered with status 500.")},
      // A session answer that does not read never shows what it held.
      {{200, R"({"access_token":"secret-access","refresh_token":"secret-refresh"})"},
       BackendError::unexpected("The authentication service's answer could not be read.")},
      // An expiry no clock can hold is no session either.
      {{200, fmt::format(R"({{"access_token":"a","refresh_token":"r","expires_at":9223372036854775807,"user":{}}})",
                         userJSON())},
       BackendError::unexpected("The authentication service's answer could not be read.")},
      {{200, fmt::format(R"({{"access_token":"a","refresh_token":"r","expires_in":-9223372036854775807,"user":{}}})",
                         userJSON())},
       BackendError::unexpected("The authentication service's answer could not be read.")},
  };
  auto backend = this->backend();
  // One backend serves every case, and none of the failures may leave it signed in, which is
  // checked after the loop.
  for (const auto& c : cases) {
    service.answer("/auth/v1/token?password", c.answer);
    auto result = backend.signIn("ada@example.com", "pw");
    ASSERT_FALSE(result.has_value()) << c.answer.body;
    EXPECT_EQ(result.error(), c.expected) << c.answer.body;
    // The tokens in the unreadable answer contain "secret", so its absence shows the error text
    // never quotes the body.
    EXPECT_THAT(result.error().text, Not(HasSubstr("secret")));
  }
  EXPECT_EQ(backend.currentAccount(), std::nullopt);

  // Sign-up maps its own codes: weak_password keeps the service's message, and user_already_exists
  // becomes emailInUse.
  service.answer("/auth/v1/signup", {422, R"({"code":"weak_password","message":"Password is too short"})"});
  EXPECT_EQ(backend.signUp("a@example.com", "x").error(), BackendError::weakPassword("Password is too short"));
  service.answer("/auth/v1/signup", {422, R"({"code":"user_already_exists","message":"Taken"})"});
  EXPECT_EQ(backend.signUp("a@example.com", "x").error(), BackendError::of(BackendError::Case::emailInUse));

  // Nothing listens: the service cannot be reached.
  int closedPort = 0;
  {
    // The server is destroyed at the end of this block, leaving its port with no listener, which
    // the backend must report as offline.
    LoopbackServer gone;
    closedPort = gone.port();
  }
  SupabaseBackend unreachable(fmt::format("http://127.0.0.1:{}", closedPort), "anon-key", store, transport, clock());
  EXPECT_EQ(unreachable.signIn("a@example.com", "pw").error(), BackendError::of(BackendError::Case::offline));
}

TEST_F(SupabaseBackendTest, GitHubSignInCompletesOnlyWithACodeForThisComputersVerifier) {
  auto backend = this->backend();
  // Before any sign-in was started, even a code is refused, and nothing is sent.
  EXPECT_EQ(backend.completeSignIn("quorvalent://auth/callback?code=abc").error().kind, BackendError::Case::unexpected);
  EXPECT_TRUE(service.received().empty());

  auto url = backend.makeGitHubSignInURL();
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(url->starts_with(service.url() + "/auth/v1/authorize?")) << *url;
  const httplib::Params query = queryOf(*url);
  // The four items are provider, redirect_to, code_challenge_method and code_challenge.
  EXPECT_EQ(query.size(), 4u);  // no scopes, nothing extra
  EXPECT_EQ(query.find("provider")->second, "github");
  EXPECT_EQ(query.find("redirect_to")->second, "quorvalent://auth/callback");
  EXPECT_EQ(query.find("code_challenge_method")->second, "s256");
  EXPECT_TRUE(service.received().empty());  // built locally

  // Tokens handed over in the address are never taken.
  auto implicit = backend.completeSignIn("quorvalent://auth/callback#access_token=forged&refresh_token=forged");
  // Tokens in the fragment are refused, and the error text must not quote them.
  EXPECT_EQ(implicit.error().kind, BackendError::Case::unexpected);
  EXPECT_THAT(implicit.error().text, Not(HasSubstr("forged")));
  EXPECT_EQ(backend.currentAccount(), std::nullopt);

  service.answer("/auth/v1/token?pkce", {200, sessionJSON("access-1", "refresh-1")});
  // %2B decodes to '+', not to a space, before the code is sent as auth_code.
  EXPECT_EQ(backend.completeSignIn("quorvalent://auth/callback?code=the%2Bcode"), ada);
  auto exchanged = service.received("/auth/v1/token");
  ASSERT_EQ(exchanged.size(), 1u);
  const JSONValue json = exchanged[0].json();
  const JSONObject& body = *json.ifObject();
  EXPECT_EQ(*body.getValue("auth_code")->ifString(), "the+code");
  // The verifier sent in the exchange is the one whose challenge went into the sign-in address.
  EXPECT_EQ(challengeOf(*body.getValue("code_verifier")->ifString()), query.find("code_challenge")->second);
  EXPECT_EQ(backend.currentAccount(), ada);

  // The verifier served once: the same address again is refused without a request.
  EXPECT_FALSE(backend.completeSignIn("quorvalent://auth/callback?code=the%2Bcode").has_value());
  EXPECT_EQ(service.received("/auth/v1/token").size(), 1u);
  // Once used, the verifier's entry is removed from the store.
  EXPECT_EQ(store->read("sb-127-auth-token-code-verifier").value(), std::nullopt);
}

TEST_F(SupabaseBackendTest, AnErrorInTheCallbackAddressIsTheServicesFailure) {
  struct Case {
    std::string address;
    BackendError expected;
  };
  // A query error yields its description with '+' decoded as spaces; an error_code of
  // session_expired in the fragment maps to notSignedIn; and an error wins over a code in the same
  // address, falling back to the error name when no description is given.
  const std::vector<Case> cases{
      {"quorvalent://auth/callback?error=access_denied&error_description=The+person+said+no",
       BackendError::unexpected("The person said no")},
      {"quorvalent://auth/callback#error=server_error&error_code=session_expired&error_description=Expired",
       BackendError::notSignedIn()},
      {"quorvalent://auth/callback?code=abc&error=access_denied", BackendError::unexpected("access_denied")},
  };
  auto backend = this->backend();
  ASSERT_TRUE(backend.makeGitHubSignInURL());
  for (const auto& c : cases) EXPECT_EQ(backend.completeSignIn(c.address).error(), c.expected) << c.address;
  // None of these exchanges a code, so nothing reaches the service.
  EXPECT_TRUE(service.received().empty());
}

TEST_F(SupabaseBackendTest, ResendsTheConfirmationToTheCallbackAddress) {
  service.answer("/auth/v1/resend", {200, "{}"});
  auto backend = this->backend();
  EXPECT_TRUE(backend.resendConfirmation("ada@example.com"));
  auto sent = service.received("/auth/v1/resend");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("redirect_to"), "quorvalent://auth/callback");
  // Besides the address, the body names the kind of mail, signup.
  EXPECT_EQ(sent[0].json(), JSONValue(JSONObject{{"type", "signup"}, {"email", "ada@example.com"}}));

  service.answer("/auth/v1/resend", {429, R"({"code":"over_email_send_rate_limit","message":"Wait"})"});
  // The e-mail rate-limit code maps to the same tooManyAttempts as the request rate limit.
  EXPECT_EQ(backend.resendConfirmation("ada@example.com").error(), BackendError::of(BackendError::Case::tooManyAttempts));
}

TEST_F(SupabaseBackendTest, SignOutEndsTheSessionEverywhere) {
  auto backend = this->backend();
  signInAs(backend);
  service.answer("/auth/v1/logout", {204, ""});
  EXPECT_TRUE(backend.signOut());
  auto sent = service.received("/auth/v1/logout");
  ASSERT_EQ(sent.size(), 1u);
  // scope=global ends the user's sessions on every device, and the request is signed with the
  // current access token.
  EXPECT_EQ(sent[0].param("scope"), "global");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-1");
  EXPECT_EQ(backend.currentAccount(), std::nullopt);
  EXPECT_EQ(storedSession(), std::nullopt);
  // signedInUserId's error is a variant; after sign-out it holds BackendError notSignedIn.
  EXPECT_EQ(std::get<BackendError>(backend.signedInUserId().error()), BackendError::notSignedIn());
}

TEST_F(SupabaseBackendTest, ASignOutWhileASessionIsBeingStoredLeavesNoSessionStored) {
  // The held store wraps the fixture's store, so storedSession still sees whatever finally lands.
  auto held = std::make_shared<HeldSessionStore>(store);
  auto backend = this->backend(held);
  service.answer("/auth/v1/token?password", {200, sessionJSON("access-1", "refresh-1")});
  service.answer("/auth/v1/logout", {204, ""});
  held->holdNextSessionWrite();
  // The sign-in thread parks inside its session write, after the token answer but before the
  // session is stored.
  std::thread signingIn([&] { EXPECT_TRUE(backend.signIn("ada@example.com", "pw")); });
  held->waitUntilHeld();
  // The sign-out starts only once the sign-in is parked, so it overlaps that window.
  std::thread signingOut([&] { EXPECT_TRUE(backend.signOut()); });
  // Time for the sign-out to store its end of the session before the sign-in's write goes on.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  held->letGo();
  signingIn.join();
  signingOut.join();
  // Though the sign-in's write lands last, neither the account nor the stored session may survive.
  EXPECT_EQ(backend.currentAccount(), std::nullopt);
  EXPECT_EQ(storedSession(), std::nullopt);
}

TEST_F(SupabaseBackendTest, DeletingTheAccountEndsTheSessionHereWhateverTheFinalSignOutAnswers) {
  auto backend = this->backend();
  signInAs(backend);
  service.answer("/rest/v1/rpc/delete_my_account", {204, ""});
  service.answer("/auth/v1/logout", {500, R"({"code":"unexpected_failure","message":"Boom"})"});
  // The deletion counts as done even though the closing sign-out fails with 500.
  EXPECT_TRUE(backend.deleteAccount());

  auto deleted = service.received("/rest/v1/rpc/delete_my_account");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].header("Authorization"), "Bearer access-1");
  auto signedOut = service.received("/auth/v1/logout");
  ASSERT_EQ(signedOut.size(), 1u);
  // The closing sign-out uses scope=local, ending only this session, and the deletion before it
  // carried the access token.
  EXPECT_EQ(signedOut[0].param("scope"), "local");
  EXPECT_EQ(backend.currentAccount(), std::nullopt);
  EXPECT_EQ(storedSession(), std::nullopt);
}

TEST_F(SupabaseBackendTest, WhenTheDeletionFailsTheErrorIsReturnedAndTheSessionStays) {
  auto backend = this->backend();
  signInAs(backend);
  service.answer("/rest/v1/rpc/delete_my_account", {403, R"({"code":"42501","message":"permission denied"})"});
  // A 403 from the deletion call maps to notAllowed, and no sign-out follows.
  EXPECT_EQ(backend.deleteAccount().error(), BackendError::notAllowed());
  EXPECT_TRUE(service.received("/auth/v1/logout").empty());
  EXPECT_EQ(backend.currentAccount(), ada);
  EXPECT_TRUE(storedSession().has_value());
}

TEST_F(SupabaseBackendTest, TheStreamYieldsTheCurrentAccountThenEveryChangeARefreshIncluded) {
  auto backend = this->backend();
  signInAs(backend);
  std::mutex mutex;
  std::vector<AccountChange> seen;
  // The callback can run on another thread, so seen is guarded by mutex.
  auto stream = backend.streamAccountChanges([&](const AccountChange& change) {
    std::lock_guard lock(mutex);
    seen.push_back(change);
  });

  // The access token runs out within the minute: the next request refreshes it first.
  now += 3'550'000;
  service.answer("/auth/v1/token?refresh_token", {200, sessionJSON("access-2", "refresh-2")});
  service.answer("/rest/v1/rpc/delete_my_account", {400, R"({"code":"P0001","message":"not now"})"});
  (void)backend.deleteAccount();
  // The deletion fails, but only its token matters: the refresh ran first, so the request went out
  // with access-2.
  auto deleted = service.received("/rest/v1/rpc/delete_my_account");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].header("Authorization"), "Bearer access-2");
  // The refresh sends the old refresh token.
  EXPECT_EQ(service.received("/auth/v1/token").back().json(), JSONValue(JSONObject{{"refresh_token", "refresh-1"}}));

  service.answer("/auth/v1/logout", {204, ""});
  ASSERT_TRUE(backend.signOut());
  // Stopping the stream before signing in again keeps that sign-in out of seen.
  stream.stop();
  signInAs(backend);

  std::lock_guard lock(mutex);
  // Three changes: the account at the start, the same account again after the refresh, then
  // nullopt from the sign-out.
  EXPECT_EQ(seen, (std::vector<AccountChange>{ada, ada, std::nullopt}));
}

TEST_F(SupabaseBackendTest, TwoRefreshesDueAtOnceSendOneRequest) {
  service.answer("/auth/v1/token?password", {200, sessionJSON("access-1", "refresh-1")});
  auto auth = this->auth();
  ASSERT_TRUE(auth->signInWithPassword("ada@example.com", "pw"));
  // An hour after sign-in the token is due, so both calls below need a refresh; its answer is
  // delayed 200 ms so the two overlap.
  now += 3'600'000;
  service.answer("/auth/v1/token?refresh_token",
                 {200, sessionJSON("access-2", "refresh-2"), std::chrono::milliseconds(200)});

  std::optional<std::string> first, second;
  {
    // accessToken gives an expected holding an optional, and value_or(nullopt) turns a failure
    // into nullopt; both jthreads join at the end of the block.
    std::jthread a([&] { first = auth->accessToken().value_or(std::nullopt); });
    std::jthread b([&] { second = auth->accessToken().value_or(std::nullopt); });
  }
  EXPECT_EQ(first, "access-2");
  EXPECT_EQ(second, "access-2");
  EXPECT_EQ(service.received("/auth/v1/token").size(), 2u);  // the sign-in and one refresh
}

// The stream's renewal runs apart from every caller. Its answer comes after the transport closes
// (the application quitting), when the service has spent the old refresh token: the renewal goes
// on, and waiting for it ends once the new session is stored.
TEST_F(SupabaseBackendTest, ARenewalUnderWayAtClosingFinishesAndIsWaitedForUntilStored) {
  std::stop_source closing;
  // Set before backend() is called, so the backend built next gets this transport and its closing
  // token.
  transport = std::make_shared<CurlTransport>(CurlTransport::Options{.closing = closing.get_token()});
  auto backend = this->backend();
  signInAs(backend);
  now += 3'600'000;
  service.answer("/auth/v1/token?refresh_token",
                 {200, sessionJSON("access-2", "refresh-2"), std::chrono::milliseconds(300)});
  auto stream = backend.streamAccountChanges([](const AccountChange&) {});
  while (service.received("/auth/v1/token").size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // The refresh answer is still up to 300 ms away, so the transport closes while the renewal waits
  // on it.
  closing.request_stop();
  backend.awaitSessionRenewal();
  // A new auth over the same store sees the renewed session, so refresh-2 was not lost.
  const auto stored = auth()->currentSession();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->refreshToken, "refresh-2");
}

TEST_F(SupabaseBackendTest, OnlyTheSessionCodesEndTheSessionOnARefreshAndNothingIsSentWithout) {
  struct Case {
    Answer refresh;
    BackendError expected;
    bool ends;
  };
  // Only refresh_token_not_found, refresh_token_already_used and session_expired end the session;
  // any other status, even a 4xx, keeps it and gives the usual mapped error.
  const std::vector<Case> cases{
      {{400, R"({"code":"refresh_token_not_found","message":"Invalid Refresh Token"})"}, BackendError::notSignedIn(), true},
      {{400, R"({"code":"refresh_token_already_used","message":"Already Used"})"}, BackendError::notSignedIn(), true},
      {{403, R"({"code":"session_expired","message":"Session expired"})"}, BackendError::notSignedIn(), true},
      // A proxy's page, a request time-out, a rate limit, a failure of the service: the session stays.
      {{404, "<html>no route</html>"},
       BackendError::unexpected("The authentication service answered with status 404."), false},
      {{408, ""}, BackendError::unexpected("The authentication service answered with status 408."), false},
      {{429, R"({"code":"over_request_rate_limit","message":"slow down"})"}, BackendError::of(BackendError::Case::tooManyAttempts),
       false},
      {{503, "{}"}, BackendError::unexpected("The authentication service answered with status 503."), false},
  };
  service.answer("/rest/v1/organizations", {200, "[]"});
  for (const Case& c : cases) {
    // Each case starts from the same clock and a fresh sign-in, then steps an hour so the refresh
    // is due before the listing.
    now = startMillis;
    auto backend = signedIn();
    now += 3'600'000;
    service.answer("/auth/v1/token?refresh_token", c.refresh);
    const auto sent = service.received("/rest/v1/organizations").size();
    auto listed = backend.listOrganizations();
    ASSERT_FALSE(listed.has_value()) << c.refresh.body;
    EXPECT_EQ(listed.error(), c.expected) << c.refresh.body;
    // The operation is not sent at all, neither with the old token nor with the API key alone.
    EXPECT_EQ(service.received("/rest/v1/organizations").size(), sent) << c.refresh.body;
    // Ending the session clears both the account and the stored copy; otherwise both stay.
    EXPECT_EQ(backend.currentAccount().has_value(), !c.ends) << c.refresh.body;
    EXPECT_EQ(storedSession().has_value(), !c.ends) << c.refresh.body;
  }

  // Without any answer the session stays and its token is tried as it is.
  now = startMillis;
  (void)signedIn();
  now += 3'600'000;
  int closedPort = 0;
  {
    LoopbackServer gone;
    closedPort = gone.port();
  }
  // It shares the store, so it starts from the session just signed in, and being offline leaves
  // that session in place.
  SupabaseBackend unreachable("http://127.0.0.1:" + std::to_string(closedPort), "anon-key", store, transport, clock());
  EXPECT_EQ(unreachable.listOrganizations().error(), BackendError::of(BackendError::Case::offline));
  EXPECT_EQ(unreachable.currentAccount(), ada);
}

TEST_F(SupabaseBackendTest, TheStreamStartsFromARefreshedOrStillValidSessionNeverFromTheStoredOne) {
  // The first value a stream gets; it arrives apart when a refresh is due.
  auto firstValue = [](SupabaseBackend& backend) {
    // seen and arrived are shared pointers so a callback run on another thread never outlives
    // them; after 20 s the wait gives up and the lambda yields an empty change.
    auto seen = std::make_shared<std::pair<std::mutex, std::vector<AccountChange>>>();
    auto arrived = std::make_shared<std::condition_variable>();
    auto stream = backend.streamAccountChanges([seen, arrived](const AccountChange& change) {
      std::lock_guard lock(seen->first);
      seen->second.push_back(change);
      arrived->notify_all();
    });
    std::unique_lock lock(seen->first);
    EXPECT_TRUE(arrived->wait_for(lock, std::chrono::seconds(20), [&] { return !seen->second.empty(); }));
    return seen->second.empty() ? AccountChange() : seen->second.front();
  };

  (void)signedIn();
  now += 3'600'000;
  service.answer("/auth/v1/token?refresh_token",
                 {400, R"({"code":"refresh_token_not_found","message":"Invalid Refresh Token"})"});
  auto restarted = this->backend();
  // The refresh fails with a session code, so the stream's first value is nullopt, not the stored
  // account.
  EXPECT_EQ(firstValue(restarted), std::nullopt);
  EXPECT_EQ(restarted.currentAccount(), std::nullopt);

  (void)signedIn();
  now += 3'600'000;
  service.answer("/auth/v1/token?refresh_token", {200, sessionJSON("access-2", "refresh-2")});
  auto refreshed = this->backend();
  EXPECT_EQ(firstValue(refreshed), ada);
  // The refreshed session replaced the stored one.
  EXPECT_THAT(*storedSession(), HasSubstr(R"("accessToken":"access-2")"));

  // A session that is still valid is shown at once, without a request.
  const auto before = service.received().size();
  auto valid = this->backend();
  std::vector<AccountChange> seen;
  auto stream = valid.streamAccountChanges([&](const AccountChange& change) { seen.push_back(change); });
  // With no refresh due, the first value arrives during the call itself, before
  // streamAccountChanges returns.
  EXPECT_EQ(seen, std::vector<AccountChange>{ada});
  EXPECT_EQ(service.received().size(), before);
}

TEST_F(SupabaseBackendTest, SecretsNeverFollowARedirectToAnotherOrigin) {
  // The other host would answer anything with a session of its own.
  LoopbackServer other("127.0.0.2");
  std::atomic<int> reached = 0;
  other.server.Post(".*", [&](const httplib::Request&, httplib::Response& response) {
    ++reached;
    response.set_content(sessionJSON("stolen-access", "stolen-refresh"), "application/json");
  });
  auto backend = this->backend();
  // A 307 keeps the method and body, so following it would post the password to the other host.
  service.answer("/auth/v1/token?password", {307, "", {}, other.url("/auth/v1/token?grant_type=password")});
  auto signIn = backend.signIn("ada@example.com", "secret-password");
  ASSERT_FALSE(signIn.has_value());
  EXPECT_EQ(signIn.error().kind, BackendError::Case::unexpected);
  EXPECT_EQ(backend.currentAccount(), std::nullopt);

  signInAs(backend);
  now += 3'600'000;
  // The refresh and the registration are each redirected with 308 or 307, and neither may be
  // followed.
  service.answer("/auth/v1/token?refresh_token", {308, "", {}, other.url("/auth/v1/token?grant_type=refresh_token")});
  service.answer("/functions/v1/register-repository", {307, "", {}, other.url("/functions/v1/register-repository")});
  GitHubRepository repository;
  repository.id = 7;
  repository.name = "hello";
  repository.owner.login = "octo";
  // This request carries a GitHub token besides the session, so it too must not be forwarded.
  auto registered = backend.registerRepository(repository, *UUID::parse(userId), "gho_secret");
  ASSERT_FALSE(registered.has_value());
  EXPECT_EQ(registered.error().kind, BackendError::Case::unexpected);

  EXPECT_EQ(reached, 0);
  // The redirected refresh stored nothing, so the first access token is still in place.
  EXPECT_THAT(*storedSession(), HasSubstr(R"("accessToken":"access-1")"));
  // The registration reached the fixture's service once and was not repeated at the other host.
  EXPECT_EQ(service.received("/functions/v1/register-repository").size(), 1u);
}

TEST_F(SupabaseBackendTest, SharedHelpersOfHostedOperations) {
  auto backend = this->backend();
  // Before sign-in the error is BackendError notSignedIn.
  EXPECT_EQ(std::get<BackendError>(backend.signedInUserId().error()), BackendError::notSignedIn());
  signInAs(backend);
  EXPECT_EQ(backend.signedInUserId().value(), *UUID::parse(userId));

  const std::string first = R"({"id":"00000000-0000-0000-0000-000000000001","slug":"a","name":"A"})";
  const std::string second = R"({"id":"00000000-0000-0000-0000-000000000002","slug":"b","name":"B"})";
  // Of the two rows only the first is decoded.
  auto row = SupabaseBackend::decodeFirstRow<Organization>("[" + first + "," + second + "]");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->slug, "a");
  // An empty array means no row came back and maps to notAllowed; a row missing fields is
  // unexpected.
  EXPECT_EQ(mapBackendFailure(SupabaseBackend::decodeFirstRow<Organization>("[]").error()), BackendError::notAllowed());
  EXPECT_EQ(mapBackendFailure(SupabaseBackend::decodeFirstRow<Organization>(R"([{"id":"x"}])").error()).kind,
            BackendError::Case::unexpected);
}
