#pragma once
// The GitHub accounts connected on this computer and the access tokens every GitHub request
// carries. Each account is one item of the secret store, "github-<id>", holding the user record
// and the token set as JSON; a token with less than a minute left is renewed before it is handed
// out, so a person connects once and keeps working.
//
// No Qt: every operation blocks its caller and may be called from any thread. One lock orders
// the store operations and each read and write-back of `accessToken`; it is not held while a
// refresh request is out. At most one refresh per account is out at a time: a request that finds
// its account's refresh under way waits for it and takes the same outcome, because GitHub's
// refresh tokens are single-use and a second refresh with the same one would be refused.

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "github/github_client.hpp"
#include "github/github_model.hpp"
#include "json/json_value.hpp"
#include "platform/secret_store.hpp"

namespace qv {

// One connected account as kept in the secret store.
struct ConnectedGitHubAccount {
  GitHubUser user;
  GitHubTokens tokens;

  friend bool operator==(const ConnectedGitHubAccount&, const ConnectedGitHubAccount&) = default;
};

// {"user": <the user's stored form>, "tokens": <the token set's stored form>}; both members are
// required, other members are ignored.
JSONValue writeSecretJSON(const ConnectedGitHubAccount& value);
std::optional<ConnectedGitHubAccount> readSecretJSON(const JSONValue& value,
                                                     std::type_identity<ConnectedGitHubAccount>);

// The item name of a GitHub user's account: "github-" and the id in decimal.
std::string githubAccountItemName(std::int64_t userID);

using GitHubTokenSourceFailure = std::variant<SecretCodableFailure, GitHubFailure>;
template <class T>
using GitHubTokenSourceResult = std::expected<T, GitHubTokenSourceFailure>;

class GitHubTokenSource {
 public:
  using Clock = std::function<GitHubTime()>;

  // `secrets` must outlive the token source; the clock is read once per token request.
  GitHubTokenSource(GitHubClient client, SecretStore& secrets, std::string clientID, Clock now);

  GitHubTokenSource(const GitHubTokenSource&) = delete;
  GitHubTokenSource& operator=(const GitHubTokenSource&) = delete;

  // Every item of the store read as an account, sorted by login lowercased, then byte by byte.
  // One item that cannot be read or decoded fails the whole listing. An item deleted between
  // listing and reading is skipped.
  GitHubTokenSourceResult<std::vector<ConnectedGitHubAccount>> loadAccounts();
  // Adds the account's item, or replaces the item of the same user.
  GitHubTokenSourceResult<void> storeAccount(const ConnectedGitHubAccount& account);
  // Deletes the account's item; an id without one is no error. A refresh of that account that
  // is out at the time stores nothing and fails `unauthorized`.
  GitHubTokenSourceResult<void> forgetAccount(std::int64_t userID);
  // The account's access token, refreshed first when it ends within a minute. No item, or a due
  // token without a refresh token, is `unauthorized`. A failed refresh or write-back leaves the
  // item as it was.
  GitHubTokenSourceResult<std::string> accessToken(std::int64_t userID);

 private:
  // The outcome of one refresh, shared with every request that waited for it; none while the
  // request is out.
  struct Refresh {
    std::optional<GitHubTokenSourceResult<std::string>> outcome;
  };

  GitHubTokenSourceResult<std::string> refresh(std::int64_t userID, const ConnectedGitHubAccount& stored,
                                               std::unique_lock<std::mutex>& lock);
  GitHubTokenSourceResult<void> store(const ConnectedGitHubAccount& account);

  GitHubClient client_;
  SecretStore& secrets_;
  std::string clientID_;
  Clock now_;

  std::mutex lock_;
  std::condition_variable refreshed_;
  std::map<std::int64_t, std::shared_ptr<Refresh>> refreshing_;  // by user id
};

}  // namespace qv
