/*
 * Runs the git program through a `CommandRunner` to inspect and update the checkouts of a managed
 * repository. `run` starts one command, `checkedRun` also requires status 0, and `output` adds
 * "--no-optional-locks" and the 30 s read limit. `readState` builds on these, combining
 * `resolveCommit`, `countCommits`, `worktrees`, `isClean` and `settingsObject`. `checkoutState`
 * calls `remoteURL`, `fetch`, `readState` and `apply` in that order and stops at the first
 * failure. The runner, git path and settings path are set at construction and only read
 * afterwards.
 */
#include "device/git_checkouts.hpp"

#include <algorithm>
#include <array>

#include "checkout/github_address.hpp"
#include "text/integer_text.hpp"
#include "text/unicode_text.hpp"

namespace qv {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Time limits: read commands get 30 s, whether run through `output` or directly; `fetch` gets 120
// s; the ref changes in `apply` get 60 s.
constexpr auto kReadTimeout = 30s;
constexpr auto kFetchTimeout = 120s;
constexpr auto kChangeTimeout = 60s;

// Read-only commands take none of git's optional locks; the ones that change refs switch off
// git's automatic housekeeping instead.
constexpr std::string_view kNoLocks = "--no-optional-locks";
// These "-c" settings go in front of the subcommand, so they hold for that one run only and leave
// git's configuration untouched; `commandName` skips over them.
const std::vector<std::string> kNoHousekeeping{"-c", "gc.auto=0", "-c", "maintenance.auto=false"};

// Marker files and folders of an operation in progress, in a worktree's own git folder.
constexpr std::array<std::string_view, 6> kOperationMarkers{"MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD",
                                                            "BISECT_LOG", "rebase-merge", "rebase-apply"};

// For example, {"fetch", "--quiet", "origin"} becomes "-c gc.auto=0 -c maintenance.auto=false
// fetch --quiet origin", and `commandName` of that line is "fetch".
std::vector<std::string> changingRefs(std::initializer_list<std::string> arguments) {
  std::vector<std::string> line = kNoHousekeeping;
  line.insert(line.end(), arguments);
  return line;
}

std::string trimmed(std::string_view text) { return std::string(text::trimWhitespaceAndNewlines(text)); }

// For example, remote "origin" and branch "main" give "refs/remotes/origin/main".
std::string remoteTrackingRef(std::string_view remote, std::string_view branch) {
  return "refs/remotes/" + std::string(remote) + "/" + std::string(branch);
}

// `left` counts commits only on the left side of a symmetric range, and `right` those only on the
// right. So (0, 3) gives behind, (2, 0) gives ahead and (2, 3) gives diverged.
BranchRelation relation(int left, int right) {
  if (left == 0 && right == 0) return BranchRelation::same;
  if (left == 0) return BranchRelation::behind;
  if (right == 0) return BranchRelation::ahead;
  return BranchRelation::diverged;
}

}  // namespace

const fs::path& GitCheckouts::defaultGitURL() {
  static const fs::path git("/usr/bin/git");
  return git;
}

GitCheckouts::GitCheckouts(std::shared_ptr<CommandRunner> runner, fs::path git, std::string settingsPath)
    : runner_(std::move(runner)), git_(std::move(git)), settingsPath_(std::move(settingsPath)) {}

// GIT_TERMINAL_PROMPT=0 keeps git from waiting for credentials at a terminal. LC_ALL=C keeps its
// messages in English, which `checked` relies on when it looks for "not a git repository".
std::expected<CommandResult, GitError> GitCheckouts::run(const std::vector<std::string>& arguments, const fs::path& folder,
                                                         std::chrono::seconds timeout) const {
  std::error_code error;
  // If the existence test itself fails, `exists` returns false, so that case also gives
  // `notACheckout`.
  if (!fs::exists(folder, error)) return std::unexpected(GitError::notACheckout());
  auto result = runner_->run(git_, arguments, folder, {{"GIT_TERMINAL_PROMPT", "0"}, {"LC_ALL", "C"}}, timeout);
  if (!result) {
    switch (result.error().kind) {
      case CommandError::Case::timedOut: return std::unexpected(GitError::timedOut());
      case CommandError::Case::noWorkFolder: return std::unexpected(GitError::noWorkFolder(result.error().path));
      // `cannotStart` leaves the switch and is reported as `notInstalled`.
      case CommandError::Case::cannotStart: break;
    }
    return std::unexpected(GitError::notInstalled());
  }
  return std::move(*result);
}

