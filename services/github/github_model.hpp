#pragma once
// The values in which the system holds what GitHub answers. Every type is an immutable value,
// compared field by field; lists compare element by element in order.
//
// Seven types decode from GitHub's answers (`readGitHubJSON`): members are matched by their
// snake_case names, members a type does not have are ignored, a missing or null optional member
// is absent, and a required member that is missing, null or of another kind fails the whole
// answer. Integer fields take whole numbers only.
//
// The same seven and `GitHubTokens` have a stored form in the secret store (`writeSecretJSON`,
// `readSecretJSON`): member names are the field names, absent optionals are left out, times are
// seconds since 2001-01-01 00:00:00 UTC.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "json/json_value.hpp"

namespace qv {

using GitHubTime = std::chrono::system_clock::time_point;

// How a repository takes changes. Stored with each managed repository as its raw text.
enum class SyncStrategy {
  auto_,        // "auto": commit to the default branch; a protected branch gets a pull request
  direct,       // "direct": commit to the default branch; a refusal is a failure
  pullRequest,  // "pull_request": always through a pull request
};

inline constexpr std::array<SyncStrategy, 3> allSyncStrategies{SyncStrategy::auto_, SyncStrategy::direct,
                                                                SyncStrategy::pullRequest};
std::string_view rawValue(SyncStrategy strategy);
// Matches the raw texts exactly, letter case included.
std::optional<SyncStrategy> syncStrategyFromRaw(std::string_view text);

// The GitHub user who owns a token. Identified by `id`.
struct GitHubUser {
  std::int64_t id = 0;
  std::string login;
  std::optional<std::string> avatarUrl;
  std::optional<std::string> name;  // display name

  friend bool operator==(const GitHubUser&, const GitHubUser&) = default;
};

// One installation of the GitHub App, as listed for the token's user. Identified by `id`.
struct GitHubInstallation {
  // The user or organization the App is installed on.
  struct Account {
    std::int64_t id = 0;
    std::string login;
    std::optional<std::string> avatarUrl;
    friend bool operator==(const Account&, const Account&) = default;
  };

  std::int64_t id = 0;
  Account account;
  std::string repositorySelection;  // GitHub's word, held unchanged

  friend bool operator==(const GitHubInstallation&, const GitHubInstallation&) = default;
};

// A repository as GitHub describes it to the token's user. Identified by `id`.
struct GitHubRepository {
  struct Owner {
    std::string login;
    friend bool operator==(const Owner&, const Owner&) = default;
  };
  // The rights of the token's user on the repository.
  struct Permissions {
    bool admin = false;
    bool push = false;
    bool pull = false;
    friend bool operator==(const Permissions&, const Permissions&) = default;
  };

  std::int64_t id = 0;
  std::string name;  // without the owner
  std::string fullName;
  Owner owner;
  bool isPrivate = false;  // GitHub's member "private"
  std::string defaultBranch;
  bool archived = false;
  std::optional<Permissions> permissions;  // absent when GitHub sends none

  // Whether the token's user can write to the repository now: push rights on a repository
  // that is not archived. `admin` and `pull` play no part.
  bool isWritable() const { return permissions && permissions->push && !archived; }

  friend bool operator==(const GitHubRepository&, const GitHubRepository&) = default;
};

// One branch, as GitHub's branch request answers.
struct GitHubBranch {
  struct Commit {
    std::string sha;  // the head commit
    friend bool operator==(const Commit&, const Commit&) = default;
  };

  std::string name;
  Commit commit;
  bool isProtected = false;  // GitHub's member "protected"

  friend bool operator==(const GitHubBranch&, const GitHubBranch&) = default;
};

// One file read through GitHub's contents request.
struct GitHubFile {
  std::string path;
  std::string text;
  std::string sha;  // the blob a later write of the same path names

  friend bool operator==(const GitHubFile&, const GitHubFile&) = default;
};

// The recursive listing of a commit's tree: its files and symbolic links, in GitHub's order.
struct GitHubTree {
  struct File {
    std::string path;
    std::string sha;
    std::int64_t size = 0;  // 0 when GitHub gives no size
    bool isLink = false;    // mode "120000"
    friend bool operator==(const File&, const File&) = default;
  };

  std::vector<File> files;
  bool isTruncated = false;  // GitHub cut the listing short; files may be missing

  friend bool operator==(const GitHubTree&, const GitHubTree&) = default;
};

// One change to write to a repository.
struct GitHubFileChange {
  std::string path;
  std::optional<std::string> text;  // absent: the path is removed
  bool isExecutable = false;

  static GitHubFileChange removal(std::string path) { return {std::move(path), std::nullopt, false}; }

  friend bool operator==(const GitHubFileChange&, const GitHubFileChange&) = default;
};

// What writing one file through GitHub's contents request made.
struct GitHubCommit {
  std::string sha;      // the new commit
  std::string fileSHA;  // the file's blob as written

  friend bool operator==(const GitHubCommit&, const GitHubCommit&) = default;
};

struct GitHubPullRequest {
  struct Head {
    std::string sha;
    std::string ref;  // the head branch
    friend bool operator==(const Head&, const Head&) = default;
  };

  std::int64_t number = 0;
  std::string htmlUrl;
  Head head;
  std::optional<std::string> state;  // GitHub's word, held unchanged
  std::optional<bool> merged;
  std::optional<std::string> mergeCommitSha;

  // The state is exactly "open", letter case included.
  bool isOpen() const { return state == "open"; }

