// Real git in temporary folders: a bare "remote" that checkouts reach through
// url.<path>.insteadOf their GitHub address, so `config --get` still shows the GitHub address.
// HOME and the global git configuration point at empty ones, keeping the machine's own git
// settings out.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "device/git_checkouts.hpp"
#include "platform/process_runner.hpp"
#include "support/git_sandbox.hpp"

using namespace qv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Passes every call on to a real runner and keeps what was asked.
class RecordingRunner final : public CommandRunner {
 public:
  // One recorded invocation, holding everything passed to the runner except the stop token; the
  // defaulted equality lets a test compare a whole expected sequence with one EXPECT_EQ,
  // environment and timeout included.
  struct Call {
    fs::path executable;
    std::vector<std::string> arguments;
    std::optional<fs::path> folder;
    std::map<std::string, std::string> environment;
    std::chrono::nanoseconds timeout;
    friend bool operator==(const Call&, const Call&) = default;
  };

  // Records the call before forwarding it, so the record exists even when the real run fails,
  // times out or is stopped. The stop token is handed on unchanged.
  std::expected<CommandResult, CommandError> run(const fs::path& executable, const std::vector<std::string>& arguments,
                                                 const std::optional<fs::path>& folder,
                                                 const std::map<std::string, std::string>& environment,
                                                 std::chrono::nanoseconds timeout, std::stop_token stop) override {
    {
      // The guard's scope closes before the real run starts, so a slow git command does not hold
      // the mutex while other callers wait to record.
      std::lock_guard guard(lock);
      calls.push_back({executable, arguments, folder, environment, timeout});
    }
    return real.run(executable, arguments, folder, environment, timeout, stop);
  }

  std::mutex lock;
  // Appended under the lock. The tests read and clear it only between calls to GitCheckouts,
  // without taking the lock.
  std::vector<Call> calls;
  ProcessRunner real;
};

// The defaults name acme/shop on main, which is the address that clone() gives origin by default.
ManagedRepository repository(std::string owner = "acme", std::string name = "shop", std::string branch = "main") {
  ManagedRepository result;
  result.ownerLogin = std::move(owner);
  result.name = std::move(name);
  result.defaultBranch = std::move(branch);
  return result;
}

}  // namespace

namespace qv {
// Lets gtest print a Worktree in failure messages. A worktree without a branch shows as
// "<detached>".
void PrintTo(const GitCheckouts::Worktree& worktree, std::ostream* out) {
  *out << "{" << worktree.path << ", " << worktree.branch.value_or("<detached>") << ", " << worktree.hasFiles << "}";
}
}  // namespace qv

namespace {

// Single quotes keep a sandbox path with spaces as one shell word in the scripts built below.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Each test gets its own sandbox with a bare remote holding three commits on main, plus a fresh
// recording runner shared with the GitCheckouts under test.
class GitCheckoutsTest : public ::testing::Test {
 protected:
  GitCheckoutsTest() {
    // The remote's main: README; then .claude/settings.json added; then README changed.
    sh(root(), "git init -q --bare -b main remote.git && git clone -q remote.git seed 2>/dev/null && cd seed && "
               "echo one > README && git add README && git commit -qm one && "
               "mkdir .claude && echo '{}' > .claude/settings.json && git add .claude && git commit -qm two && "
               "echo three >> README && git commit -qam three && git push -q origin main");
    // The tip after the third commit. Tests compare a checkout's HEAD with it to tell whether an
    // update was carried out.
    remoteHead = sh(root() / "seed", "git rev-parse HEAD");
  }

  const fs::path& root() const { return sandbox.root(); }

  // A clone of the remote whose remote `origin` has the given address, which git reaches as
  // the bare remote.
  fs::path clone(const std::string& name, const std::string& address = "https://github.com/acme/shop") {
    // set-url makes `config --get` report the given address, and insteadOf makes git actually
    // fetch from the bare remote when it meets that address.
    sh(root(), "git clone -q remote.git " + name + " && cd " + name + " && git remote set-url origin " + address +
                   " && git config url." + quoted(root() / "remote.git") + ".insteadOf " + address);
    return root() / name;
  }

  std::string sh(const fs::path& in, const std::string& script) { return sandbox.sh(in, script); }

