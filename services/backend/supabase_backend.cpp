/*
 * Adapts the authentication client to the backend's account operations. The constructor builds the
 * auth client and a `client_` whose token callback asks that client for access tokens. Most
 * methods forward to one auth call and map its failure through `mapBackendFailure` or `mapped`,
 * turning sessions into accounts with `makeAccount`.
 */
#include "backend/supabase_backend.hpp"

#include "platform/keychain_store.hpp"

namespace qv {

namespace {

// With no store given, a `KeychainStore` under `defaultSessionService` is used.
std::shared_ptr<SecretStore> storeOrDefault(std::shared_ptr<SecretStore> store) {
  if (store) return store;
  return std::make_shared<KeychainStore>(std::string(SupabaseBackend::defaultSessionService));
}

// A failed sign-in is mapped to a backend error; a successful one becomes the user's account.
BackendResult<Account> signedInAccount(const std::expected<AuthSession, BackendFailure>& session) {
  if (!session) return std::unexpected(mapBackendFailure(session.error()));
  return SupabaseBackend::makeAccount(session->user);
}

}  // namespace

SupabaseBackend::SupabaseBackend(std::string address, std::string key, std::shared_ptr<SecretStore> sessionStore,
                                 std::shared_ptr<HTTPTransport> transport, Clock clock)
    : clock_(std::move(clock)),
      auth_(SupabaseAuth::create(transport, address, key, storeOrDefault(std::move(sessionStore)), clock_)),
      client_(std::move(transport), std::move(address), std::move(key),
              [auth = std::weak_ptr<SupabaseAuth>(auth_)]() -> SupabaseAuth::Result<std::optional<std::string>> {
                if (auto held = auth.lock()) return held->accessToken();
                return std::nullopt;
              }) {}

std::optional<Account> SupabaseBackend::currentAccount() const {
  return auth_->currentSession().transform([](const AuthSession& session) { return makeAccount(session.user); });
}

AccountStream SupabaseBackend::streamAccountChanges(std::function<void(const AccountChange&)> handler) {
  return auth_->streamAccountChanges(std::move(handler));
}

BackendResult<SignUpResult> SupabaseBackend::signUp(std::string_view email, std::string_view password) {
  // The sign-up records the current clock time as the user's "terms_accepted_at" metadata.
  const JSONObject data{{"terms_accepted_at", formatBackendDate(clock_())}};
  auto answer = auth_->signUp(email, password, data, callbackURL);
  if (!answer) return std::unexpected(mapBackendFailure(answer.error()));
  // A session means the person is signed in at once; none means a confirmation e-mail went out.
  if (*answer) return SignUpResult::signedIn(makeAccount((*answer)->user));
  return SignUpResult::confirmationSent();
}

BackendResult<Account> SupabaseBackend::signIn(std::string_view email, std::string_view password) {
  return signedInAccount(auth_->signInWithPassword(email, password));
}

BackendResult<std::string> SupabaseBackend::makeGitHubSignInURL() {
  return mapped(auth_->providerSignInURL("github", callbackURL));
}

BackendResult<Account> SupabaseBackend::completeSignIn(std::string_view callbackAddress) {
  return signedInAccount(auth_->sessionFromCallback(callbackAddress));
}

BackendResult<void> SupabaseBackend::resendConfirmation(std::string_view email) {
  return mapped(auth_->resendSignUpConfirmation(email, callbackURL));
}

BackendResult<void> SupabaseBackend::signOut() { return mapped(auth_->signOut(SupabaseAuth::SignOutScope::global)); }

BackendResult<void> SupabaseBackend::deleteAccount() {
  // The answer of the deletion is not read.
  auto deleted = client_.callFunction("delete_my_account", JSONObject{});
  if (!deleted) return std::unexpected(mapBackendFailure(deleted.error()));
  // The session here ends whatever the service answers: the account it belonged to is gone.
  (void)auth_->signOut(SupabaseAuth::SignOutScope::local);
  return {};
}

// Reads the held session only; nothing is refreshed or sent.
std::expected<UUID, BackendFailure> SupabaseBackend::signedInUserId() const {
  auto session = auth_->currentSession();
  if (!session) return std::unexpected(BackendFailure(BackendError::notSignedIn()));
  return session->user.id;
}

}  // namespace qv
