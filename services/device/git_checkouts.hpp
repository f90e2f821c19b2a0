#pragma once
// The local git checkouts of a managed repository: finding a checkout's main folder and the
// remote that leads to the repository, fetching it, reading how its default branch and every
// worktree stand against the remote, and bringing it up to date where nothing can be lost (a
// fast-forward of a clean worktree, or a move of a branch no worktree has checked out).
//
// Everything goes through the git program, run by a `CommandRunner` with GIT_TERMINAL_PROMPT=0
// and LC_ALL=C; git's own files are never read, except to test whether a folder exists and
// whether the marker files of an operation in progress are in a worktree's git folder. Read-only
// commands take none of git's optional locks; the commands that change refs switch off git's
// automatic garbage collection and maintenance. Blocking; a value may be used from any thread.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/account_records.hpp"
#include "checkout/checkout_plan.hpp"
#include "platform/command_runner.hpp"

namespace qv {

struct GitError {
  enum class Case {
    noSuchBranch,  // the remote has no branch of the default branch's name after the fetch
    failed,        // a git command ended with a non-zero status
    notInstalled,  // the git program did not start
    notACheckout,  // no such folder, git says "not a git repository", or no worktree with files
    noRemote,      // no remote leads to the repository on GitHub
    timedOut,      // a git command ran past its time-out and was stopped
    noWorkFolder,  // no private work folder could be made for a git run, so none started
  };
  Case kind = Case::failed;
  std::string branch;   // noSuchBranch
  std::string command;  // failed: the git subcommand, as `GitCheckouts::commandName` gives it
  std::string message;  // failed: git's error output, white space trimmed
  std::string folder;   // noWorkFolder: the folder the work folder was to be made in

  static GitError noSuchBranch(std::string branch) { return {Case::noSuchBranch, std::move(branch), {}, {}, {}}; }
  static GitError failed(std::string command, std::string message) {
    return {Case::failed, {}, std::move(command), std::move(message), {}};
  }
  static GitError notInstalled() { return {Case::notInstalled, {}, {}, {}, {}}; }
  static GitError notACheckout() { return {Case::notACheckout, {}, {}, {}, {}}; }
  static GitError noRemote() { return {Case::noRemote, {}, {}, {}, {}}; }
  static GitError timedOut() { return {Case::timedOut, {}, {}, {}, {}}; }
  static GitError noWorkFolder(std::string folder) { return {Case::noWorkFolder, {}, {}, {}, std::move(folder)}; }

  friend bool operator==(const GitError&, const GitError&) = default;
};

// What `GitCheckouts::readState` finds in a checkout.
struct CheckoutState {
  std::string remote;                   // the remote that leads to the repository
  std::string defaultBranch;            // the repository's default branch
  BranchRelation local = BranchRelation::missing;  // the local branch of that name against the remote's
  std::vector<WorktreeState> worktrees;  // those with files whose folder exists, in git's order

  CheckoutPlan plan() const { return CheckoutPlan::plan(defaultBranch, local, worktrees); }

  friend bool operator==(const CheckoutState&, const CheckoutState&) = default;
};

class GitCheckouts {
 public:
  // One entry of git's worktree list.
  struct Worktree {
    std::string path;
    std::optional<std::string> branch;  // short name under refs/heads/, else the whole ref; none when detached
    bool hasFiles = true;               // false for the bare entry and entries git marks prunable

    friend bool operator==(const Worktree&, const Worktree&) = default;
  };

  static const std::filesystem::path& defaultGitURL();  // "/usr/bin/git"

  explicit GitCheckouts(std::shared_ptr<CommandRunner> runner, std::filesystem::path git = defaultGitURL(),
                        std::string settingsPath = ".claude/settings.json");

  // The first worktree with files that git lists for `folder` (any folder inside a checkout or
  // one of its linked worktrees), symbolic links resolved.
  std::expected<std::filesystem::path, GitError> mainFolder(const std::filesystem::path& folder) const;