  test::GitSandbox sandbox;
  // Declared before `checkouts` so it is built first; the test and GitCheckouts share this one
  // runner, so every git command GitCheckouts runs lands in `calls`.
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
  GitCheckouts checkouts{runner};
  std::string remoteHead;
};

}  // namespace

TEST_F(GitCheckoutsTest, RemoteLeadingToTheRepository) {
  const fs::path two = clone("two", "https://github.com/other/tool");
  sh(two, "git remote add upstream git@github.com:ACME/Shop.git");
  EXPECT_EQ(checkouts.remoteURL(two, repository()), "upstream");
  EXPECT_EQ(checkouts.remoteURL(two, repository("Other", "TOOL")), "origin");

  const fs::path elsewhere = clone("elsewhere", "ssh://git@git.example.com/acme/shop");
  // Neither remote leads to acme/shop: origin is on another host and `broken` has no address at
  // all. Together they give noRemote rather than a failure.
  sh(elsewhere, "git remote add broken x && git config --unset remote.broken.url");  // no address to read
  EXPECT_EQ(checkouts.remoteURL(elsewhere, repository()), std::unexpected(GitError::noRemote()));

  sh(root(), "git init -q lonely");
  // A repository with no remotes at all gives the same noRemote.
  EXPECT_EQ(checkouts.remoteURL(root() / "lonely", repository()), std::unexpected(GitError::noRemote()));
}

// A folder that exists is put to git, which decides. A folder that does not exist is refused
// before any command runs, so `calls` stays empty.
TEST_F(GitCheckoutsTest, FoldersThatAreNoCheckoutAndGitThatIsMissing) {
  fs::create_directory(root() / "plain");
  EXPECT_EQ(checkouts.checkoutState(root() / "plain", repository()), std::unexpected(GitError::notACheckout()));
  ASSERT_FALSE(runner->calls.empty());  // git said so

  runner->calls.clear();
  EXPECT_EQ(checkouts.checkoutState(root() / "nowhere", repository()), std::unexpected(GitError::notACheckout()));
  EXPECT_EQ(checkouts.mainFolder(root() / "nowhere"), std::unexpected(GitError::notACheckout()));
  EXPECT_TRUE(runner->calls.empty());

  // A git executable path that does not exist turns into notInstalled instead of a generic
  // failure.
  const GitCheckouts missingGit(runner, "/nonexistent/git");
  EXPECT_EQ(missingGit.checkoutState(clone("c"), repository()), std::unexpected(GitError::notInstalled()));

  // With git there but no folder of the person's alone for a run's work, that is what is said.
  const fs::path open = root() / "open";
  fs::create_directory(open);
  // The folder is open to everyone. With TMPDIR and the cache home both pointing into it,
  // checkoutState refuses and names this folder in noWorkFolder.
  fs::permissions(open, fs::perms::all);
  test::ScopedEnvironment shared;
  shared.set("TMPDIR", open.string());
  shared.set("XDG_CACHE_HOME", (open / "cache").string());
  EXPECT_EQ(checkouts.checkoutState(root() / "c", repository()), std::unexpected(GitError::noWorkFolder(open.string())));
}