// The text is compared in lower case, so a message differing only in capitals still maps to
// `notACheckout`.
std::expected<std::string, GitError> GitCheckouts::checked(const CommandResult& result,
                                                           const std::vector<std::string>& arguments) {
  if (result.status == 0) return result.output;
  std::string message = trimmed(result.errors);
  if (text::lowercased(message).find("not a git repository") != std::string::npos) {
    return std::unexpected(GitError::notACheckout());
  }
  return std::unexpected(GitError::failed(commandName(arguments), std::move(message)));
}

std::expected<std::string, GitError> GitCheckouts::checkedRun(const std::vector<std::string>& arguments,
                                                              const fs::path& folder,
                                                              std::chrono::seconds timeout) const {
  const auto result = run(arguments, folder, timeout);
  if (!result) return std::unexpected(result.error());
  return checked(*result, arguments);
}

std::expected<std::string, GitError> GitCheckouts::output(const std::vector<std::string>& arguments,
                                                          const fs::path& folder) const {
  std::vector<std::string> line{std::string(kNoLocks)};
  line.insert(line.end(), arguments.begin(), arguments.end());
  return checkedRun(line, folder, kReadTimeout);
}

// For example, {"--no-optional-locks", "rev-list", ...} gives "rev-list", and {"-C", "dir",
// "status"} gives "status", because the folder after "-C" is skipped.
std::string GitCheckouts::commandName(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "-c" || arguments[i] == "-C") {
      ++i;
    } else if (!arguments[i].starts_with("-")) {
      return arguments[i];
    }
  }
  return "git";
}

// Each remote's address is read with `run` rather than `output`. A remote with no address, a
// failed run or a time-out then only skips that remote instead of ending the search.
std::expected<std::string, GitError> GitCheckouts::remoteURL(const fs::path& folder,
                                                             const ManagedRepository& repository) const {
  const auto listed = output({"remote"}, folder);
  if (!listed) return std::unexpected(listed.error());
  for (const std::string_view name : text::nonEmptyLines(*listed)) {
    const auto address =
        run({std::string(kNoLocks), "config", "--get", "remote." + std::string(name) + ".url"}, folder, kReadTimeout);
    if (!address || address->status != 0) continue;
    const auto parsed = GitHubAddress::parse(address->output);
    if (parsed && parsed->matches(repository.ownerLogin, repository.name)) return std::string(name);
  }
  return std::unexpected(GitError::noRemote());
}

std::expected<void, GitError> GitCheckouts::fetch(const fs::path& folder, std::string_view remote) const {
  const auto fetched = checkedRun(changingRefs({"fetch", "--quiet", std::string(remote)}), folder, kFetchTimeout);
  if (!fetched) return std::unexpected(fetched.error());
  return {};
}

// "--verify --quiet" makes rev-parse exit non-zero without a message when the revision does not
// resolve. Any non-zero status reads as none, including one from a folder that is no repository;
// only failures to run are passed on.
std::expected<std::optional<std::string>, GitError> GitCheckouts::optionalRevision(const std::string& revision,
                                                                                   const fs::path& folder) const {
  const auto result = run({std::string(kNoLocks), "rev-parse", "--verify", "--quiet", revision}, folder, kReadTimeout);
  if (!result) return std::unexpected(result.error());
  if (result->status != 0) return std::nullopt;
  return trimmed(result->output);
}

// "^{commit}" peels a tag down to its commit, and it fails for a name that leads to no commit.
std::expected<std::optional<std::string>, GitError> GitCheckouts::resolveCommit(std::string_view reference,
                                                                                const fs::path& folder) const {
  return optionalRevision(std::string(reference) + "^{commit}", folder);
}

// For example, "HEAD" gives "HEAD:<settings path>", which names the file's blob at that revision;
// a revision without the file gives none.
std::expected<std::optional<std::string>, GitError> GitCheckouts::settingsObject(std::string_view revision,
                                                                                 const fs::path& folder) const {
  return optionalRevision(std::string(revision) + ":" + settingsPath_, folder);
}

