#pragma once
// The one road by which the system's file changes reach a GitHub repository: a straight commit
// onto the default branch, or a pull request from a branch of the system's own, squash-merged at
// once when `merges` is set. Requests run one after another on the caller's thread; nothing is
// retried and nothing done before a failure is undone. Nothing is reported as written that was
// not: an outcome names the commit or pull request that holds the changes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "github/github_client.hpp"

namespace qv {

class RepositoryFileSync {
 public:
  static constexpr std::string_view settingsBranch = "quorvalent/claude-settings";
  static constexpr std::string_view ciBranch = "quorvalent/ci";

  struct Message {
    std::string title;  // every commit's message, the pull request's title and the squash commit's title
    std::string body;   // only the pull request's description
    friend bool operator==(const Message&, const Message&) = default;
  };

  // The changes went straight onto the default branch as this commit.
  struct committed {
    std::string sha;
    friend bool operator==(const committed&, const committed&) = default;
  };
  // A pull request was opened and squash-merged as this commit.
  struct merged {
    std::string sha;
    std::int64_t pullRequest = 0;
    friend bool operator==(const merged&, const merged&) = default;
  };
  // A pull request was opened and left open.
  struct pullRequestOpen {
    std::int64_t number = 0;
    std::string url;
    friend bool operator==(const pullRequestOpen&, const pullRequestOpen&) = default;
  };
  // Nothing needed writing; no request changed anything.
  struct unchanged {
    friend bool operator==(const unchanged&, const unchanged&) = default;
  };
  using Outcome = std::variant<committed, merged, pullRequestOpen, unchanged>;

  // Writes the changes onto the named branch.
  using Apply = std::function<GitHubResult<void>(const std::string& branch)>;

  GitHubClient client;
  std::string pullRequestBranch;  // a plain branch name, without "refs/heads/"
  bool merges = false;

  RepositoryFileSync(GitHubClient client, std::string pullRequestBranch, bool merges);

  // An empty list is `unchanged` without a request. `pullRequest` goes through the branch from
  // `parent`; `auto` and `direct` commit onto the default branch over `parent`, and `auto` takes
  // the pull-request road when the branch is protected.
  GitHubResult<Outcome> writeChanges(const std::vector<GitHubFileChange>& changes, std::string_view parent,
                                     const GitHubRepository& repository, SyncStrategy strategy,
                                     const Message& message, std::string_view token, std::stop_token stop = {}) const;
  // A file whose existing text is the new text is `unchanged` without a request; without an
  // existing file it is always written. The pull-request road starts at the default branch's
  // head at the moment of writing.
  GitHubResult<Outcome> writeFile(std::string_view text, std::string_view path, const GitHubRepository& repository,
                                  SyncStrategy strategy, const std::optional<GitHubFile>& existing,
                                  const Message& message, std::string_view token, std::stop_token stop = {}) const;
  // Deletes the pull-request branch whatever it holds (one that does not exist counts as
  // deleted), creates it at `base`, applies the changes, opens the pull request into the
  // default branch and, when `merges` is set, squash-merges it and deletes the branch. A merge
  // refused for branch protection leaves the pull request open.
  GitHubResult<Outcome> recreateBranch(std::string_view base, const GitHubRepository& repository,
                                       const Message& message, std::string_view token, const Apply& apply,
                                       std::stop_token stop = {}) const;

  // The two apply steps. `commitChanges` gives the new commit's sha.
  static GitHubResult<std::string> commitChanges(std::string_view branch, const GitHubClient& client,
                                                 const std::vector<GitHubFileChange>& changes,
                                                 std::string_view parent, const Message& message,
                                                 const GitHubRepository& repository, std::string_view token,
                                                 std::stop_token stop = {});
  static GitHubResult<void> writeFileOnBranch(std::string_view branch, const GitHubClient& client,
                                              std::string_view text, std::string_view path,
                                              const GitHubRepository& repository, std::string_view title,
                                              const std::optional<GitHubFile>& existing, std::string_view token,
                                              std::stop_token stop = {});
};

}  // namespace qv