// The checkout starts two commits behind. It is reached through a symlink, and the whole expected
// sequence ends in a fast-forward merge.
TEST_F(GitCheckoutsTest, CheckoutStateRunsExactlyTheseCommands) {
  const fs::path checkout = clone("c");
  // Leaves main two commits behind origin/main.
  sh(checkout, "git reset -q --hard HEAD~2");
  fs::create_directory_symlink(checkout, root() / "link");
  runner->calls.clear();

  EXPECT_EQ(checkouts.checkoutState(root() / "link", repository()),
            (CheckoutPlan{CheckoutPlan::FastForward{checkout.string()}, {}}));
  EXPECT_EQ(sh(checkout, "git rev-parse HEAD"), remoteHead);

  // No terminal prompts, so git never waits for credentials, and the C locale for git's messages.
  const std::map<std::string, std::string> environment{{"GIT_TERMINAL_PROMPT", "0"}, {"LC_ALL", "C"}};
  // The expected timeouts: 120 s for fetch, 60 s for merge, 30 s for every read-only command.
  const auto call = [&](std::vector<std::string> arguments, const fs::path& in, std::chrono::seconds timeout) {
    return RecordingRunner::Call{"/usr/bin/git", std::move(arguments), in, environment, timeout};
  };
  const fs::path link = root() / "link";
  const std::string tracking = "refs/remotes/origin/main";
  // The commands up to the worktree listing run in the path exactly as given, the link. The ones
  // after it run in the worktree path taken from the listing, which is the resolved checkout.
  // Writing commands carry gc.auto=0 and maintenance.auto=false instead of --no-optional-locks.
  const std::vector<RecordingRunner::Call> expected{
      call({"--no-optional-locks", "remote"}, link, 30s),
      call({"--no-optional-locks", "config", "--get", "remote.origin.url"}, link, 30s),
      call({"-c", "gc.auto=0", "-c", "maintenance.auto=false", "fetch", "--quiet", "origin"}, link, 120s),
      call({"--no-optional-locks", "rev-parse", "--verify", "--quiet", tracking + "^{commit}"}, link, 30s),
      call({"--no-optional-locks", "rev-parse", "--verify", "--quiet", "refs/heads/main^{commit}"}, link, 30s),
      call({"--no-optional-locks", "rev-list", "--left-right", "--count", "refs/heads/main..." + tracking}, link, 30s),
      call({"--no-optional-locks", "worktree", "list", "--porcelain", "-z"}, link, 30s),
      call({"--no-optional-locks", "status", "--porcelain=v2", "--untracked-files=no"}, checkout, 30s),
      call({"--no-optional-locks", "rev-parse", "--absolute-git-dir"}, checkout, 30s),
      call({"--no-optional-locks", "rev-list", "--left-right", "--count", "HEAD..." + tracking}, checkout, 30s),
      call({"--no-optional-locks", "rev-parse", "--verify", "--quiet", "HEAD:.claude/settings.json"}, checkout, 30s),
      call({"--no-optional-locks", "rev-parse", "--verify", "--quiet", tracking + ":.claude/settings.json"}, checkout, 30s),
      call({"-c", "gc.auto=0", "-c", "maintenance.auto=false", "merge", "--ff-only", "--quiet", tracking}, checkout, 60s),
  };
  // Compares order, arguments, folders, environment and timeouts all at once.
  EXPECT_EQ(runner->calls, expected);
}