// The answer is read as whitespace-separated integers, and tokens that are not numbers are
// dropped. For example, "2\t3\n" gives (2, 3). Any count other than exactly two numbers fails.
std::expected<std::pair<int, int>, GitError> GitCheckouts::countCommits(std::string_view range,
                                                                        const fs::path& folder) const {
  const auto answer = output({"rev-list", "--left-right", "--count", std::string(range)}, folder);
  if (!answer) return std::unexpected(answer.error());
  std::vector<std::int64_t> numbers;
  std::size_t at = 0;
  while (at < answer->size()) {
    const std::size_t start = answer->find_first_not_of(" \t\n\r\v\f", at);
    if (start == std::string::npos) break;
    const std::size_t end = std::min(answer->find_first_of(" \t\n\r\v\f", start), answer->size());
    if (const auto number = text::signedDecimal(std::string_view(*answer).substr(start, end - start))) {
      numbers.push_back(*number);
    }
    at = end;
  }
  if (numbers.size() != 2) return std::unexpected(GitError::failed("rev-list", "unexpected answer: " + *answer));
  return std::pair{static_cast<int>(numbers[0]), static_cast<int>(numbers[1])};
}

// With -z, every field ends in NUL and an empty field closes an entry. Looping while start <= size
// also reads a last field that has no terminator. For example, "worktree /a\0branch
// refs/heads/main\0\0worktree /b\0bare\0\0" gives {/a, main, true} and {/b, none, false}. Fields
// that come before any "worktree" field are ignored, and a detached entry keeps no branch.
std::vector<GitCheckouts::Worktree> GitCheckouts::parseWorktrees(std::string_view text) {
  std::vector<Worktree> result;
  std::optional<Worktree> open;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view field = text.substr(start, end - start);
    start = end + 1;
    if (field.empty()) {
      if (open) result.push_back(std::move(*open));
      open.reset();
      continue;
    }
    const std::size_t space = field.find(' ');
    const std::string_view key = field.substr(0, space);
    const std::string_view value = space == std::string_view::npos ? std::string_view() : field.substr(space + 1);
    if (key == "worktree") {
      open = Worktree{std::string(value), std::nullopt, true};
    } else if (open && key == "branch") {
      // 11 is the length of "refs/heads/".
      open->branch = std::string(value.starts_with("refs/heads/") ? value.substr(11) : value);
    } else if (open && (key == "bare" || key == "prunable")) {
      open->hasFiles = false;
    }
  }
  if (open) result.push_back(std::move(*open));
  return result;
}

// When `weakly_canonical` fails, the entry keeps the path git gave it.
std::expected<std::vector<GitCheckouts::Worktree>, GitError> GitCheckouts::worktrees(const fs::path& folder) const {
  const auto listing = output({"worktree", "list", "--porcelain", "-z"}, folder);
  if (!listing) return std::unexpected(listing.error());
  std::vector<Worktree> result;
  for (auto& entry : parseWorktrees(*listing)) {
    if (!entry.hasFiles) continue;
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(entry.path, error);
    if (!error) entry.path = resolved.string();
    result.push_back(std::move(entry));
  }
  return result;
}

// git lists the main worktree first. When that entry is bare it has already been dropped, so the
// first linked worktree is returned instead.
std::expected<fs::path, GitError> GitCheckouts::mainFolder(const fs::path& folder) const {
  const auto listed = worktrees(folder);
  if (!listed) return std::unexpected(listed.error());
  if (listed->empty()) return std::unexpected(GitError::notACheckout());
  return fs::path(listed->front().path);
}

// Untracked files are not counted, and any porcelain line means a change. "--absolute-git-dir"
// gives the worktree's own git folder, where the operation markers are kept. A marker whose
// existence test fails is taken as absent.
std::expected<bool, GitError> GitCheckouts::isClean(const fs::path& worktree) const {
  const auto changes = output({"status", "--porcelain=v2", "--untracked-files=no"}, worktree);
  if (!changes) return std::unexpected(changes.error());
  if (!trimmed(*changes).empty()) return false;
  const auto gitFolder = output({"rev-parse", "--absolute-git-dir"}, worktree);
  if (!gitFolder) return std::unexpected(gitFolder.error());
  const fs::path own(trimmed(*gitFolder));
  for (const std::string_view marker : kOperationMarkers) {
    std::error_code error;
    if (fs::exists(own / marker, error)) return false;
  }
  return true;
}

