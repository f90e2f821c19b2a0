#include "accounts/github_token_source.hpp"

#include <algorithm>
#include <utility>

#include "json/json_record.hpp"
#include "text/unicode_text.hpp"

namespace qv {

namespace {

GitHubTokenSourceFailure fromStore(SecretCodableFailure failure) { return GitHubTokenSourceFailure(std::move(failure)); }
GitHubTokenSourceFailure unauthorized() { return GitHubFailure(GitHubError::unauthorized()); }

}  // namespace

JSONValue writeSecretJSON(const ConnectedGitHubAccount& value) {
  return JSONObject{{"user", writeSecretJSON(value.user)}, {"tokens", writeSecretJSON(value.tokens)}};
}

std::optional<ConnectedGitHubAccount> readSecretJSON(const JSONValue& value,
                                                     std::type_identity<ConnectedGitHubAccount>) {
  JSONRecordReader read(value);
  const JSONValue* user = read.required("user");
  const JSONValue* tokens = read.required("tokens");
  if (read.failed()) return std::nullopt;
  auto decodedUser = readSecretJSON(*user, std::type_identity<GitHubUser>{});
  auto decodedTokens = readSecretJSON(*tokens, std::type_identity<GitHubTokens>{});
  if (!decodedUser || !decodedTokens) return std::nullopt;
  return ConnectedGitHubAccount{std::move(*decodedUser), std::move(*decodedTokens)};
}

std::string githubAccountItemName(std::int64_t userID) { return "github-" + std::to_string(userID); }

GitHubTokenSource::GitHubTokenSource(GitHubClient client, SecretStore& secrets, std::string clientID, Clock now)
    : client_(std::move(client)), secrets_(secrets), clientID_(std::move(clientID)), now_(std::move(now)) {}

GitHubTokenSourceResult<std::vector<ConnectedGitHubAccount>> GitHubTokenSource::loadAccounts() {
  std::lock_guard guard(lock_);
  auto names = secrets_.listAccounts();
  if (!names) return std::unexpected(fromStore(SecretCodableFailure(std::move(names.error()))));
  std::vector<std::pair<std::string, ConnectedGitHubAccount>> keyed;  // lowercased login first
  for (const std::string& name : *names) {
    auto account = secrets_.readCodable<ConnectedGitHubAccount>(name);
    if (!account) return std::unexpected(fromStore(std::move(account.error())));
    if (!*account) continue;  // deleted since the listing
    keyed.emplace_back(text::lowercased((*account)->user.login), std::move(**account));
  }
  std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.user.login < b.second.user.login;
  });
  std::vector<ConnectedGitHubAccount> accounts;
  accounts.reserve(keyed.size());
  for (auto& entry : keyed) accounts.push_back(std::move(entry.second));
  return accounts;
}

GitHubTokenSourceResult<void> GitHubTokenSource::storeAccount(const ConnectedGitHubAccount& account) {
  std::lock_guard guard(lock_);
  return store(account);
}

GitHubTokenSourceResult<void> GitHubTokenSource::store(const ConnectedGitHubAccount& account) {
  auto written = secrets_.writeCodable(std::optional(account), githubAccountItemName(account.user.id));
  if (!written) return std::unexpected(fromStore(std::move(written.error())));
  return {};
}

GitHubTokenSourceResult<void> GitHubTokenSource::forgetAccount(std::int64_t userID) {
  std::lock_guard guard(lock_);
  auto deleted = secrets_.write(std::nullopt, githubAccountItemName(userID));
  if (!deleted) return std::unexpected(fromStore(SecretCodableFailure(std::move(deleted.error()))));
  return {};
}

GitHubTokenSourceResult<std::string> GitHubTokenSource::accessToken(std::int64_t userID) {
  std::unique_lock lock(lock_);
  auto stored = secrets_.readCodable<ConnectedGitHubAccount>(githubAccountItemName(userID));
  if (!stored) return std::unexpected(fromStore(std::move(stored.error())));
  if (!*stored) return std::unexpected(unauthorized());
  const ConnectedGitHubAccount& account = **stored;
  if (!account.tokens.needsRefresh(now_())) return account.tokens.accessToken;

  // The refresh under way read the same single-use refresh token: its outcome is ours.
  if (const auto found = refreshing_.find(userID); found != refreshing_.end()) {
    const std::shared_ptr<Refresh> pending = found->second;
    refreshed_.wait(lock, [&] { return pending->outcome.has_value(); });
    return *pending->outcome;
  }
  if (!account.tokens.refreshToken) return std::unexpected(unauthorized());
  return refresh(userID, account, lock);
}

GitHubTokenSourceResult<std::string> GitHubTokenSource::refresh(std::int64_t userID,
                                                                const ConnectedGitHubAccount& stored,
                                                                std::unique_lock<std::mutex>& lock) {
  const auto pending = std::make_shared<Refresh>();
  refreshing_.emplace(userID, pending);

  // Other operations run while the request is out.
  lock.unlock();
  auto received = client_.refreshTokens(clientID_, *stored.tokens.refreshToken);
  lock.lock();

  const auto outcome = [&]() -> GitHubTokenSourceResult<std::string> {
    if (!received) return std::unexpected(GitHubTokenSourceFailure(std::move(received.error())));
    // An account forgotten while the request was out stays forgotten.
    auto current = secrets_.read(githubAccountItemName(userID));
    if (!current) return std::unexpected(fromStore(SecretCodableFailure(std::move(current.error()))));
    if (!*current) return std::unexpected(unauthorized());
    auto written = store({stored.user, *received});
    if (!written) return std::unexpected(std::move(written.error()));
    return received->accessToken;
  }();

  pending->outcome = outcome;
  refreshing_.erase(userID);
  refreshed_.notify_all();
  return outcome;
}

}  // namespace qv