// Each case starts from a fresh clone of the remote's three commits; settings.json came with
// the second one.
TEST_F(GitCheckoutsTest, PlansAndCarriesOutTheUpdate) {
  using Reason = CheckoutPlan::Reason;
  // One scenario: the shell setup run in a fresh clone, whether HEAD should end at the remote's
  // tip, the expected update, and the expected behind entries.
  struct Case {
    std::string name;
    std::string setup;
    bool movesHead;
    CheckoutPlan::Update update;
    std::vector<CheckoutPlan::Behind> behind;  // paths relative to the clone
  };
  // Puts the clone back at the first commit, before settings.json existed, so it is 2 behind and
  // its settings differ from the remote's.
  const std::string behind2 = "git reset -q --hard HEAD~2";
  // Untracked files do not block a fast-forward. Staged or unstaged edits, a MERGE_HEAD or a
  // rebase-apply folder all give hasChanges. "diverged" resets one commit, where settings.json
  // already exists, so the entry reads 1 behind with settings the same. "no branch" deletes main,
  // so the worktree on topic is reported.
  const std::vector<Case> cases{
      {"clean", behind2, true, CheckoutPlan::FastForward{}, {}},
      {"untracked", behind2 + " && touch new", true, CheckoutPlan::FastForward{}, {}},
      {"staged", behind2 + " && echo x >> README && git add README", false, CheckoutPlan::None{Reason::hasChanges},
       {{"", "main", 2, true}}},
      {"unstaged", behind2 + " && echo x >> README", false, CheckoutPlan::None{Reason::hasChanges}, {{"", "main", 2, true}}},
      {"merging", behind2 + " && touch .git/MERGE_HEAD", false, CheckoutPlan::None{Reason::hasChanges},
       {{"", "main", 2, true}}},
      {"rebasing", behind2 + " && mkdir .git/rebase-apply", false, CheckoutPlan::None{Reason::hasChanges},
       {{"", "main", 2, true}}},
      {"same", "true", false, CheckoutPlan::None{Reason::upToDate}, {}},
      {"ahead", "git commit -q --allow-empty -m local", false, CheckoutPlan::None{Reason::ahead}, {}},
      {"diverged", "git reset -q --hard HEAD~1 && git commit -q --allow-empty -m local", false,
       CheckoutPlan::None{Reason::diverged}, {{"", "main", 1, false}}},
      {"no branch", "git checkout -q -b topic HEAD~2 && git branch -q -D main", false, CheckoutPlan::None{Reason::noBranch},
       {{"", "topic", 2, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The element's index gives each case its own folder, case-0 through case-9.
    const fs::path checkout = clone("case-" + std::to_string(&c - cases.data()));
    sh(checkout, c.setup);
    const std::string headBefore = sh(checkout, "git rev-parse HEAD");

    CheckoutPlan expected{c.update, c.behind};
    // The expected paths depend on the clone's folder, so they are filled in only after it exists.
    if (auto* fastForward = std::get_if<CheckoutPlan::FastForward>(&expected.update)) fastForward->in = checkout.string();
    for (auto& entry : expected.behind) entry.path = checkout.string();
    EXPECT_EQ(checkouts.checkoutState(checkout, repository()), expected);
    // HEAD moves only in the fast-forward cases. Every other plan leaves the checkout where the
    // setup put it.
    EXPECT_EQ(sh(checkout, "git rev-parse HEAD"), c.movesHead ? remoteHead : headBefore);
  }
}

// main is checked out in no worktree: the checkout is on feature and the other worktree is
// detached. So the plan moves the branch ref instead of merging. The "gone" worktree, whose folder
// was deleted, is missing from the behind list.
TEST_F(GitCheckoutsTest, MovesABranchNoWorktreeHasCheckedOut) {
  const fs::path checkout = clone("c");
  sh(checkout, "git reset -q --hard HEAD~2 && git checkout -q -b feature && "
               "git worktree add -q --detach ../detached HEAD && "
               "git worktree add -q -b gone ../gone HEAD && rm -rf ../gone");
  const std::string featureHead = sh(checkout, "git rev-parse HEAD");

  const auto plan = checkouts.checkoutState(checkout, repository());
  EXPECT_EQ(plan, (CheckoutPlan{CheckoutPlan::MoveBranch{},
                                {{checkout.string(), "feature", 2, true}, {(root() / "detached").string(), std::nullopt, 2, true}}}));
  ASSERT_FALSE(runner->calls.empty());
  // Fetching from "." into refs/heads/main updates the branch ref without touching any working
  // tree.
  EXPECT_EQ(runner->calls.back().arguments,
            (std::vector<std::string>{"-c", "gc.auto=0", "-c", "maintenance.auto=false", "fetch", "--quiet", ".",
                                      "refs/remotes/origin/main:refs/heads/main"}));
  EXPECT_EQ(sh(checkout, "git rev-parse refs/heads/main"), remoteHead);
  EXPECT_EQ(sh(checkout, "git rev-parse HEAD"), featureHead);
  EXPECT_EQ(sh(checkout, "git status --porcelain"), "");
  // The working tree stays at the first commit, so the settings folder added later is still
  // absent.
  EXPECT_FALSE(fs::exists(checkout / ".claude"));

  // A settings file in neither HEAD nor the remote's branch does not differ.
  const GitCheckouts otherFile(runner, GitCheckouts::defaultGitURL(), ".claude/none.json");
  const auto state = otherFile.readState(checkout, "origin", "main");
  ASSERT_TRUE(state.has_value());
  // main was already moved by checkoutState above, so it now matches origin/main.
  EXPECT_EQ(state->local, BranchRelation::same);
  ASSERT_EQ(state->worktrees.size(), 2u);
  EXPECT_FALSE(state->worktrees[0].settingsDiffer);
  EXPECT_FALSE(state->worktrees[1].settingsDiffer);
}

// A default branch missing from the remote gives noSuchBranch naming it.
TEST_F(GitCheckoutsTest, FailuresOfTheRemoteAndItsBranch) {
  const fs::path checkout = clone("c");
  EXPECT_EQ(checkouts.checkoutState(checkout, repository("acme", "shop", "trunk")),
            std::unexpected(GitError::noSuchBranch("trunk")));

  // Points the GitHub address at a bare remote that does not exist, so the fetch itself fails.
  sh(checkout, "git config --remove-section url." + quoted(root() / "remote.git") + " && git config url." +
                   quoted(root() / "gone.git") + ".insteadOf https://github.com/acme/shop");
  const auto fetched = checkouts.checkoutState(checkout, repository());
  ASSERT_FALSE(fetched.has_value());
  EXPECT_EQ(fetched.error().kind, GitError::Case::failed);
  EXPECT_EQ(fetched.error().command, "fetch");
  // The error keeps git's own stderr, starting with "fatal: " and with the trailing newline
  // trimmed.
  EXPECT_TRUE(fetched.error().message.starts_with("fatal: ")) << fetched.error().message;
  EXPECT_FALSE(fetched.error().message.ends_with("\n"));
}

// The listing runs bare.git, gone, linked. mainFolder skips the bare entry and gone, whose folder
// no longer exists, and returns linked. Called from a subfolder, it still returns the worktree
// root.
TEST_F(GitCheckoutsTest, MainFolderOfABareRepositoryIsItsFirstLinkedWorktree) {
  sh(root(), "git clone -q --bare remote.git bare.git && cd bare.git && git worktree add -q ../linked main && "
             "git worktree add -q -b gone ../gone main && rm -rf ../gone");
  EXPECT_EQ(checkouts.mainFolder(root() / "bare.git"), root() / "linked");
  EXPECT_EQ(checkouts.mainFolder(root() / "linked" / ".claude"), root() / "linked");

  const auto listing = checkouts.output({"worktree", "list", "--porcelain", "-z"}, root() / "bare.git");
  ASSERT_TRUE(listing.has_value());
  // hasFiles is false for the bare repository and for the worktree whose folder was deleted.
  EXPECT_EQ(GitCheckouts::parseWorktrees(*listing),
            (std::vector<GitCheckouts::Worktree>{{(root() / "bare.git").string(), std::nullopt, false},
                                                 {(root() / "gone").string(), "gone", false},
                                                 {(root() / "linked").string(), "main", true}}));
}

// Records end in two NULs and fields in one. "refs/heads/" is stripped from branch names, while
// other refs are kept whole. Bare and prunable records get hasFiles false, and "locked" leaves it
// true. A record without a "worktree" field is dropped. The last record is read even without its
// closing NULs.
TEST(GitCheckouts, ParseWorktrees) {
  using W = GitCheckouts::Worktree;
  using namespace std::string_literals;
  const std::string text = "worktree /r\0bare\0\0"
                           "worktree /a\0HEAD 1234\0branch refs/heads/feature/x\0\0"
                           "worktree /b\0HEAD 1234\0detached\0locked\0\0"
                           "branch refs/heads/stray\0\0"
                           "worktree /c\0branch refs/tags/v1\0prunable gitdir file points to non-existent location\0\0"
                           "worktree /with space\0branch refs/heads/main"s;
  EXPECT_EQ(GitCheckouts::parseWorktrees(text), (std::vector<W>{{"/r", std::nullopt, false},
                                                                {"/a", "feature/x", true},
                                                                {"/b", std::nullopt, true},
                                                                {"/c", "refs/tags/v1", false},
                                                                {"/with space", "main", true}}));
  EXPECT_TRUE(GitCheckouts::parseWorktrees("").empty());
}

// commandName skips leading options, along with the value that follows -c or -C, and returns the
// first word left. It returns "git" when nothing is left, as with a lone "-c", only options, or no
// arguments.
TEST(GitCheckouts, CommandName) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-c", "gc.auto=0", "-c", "maintenance.auto=false", "merge", "--ff-only"}, "merge"},
      {{"--no-optional-locks", "rev-list", "--count"}, "rev-list"},
      {{"-C", "/somewhere", "status"}, "status"},
      {{"-c"}, "git"},
      {{"--version"}, "git"},
      {{}, "git"},
  };
  for (const auto& [arguments, name] : cases) EXPECT_EQ(GitCheckouts::commandName(arguments), name);
}