  // The name of the first remote, in git's order, whose address is the repository's on GitHub
  // (owner and name without regard to letter case). Remotes whose address cannot be read or
  // leads elsewhere are passed over.
  std::expected<std::string, GitError> remoteURL(const std::filesystem::path& folder,
                                                 const ManagedRepository& repository) const;

  // Finds the remote, fetches, reads the state, plans, carries the plan's update out and
  // returns the plan. The first failure ends it; what was done stays done.
  std::expected<CheckoutPlan, GitError> checkoutState(const std::filesystem::path& folder,
                                                      const ManagedRepository& repository) const;

  // Carries out one planned update: a fast-forward in the given worktree, or a move of `branch`
  // to the remote's by fetching from the checkout itself (which git does only as a fast-forward
  // and only for a branch no worktree has checked out). `none` runs nothing.
  std::expected<void, GitError> apply(const CheckoutPlan::Update& update, std::string_view remote,
                                      std::string_view branch, const std::filesystem::path& folder) const;

  // The steps the operations above are made of.

  // One git run in `folder`, its status not looked at. A folder that does not exist fails with
  // `notACheckout` before anything starts.
  std::expected<CommandResult, GitError> run(const std::vector<std::string>& arguments,
                                             const std::filesystem::path& folder,
                                             std::chrono::seconds timeout) const;
  // One read-only run ("--no-optional-locks" put in front, 30 s) whose status must be 0; its
  // standard output as received.
  std::expected<std::string, GitError> output(const std::vector<std::string>& arguments,
                                              const std::filesystem::path& folder) const;
  // The git subcommand of a command line: the first argument that is no option ("-c" and "-C"
  // take the argument after them along); "git" when there is none.
  static std::string commandName(const std::vector<std::string>& arguments);
  std::expected<void, GitError> fetch(const std::filesystem::path& folder, std::string_view remote) const;
  std::expected<CheckoutState, GitError> readState(const std::filesystem::path& folder, std::string_view remote,
                                                   std::string_view branch) const;
  // The commit a reference names, or none.
  std::expected<std::optional<std::string>, GitError> resolveCommit(std::string_view reference,
                                                                    const std::filesystem::path& folder) const;
  // The left and right counts of `rev-list --left-right --count <range>`.
  std::expected<std::pair<int, int>, GitError> countCommits(std::string_view range,
                                                            const std::filesystem::path& folder) const;
  // The worktrees with files, their paths with symbolic links resolved.
  std::expected<std::vector<Worktree>, GitError> worktrees(const std::filesystem::path& folder) const;
  // git's NUL-separated porcelain worktree list, every entry kept.
  static std::vector<Worktree> parseWorktrees(std::string_view text);
  // No staged or unstaged change to a tracked file, and no merge, cherry-pick, revert, bisect
  // or rebase in progress.
  std::expected<bool, GitError> isClean(const std::filesystem::path& worktree) const;
  // The object id of the settings file at `revision`, or none when it has no such file.
  std::expected<std::optional<std::string>, GitError> settingsObject(std::string_view revision,
                                                                     const std::filesystem::path& folder) const;

 private:
  // The status test: status 0 gives the output; otherwise `notACheckout` when git says "not a
  // git repository", else `failed`.
  static std::expected<std::string, GitError> checked(const CommandResult& result,
                                                      const std::vector<std::string>& arguments);
  // A run whose status is tested.
  std::expected<std::string, GitError> checkedRun(const std::vector<std::string>& arguments,
                                                  const std::filesystem::path& folder,
                                                  std::chrono::seconds timeout) const;
  // A read-only run whose non-zero status means "none"; else the output trimmed.
  std::expected<std::optional<std::string>, GitError> optionalRevision(const std::string& revision,
                                                                       const std::filesystem::path& folder) const;

  std::shared_ptr<CommandRunner> runner_;
  std::filesystem::path git_;
  std::string settingsPath_;
};

}  // namespace qv
