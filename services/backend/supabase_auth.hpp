#pragma once
// The client of the hosted backend's authentication service: sign-up, sign-in with e-mail and
// password, sign-in through a provider's web page with PKCE (authorization code with a code
// verifier), the sign-up confirmation e-mail, sign-out, and the session those leave behind.
//
// The session and a pending code verifier are secrets: they are kept in the given secret store
// and in memory, and nowhere else (no file, no log, no error text). When the store cannot be
// reached (no Secret Service on this desktop) they are kept in memory only, for the life of the
// process.
//
// The session's access token is refreshed when a request needs it and the token expires within
// a minute; callers that need it at the same time share one refresh request. Only a refusal that
// names the session as gone (its codes map to `notSignedIn`) ends the session here; any other
// refusal keeps it and fails the request that needed the token.
//
// Safe to call from several threads at once. Account streams are fed in the order of the
// changes and never while a lock of this client is held, so a handler may call back into it.

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/account_records.hpp"
#include "backend/backend_date.hpp"
#include "backend/backend_error.hpp"
#include "backend/change_stream.hpp"
#include "http/http_transport.hpp"
#include "json/json_value.hpp"
#include "platform/secret_store.hpp"

namespace qv {

// The user a session belongs to, as the authentication service describes it.
struct AuthUser {
  UUID id;
  std::optional<std::string> email;
  JSONObject userMetadata;

  friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

struct AuthSession {
  std::string accessToken;
  std::string refreshToken;
  Date expiresAt;
  AuthUser user;

  friend bool operator==(const AuthSession&, const AuthSession&) = default;
};

// The stored form of a session (compact JSON in the secret store).
JSONValue writeSecretJSON(const AuthSession& session);
std::optional<AuthSession> readSecretJSON(const JSONValue& value, std::type_identity<AuthSession>);

// The account of a session's user: its id, its e-mail (none when empty) and, as suggested
// username, the metadata member "user_name" when it holds a text.
Account accountOfUser(const AuthUser& user);

class SupabaseAuth : public std::enable_shared_from_this<SupabaseAuth> {
  struct Key {};

 public:
  using Clock = std::function<Date()>;
  enum class SignOutScope { global, local };

  template <class T>
  using Result = std::expected<T, BackendFailure>;

  // A refresh is due when the access token expires within this margin.
  static constexpr std::chrono::seconds refreshMargin{60};

  // `baseURL` is the hosted backend's address; the service answers under "/auth/v1". The stored
  // session, if any, is read from `sessionStore` now.
  static std::shared_ptr<SupabaseAuth> create(std::shared_ptr<HTTPTransport> transport, std::string baseURL,
                                              std::string apiKey, std::shared_ptr<SecretStore> sessionStore,
                                              Clock clock);
  SupabaseAuth(Key, std::shared_ptr<HTTPTransport> transport, std::string baseURL, std::string apiKey,
               std::shared_ptr<SecretStore> sessionStore, Clock clock);

  // The session as held now; sends nothing and refreshes nothing.
  std::optional<AuthSession> currentSession() const;
  // The access token for a request, refreshed first when due; none when nobody is signed in. When
  // a refresh fails for want of the network the current token is given as it is. A refresh the
  // service refuses fails with the service's answer; when that ends the session, or the session
  // ended while this caller waited for another's refresh, the failure maps to `notSignedIn`.
  Result<std::optional<std::string>> accessToken();

  // Returns once no refresh of the session is under way: one that is finishes first, its session
  // stored. A refresh may run apart (see `streamAccountChanges`); the application waits here
  // as it quits, after closing the transport, so no refresh starts any more.
  void awaitRefresh();

  // Delivers the signed-in account (or none) first, then again at every change of the session, a
  // refresh included. The stored session is never shown as it was read: a session whose refresh
  // is due is refreshed first (apart, so this returns at once), and the first value is its
  // account only when the session was refreshed or is still valid.
  ChangeStream<std::optional<Account>> streamAccountChanges(std::function<void(const std::optional<Account>&)> handler);

  // The session when the service signed the person in at once; none when it sent a confirmation
  // e-mail first. `data` becomes the user's metadata.
  Result<std::optional<AuthSession>> signUp(std::string_view email, std::string_view password, const JSONObject& data,
                                            std::string_view redirectTo);
  Result<AuthSession> signInWithPassword(std::string_view email, std::string_view password);
  // The provider's sign-in address to open in the browser, built locally with a fresh code
  // verifier (which replaces any earlier one). No scopes and no other query items are asked.
  Result<std::string> providerSignInURL(std::string_view provider, std::string_view redirectTo);
  // Completes a sign-in from the address the browser handed back. Only an authorization code is
  // taken, and only while a code verifier of this application is held; tokens in the address are
  // never used. An "error" in the address fails with the service's code and description.
  Result<AuthSession> sessionFromCallback(std::string_view callbackURL);
  Result<void> resendSignUpConfirmation(std::string_view email, std::string_view redirectTo);
  // Ends the session here first, whatever the service answers; then asks the service to end it
  // (for every computer with the global scope). An answer that the session is gone already is
  // no failure.
  Result<void> signOut(SignOutScope scope);

 private:
  struct Failure;
  struct Change {
    std::optional<Account> account;
    std::shared_ptr<ChangeFeed<std::optional<Account>>> only;  // a new stream's first value
  };

  // `finishesAtClosing`: the request goes on at the transport's closing, within its grace.
  std::expected<std::string, Failure> post(std::string_view path,
                                           const std::vector<std::pair<std::string, std::string>>& query,
                                           const JSONObject& body, const std::optional<std::string>& bearer,
                                           bool finishesAtClosing = false) const;
  Result<AuthSession> grantSession(std::string_view grantType, const JSONObject& body);
  // Replaces the held session (stored best-effort) and feeds the change to every stream. With
  // `expected`, only when the held session still has that refresh token.
  void replaceSession(std::optional<AuthSession> session, const std::optional<std::string>& expected = std::nullopt);
  // A fresh code verifier, held and stored in place of any earlier one; none without randomness.
  std::optional<std::string> newVerifier();
  void forgetVerifier();
  // Feeds queued changes in order until none is left; one thread at a time does this.
  void deliver();
  // Queues a new stream's first value, the account of a session that has not expired, and joins
  // the stream to every later change.
  void startFeed(std::shared_ptr<ChangeFeed<std::optional<Account>>> feed);
  bool isDue(const AuthSession& session) const { return session.expiresAt - clock_() < refreshMargin; }

  std::shared_ptr<HTTPTransport> transport_;
  std::string baseURL_;
  std::string apiKey_;
  std::shared_ptr<SecretStore> store_;
  std::string sessionAccount_;
  std::string verifierAccount_;
  Clock clock_;

  mutable std::mutex stateLock_;  // guards every field below
  std::optional<AuthSession> session_;
  std::optional<std::string> verifier_;
  std::vector<std::weak_ptr<ChangeFeed<std::optional<Account>>>> feeds_;
  std::deque<Change> pending_;
  bool delivering_ = false;

  std::mutex refreshLock_;  // held for a whole refresh, so that one request serves all callers
  std::mutex storeLock_;    // taken before `stateLock_`; keeps the stored session in change order
};

}  // namespace qv