// The remote-tracking ref must resolve, or the result is `noSuchBranch`. A missing local branch
// leaves `missing`. In "refs/heads/b...refs/remotes/r/b" the left count is commits only on the
// local branch and the right count is commits only on the remote's. Worktree folders that no
// longer exist are skipped.
std::expected<CheckoutState, GitError> GitCheckouts::readState(const fs::path& folder, std::string_view remote,
                                                               std::string_view branch) const {
  const std::string tracking = remoteTrackingRef(remote, branch);
  const auto remoteCommit = resolveCommit(tracking, folder);
  if (!remoteCommit) return std::unexpected(remoteCommit.error());
  if (!*remoteCommit) return std::unexpected(GitError::noSuchBranch(std::string(branch)));

  CheckoutState state{std::string(remote), std::string(branch), BranchRelation::missing, {}};
  const std::string local = "refs/heads/" + std::string(branch);
  const auto localCommit = resolveCommit(local, folder);
  if (!localCommit) return std::unexpected(localCommit.error());
  if (*localCommit) {
    const auto counts = countCommits(local + "..." + tracking, folder);
    if (!counts) return std::unexpected(counts.error());
    state.local = relation(counts->first, counts->second);
  }

  const auto listed = worktrees(folder);
  if (!listed) return std::unexpected(listed.error());
  for (const auto& entry : *listed) {
    const fs::path path(entry.path);
    std::error_code error;
    if (!fs::exists(path, error)) continue;
    const auto clean = isClean(path);
    if (!clean) return std::unexpected(clean.error());
    const auto counts = countCommits("HEAD..." + tracking, path);
    if (!counts) return std::unexpected(counts.error());
    const auto here = settingsObject("HEAD", path);
    if (!here) return std::unexpected(here.error());
    const auto there = settingsObject(tracking, path);
    if (!there) return std::unexpected(there.error());
    // `counts->second` is the number of the remote's commits that this worktree's HEAD lacks. The
    // settings count as changed whenever the two object ids differ, including when the file exists
    // at only one of the two revisions.
    state.worktrees.push_back({entry.path, entry.branch, *clean, counts->second, *here != *there});
  }
  return state;
}

// A fast-forward runs in the worktree the plan names, while a branch move runs in `folder`. For
// any other update, `done` keeps its default empty string, so nothing runs and the call succeeds.
std::expected<void, GitError> GitCheckouts::apply(const CheckoutPlan::Update& update, std::string_view remote,
                                                  std::string_view branch, const fs::path& folder) const {
  const std::string tracking = remoteTrackingRef(remote, branch);
  std::expected<std::string, GitError> done;
  if (const auto* fastForward = std::get_if<CheckoutPlan::FastForward>(&update)) {
    done = checkedRun(changingRefs({"merge", "--ff-only", "--quiet", tracking}), fastForward->in, kChangeTimeout);
  } else if (std::holds_alternative<CheckoutPlan::MoveBranch>(update)) {
    done = checkedRun(changingRefs({"fetch", "--quiet", ".", tracking + ":refs/heads/" + std::string(branch)}), folder,
                      kChangeTimeout);
  }
  if (!done) return std::unexpected(done.error());
  return {};
}

// The fetch must come before `readState`, so the tracking ref it compares against is the remote's
// current one.
std::expected<CheckoutPlan, GitError> GitCheckouts::checkoutState(const fs::path& folder,
                                                                  const ManagedRepository& repository) const {
  const auto remote = remoteURL(folder, repository);
  if (!remote) return std::unexpected(remote.error());
  if (auto fetched = fetch(folder, *remote); !fetched) return std::unexpected(fetched.error());
  const auto state = readState(folder, *remote, repository.defaultBranch);
  if (!state) return std::unexpected(state.error());
  CheckoutPlan plan = state->plan();
  if (auto applied = apply(plan.update, *remote, state->defaultBranch, folder); !applied) {
    return std::unexpected(applied.error());
  }
  return plan;
}

}  // namespace qv