  friend bool operator==(const GitHubPullRequest&, const GitHubPullRequest&) = default;
};

// One run of a GitHub Actions workflow. Identified by `id`. GitHub's words and its creation
// time stay text.
struct GitHubWorkflowRun {
  std::int64_t id = 0;
  std::optional<std::string> name;
  std::string path;
  std::optional<std::string> headBranch;
  std::string event;
  std::optional<std::string> status;
  std::optional<std::string> conclusion;
  std::string htmlUrl;
  std::optional<std::string> createdAt;

  friend bool operator==(const GitHubWorkflowRun&, const GitHubWorkflowRun&) = default;
};

// GitHub's answer to the start of the device flow.
struct GitHubDeviceCode {
  std::string deviceCode;       // the code the client polls with
  std::string userCode;         // the code the person enters on GitHub
  std::string verificationUri;  // where the person enters it
  std::int64_t expiresIn = 0;   // seconds
  std::int64_t interval = 0;    // seconds between polls

  friend bool operator==(const GitHubDeviceCode&, const GitHubDeviceCode&) = default;
};

// The token set of one connected account.
struct GitHubTokens {
  std::string accessToken;
  std::optional<GitHubTime> accessTokenExpiresAt;  // absent: no known end
  std::optional<std::string> refreshToken;
  std::optional<GitHubTime> refreshTokenExpiresAt;

  // True when the access token ends less than a minute after `now`, or has ended. A token
  // without an end never needs it; the refresh token's end plays no part.
  bool needsRefresh(GitHubTime now) const;

  friend bool operator==(const GitHubTokens&, const GitHubTokens&) = default;
};

// The outcome of one poll of the device flow.
namespace DeviceFlow {
struct pending {
  std::int64_t interval = 0;  // seconds to wait before the next poll
  friend bool operator==(const pending&, const pending&) = default;
};
struct authorized {
  GitHubTokens tokens;
  friend bool operator==(const authorized&, const authorized&) = default;
};
struct denied {
  friend bool operator==(const denied&, const denied&) = default;
};
struct expired {
  friend bool operator==(const expired&, const expired&) = default;
};
}  // namespace DeviceFlow
using GitHubDeviceFlowStatus =
    std::variant<DeviceFlow::pending, DeviceFlow::authorized, DeviceFlow::denied, DeviceFlow::expired>;

// Decoding from GitHub's answers; none when the JSON is not such a value.
std::optional<GitHubUser> readGitHubJSON(const JSONValue& value, std::type_identity<GitHubUser>);
std::optional<GitHubInstallation> readGitHubJSON(const JSONValue& value, std::type_identity<GitHubInstallation>);
std::optional<GitHubRepository> readGitHubJSON(const JSONValue& value, std::type_identity<GitHubRepository>);
std::optional<GitHubBranch> readGitHubJSON(const JSONValue& value, std::type_identity<GitHubBranch>);
std::optional<GitHubPullRequest> readGitHubJSON(const JSONValue& value, std::type_identity<GitHubPullRequest>);
std::optional<GitHubWorkflowRun> readGitHubJSON(const JSONValue& value, std::type_identity<GitHubWorkflowRun>);
std::optional<GitHubDeviceCode> readGitHubJSON(const JSONValue& value, std::type_identity<GitHubDeviceCode>);

// A JSON array whose every element decodes as `T`, in order; none otherwise.
template <class T>
std::optional<std::vector<T>> readGitHubList(const JSONValue& value) {
  const JSONValue::Array* array = value.ifArray();
  if (array == nullptr) return std::nullopt;
  std::vector<T> list;
  list.reserve(array->size());
  for (const JSONValue& element : *array) {
    auto decoded = readGitHubJSON(element, std::type_identity<T>{});
    if (!decoded) return std::nullopt;
    list.push_back(std::move(*decoded));
  }
  return list;
}

// The stored form, kept by the secret store.
JSONValue writeSecretJSON(const GitHubUser& value);
JSONValue writeSecretJSON(const GitHubInstallation& value);
JSONValue writeSecretJSON(const GitHubRepository& value);
JSONValue writeSecretJSON(const GitHubBranch& value);
JSONValue writeSecretJSON(const GitHubPullRequest& value);
JSONValue writeSecretJSON(const GitHubWorkflowRun& value);
JSONValue writeSecretJSON(const GitHubDeviceCode& value);
JSONValue writeSecretJSON(const GitHubTokens& value);
std::optional<GitHubUser> readSecretJSON(const JSONValue& value, std::type_identity<GitHubUser>);
std::optional<GitHubInstallation> readSecretJSON(const JSONValue& value, std::type_identity<GitHubInstallation>);
std::optional<GitHubRepository> readSecretJSON(const JSONValue& value, std::type_identity<GitHubRepository>);
std::optional<GitHubBranch> readSecretJSON(const JSONValue& value, std::type_identity<GitHubBranch>);
std::optional<GitHubPullRequest> readSecretJSON(const JSONValue& value, std::type_identity<GitHubPullRequest>);
std::optional<GitHubWorkflowRun> readSecretJSON(const JSONValue& value, std::type_identity<GitHubWorkflowRun>);
std::optional<GitHubDeviceCode> readSecretJSON(const JSONValue& value, std::type_identity<GitHubDeviceCode>);
std::optional<GitHubTokens> readSecretJSON(const JSONValue& value, std::type_identity<GitHubTokens>);

}  // namespace qv

template <>
struct std::hash<qv::SyncStrategy> {
  std::size_t operator()(qv::SyncStrategy strategy) const noexcept {
    return std::hash<int>{}(static_cast<int>(strategy));
  }
};
