/*
 * Tests GitHubClient's write calls and RepositoryFileSync, which picks among them, against
 * FakeGitHub's scripted answers and request log. A commit of many files takes four requests: read
 * the parent commit for its tree, post a tree on that base, post a commit on the new tree, then
 * move the branch. The sync either commits straight to the default branch or takes a pull request
 * road. That road deletes and recreates a work branch, commits there, opens a pull request and,
 * when built with true, squash-merges it and deletes the branch.
 */
#include <gtest/gtest.h>

#include "support/github_fake.hpp"
#include "github/repository_file_sync.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The target repository; main is its default branch and the base of every pull request here.
const GitHubRepository writeShop{1, "shop", "acme/shop", {"acme"}, false, "main", false, std::nullopt};
using Sync = RepositoryFileSync;
// The title names the commit, the pull request and its merge; the body fills the pull request's
// description.
const Sync::Message message{"Update Claude settings", "Written by the app."};

GitHubError writeErrorOf(const GitHubFailure& failure) { return std::get<GitHubError>(failure); }

// A 200 answer with the body as given.
FakeAnswer ok(std::string body) { return {200, std::move(body)}; }
// A 201 answer carrying a new object's sha, as tree, commit and reference creation return.
FakeAnswer created(std::string sha) { return {201, R"({"sha":")" + sha + R"(","url":"u"})"}; }
// A refusal whose message becomes the payload of the GitHubError it maps to.
FakeAnswer refused(int status, std::string message) { return {status, R"({"message":")" + message + R"("})"}; }
// The answer to reading commit p1; its tree t0 becomes the new tree's base.
const FakeAnswer commitOfP1 = ok(R"({"sha":"p1","tree":{"sha":"t0"},"parents":[]})");
const FakeAnswer refMoved = ok(R"({"ref":"refs/heads/main","object":{"sha":"c1"}})");
const FakeAnswer noContent = {204, ""};
// The answer to opening pull request 12; its head sha h12 is sent back to guard the merge.
const FakeAnswer pullRequest12 = {201, R"({"number":12,"html_url":"https://github.com/acme/shop/pull/12",)"
                                       R"("head":{"sha":"h12","ref":"quorvalent/claude-settings"},"state":"open"})"};
// The answer to a squash merge; sq1 becomes the merged outcome's sha.
const FakeAnswer squashed = ok(R"({"sha":"sq1","merged":true,"message":"Pull Request successfully merged"})");

// The four answers of a commit that goes through, its new commit "c1".
std::vector<FakeAnswer> commitGoesThrough() { return {commitOfP1, created("t1"), created("c1"), refMoved}; }

// Concatenates answer groups so a test can script a whole road in request order.
std::vector<FakeAnswer> joined(std::initializer_list<std::vector<FakeAnswer>> parts) {
  std::vector<FakeAnswer> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The first change carries content and true, which gives an executable entry; the second removes a
// file.
const std::vector<GitHubFileChange> changes = {{".claude/hooks/a.sh", "x", true}, GitHubFileChange::removal(".claude/old.md")};

}  // namespace

TEST(GitHubWrites, CommitFilesBuildsTreeCommitAndMovesTheBranch) {
  FakeGitHub github;
  github.script(commitGoesThrough());
  // The result is the sha of the commit the branch now points to.
  EXPECT_EQ(github.client().commitFiles(changes, "main", "p1", "m", writeShop, "t"), "c1");

  const auto log = github.log();
  ASSERT_EQ(github.lines(), (std::vector<std::string>{"GET /repos/acme/shop/git/commits/p1",
                                                      "POST /repos/acme/shop/git/trees",
                                                      "POST /repos/acme/shop/git/commits",
                                                      "PATCH /repos/acme/shop/git/refs/heads/main"}));
  // The true flag gives mode 100755, the removal becomes a null sha on mode 100644, and base_tree
  // is the parent's tree t0.
  EXPECT_EQ(log[1].json(), *JSONValue::parse(
                               R"({"base_tree":"t0","tree":[)"
                               R"({"path":".claude/hooks/a.sh","mode":"100755","type":"blob","content":"x"},)"
                               R"({"path":".claude/old.md","mode":"100644","type":"blob","sha":null}]})"));
  // The commit takes the tree t1 from the tree answer and the given parent.
  EXPECT_EQ(log[2].json(), *JSONValue::parse(R"({"message":"m","tree":"t1","parents":["p1"]})"));
  // The branch is moved without force.
  EXPECT_EQ(log[3].json(), *JSONValue::parse(R"({"sha":"c1","force":false})"));
}

TEST(GitHubWrites, ARefusedBranchMoveIsAConflictOrAProtectedBranch) {
  // A 422 on the branch move is sorted by its message. Fast-forward wording in either case is a
  // conflict, protected-branch wording is protectedBranch, and anything else is invalid.
  const std::vector<std::pair<FakeAnswer, GitHubError>> cases = {
      {refused(422, "Update is not a fast forward"), GitHubError::conflict("Update is not a fast forward")},
      {refused(422, "Update is not a Fast Forward"), GitHubError::conflict("Update is not a Fast Forward")},
      {refused(422, "Cannot update this protected branch"),
       GitHubError::protectedBranch("Cannot update this protected branch")},
      {refused(422, "Object does not exist"), GitHubError::invalid("Object does not exist")},
  };
  for (const auto& [answer, expected] : cases) {
    FakeGitHub github;
    // Each case refuses only the fourth request, the branch move.
    github.script({commitOfP1, created("t1"), created("c1"), answer});
    const auto result = github.client().commitFiles(changes, "main", "p1", "m", writeShop, "t");
    ASSERT_FALSE(result);
    EXPECT_EQ(writeErrorOf(result.error()), expected);
  }
  FakeGitHub missingTree;
  // A refused tree ends the call before any commit is made.
  missingTree.script({commitOfP1, refused(422, "BadObjectState")});
  EXPECT_EQ(writeErrorOf(missingTree.client().commitFiles(changes, "main", "p1", "m", writeShop, "t").error()),
            GitHubError::invalid("BadObjectState"));
  EXPECT_EQ(missingTree.log().size(), 2U);
}

TEST(GitHubWrites, WriteFileSendsBase64AndTheExistingBlob) {
  FakeGitHub github;
  const FakeAnswer written = ok(R"({"content":{"sha":"b2"},"commit":{"sha":"c3"}})");
  github.script({written, written});
  const GitHubClient client = github.client();
  EXPECT_EQ(client.writeFile("hello", ".claude/settings.json", writeShop, "main", "m", std::nullopt, "t"),
            (GitHubCommit{"c3", "b2"}));
  // Replacing a file sends the existing file's blob sha, and an empty text sends empty content.
  EXPECT_EQ(client.writeFile("", "docs/a b", writeShop, "quorvalent/ci", "m", GitHubFile{"docs/a b", "old", "b1"}, "t"),
            (GitHubCommit{"c3", "b2"}));
  const auto log = github.log();
  EXPECT_EQ(log[0].line(), "PUT /repos/acme/shop/contents/.claude/settings.json");
  // The text goes base64-encoded, and no sha is sent when there is no existing file.
  EXPECT_EQ(log[0].json(), *JSONValue::parse(R"({"message":"m","content":"aGVsbG8=","branch":"main"})"));
  EXPECT_EQ(log[1].line(), "PUT /repos/acme/shop/contents/docs/a%20b");
  EXPECT_EQ(log[1].json(), *JSONValue::parse(R"({"message":"m","content":"","branch":"quorvalent/ci","sha":"b1"})"));
}

TEST(GitHubWrites, BranchesAndPullRequests) {
  FakeGitHub github;
  // Answers for create, delete, open and merge, then a second create refused because the branch
  // exists.
  github.script({created("x"), noContent, pullRequest12, squashed, refused(422, "Reference already exists")});
  const GitHubClient client = github.client();
  ASSERT_TRUE(client.createBranch("quorvalent/ci", "p1", writeShop, "t"));
  ASSERT_TRUE(client.deleteBranch("quorvalent/ci", writeShop, "t"));
  const auto pullRequest = client.createPullRequest("T", "B", "quorvalent/ci", "main", writeShop, "t");
  ASSERT_TRUE(pullRequest);
  // The merge returns the sha from the merge answer.
  EXPECT_EQ(client.mergePullRequest(*pullRequest, "T", writeShop, "t"), "sq1");
  EXPECT_EQ(writeErrorOf(client.createBranch("quorvalent/ci", "p1", writeShop, "t").error()),
            GitHubError::invalid("Reference already exists"));

  const auto log = github.log();
  EXPECT_EQ(log[0].line(), "POST /repos/acme/shop/git/refs");
  // The branch name gets the refs/heads/ prefix when the branch is created.
  EXPECT_EQ(log[0].json(), *JSONValue::parse(R"({"ref":"refs/heads/quorvalent/ci","sha":"p1"})"));
  EXPECT_EQ(log[1].line(), "DELETE /repos/acme/shop/git/refs/heads/quorvalent/ci");
  // A deletion sends no body, and its 204 counts as success.
  EXPECT_EQ(log[1].body, "");
  EXPECT_EQ(log[2].json(), *JSONValue::parse(R"({"title":"T","body":"B","head":"quorvalent/ci","base":"main"})"));
  EXPECT_EQ(log[3].line(), "PUT /repos/acme/shop/pulls/12/merge");
  // The merge is a squash, guarded by the head sha from the pull request answer.
  EXPECT_EQ(log[3].json(), *JSONValue::parse(R"({"commit_title":"T","sha":"h12","merge_method":"squash"})"));
}

TEST(RepositoryFileSync, AutoTakesThePullRequestRoadWhenTheBranchIsProtected) {
  FakeGitHub github;
  // First the direct commit, whose move of main is refused with 405. Then the work branch
  // deletion, whose 404 is tolerated, and its creation. Last come the commit onto the work branch,
  // the pull request, the merge and the final deletion.
  github.script(joined({{commitOfP1, created("t1"), created("c1"), refused(405, "Protected")},
                        {refused(404, "Reference does not exist"), created("x")},
                        commitGoesThrough(),
                        {pullRequest12, squashed, noContent}}));
  // true makes the pull request road end in a squash merge and a branch deletion.
  const Sync sync(github.client(), std::string(Sync::settingsBranch), true);
  EXPECT_EQ(sync.writeChanges(changes, "p1", writeShop, SyncStrategy::auto_, message, "t"),
            Sync::Outcome(Sync::merged{"sq1", 12}));

  EXPECT_EQ(github.lines(), (std::vector<std::string>{
                                "GET /repos/acme/shop/git/commits/p1",
                                "POST /repos/acme/shop/git/trees",
                                "POST /repos/acme/shop/git/commits",
                                "PATCH /repos/acme/shop/git/refs/heads/main",
                                "DELETE /repos/acme/shop/git/refs/heads/quorvalent/claude-settings",
                                "POST /repos/acme/shop/git/refs",
                                "GET /repos/acme/shop/git/commits/p1",
                                "POST /repos/acme/shop/git/trees",
                                "POST /repos/acme/shop/git/commits",
                                "PATCH /repos/acme/shop/git/refs/heads/quorvalent/claude-settings",
                                "POST /repos/acme/shop/pulls",
                                "PUT /repos/acme/shop/pulls/12/merge",
                                "DELETE /repos/acme/shop/git/refs/heads/quorvalent/claude-settings",
                            }));
  const auto log = github.log();
  // The work branch starts at the parent p1 given to writeChanges.
  EXPECT_EQ(log[5].json(), *JSONValue::parse(R"({"ref":"refs/heads/quorvalent/claude-settings","sha":"p1"})"));
  EXPECT_EQ(log[8].json(), *JSONValue::parse(R"({"message":"Update Claude settings","tree":"t1","parents":["p1"]})"));
  // The pull request goes from the work branch into the default branch, titled and described by
  // message.
  EXPECT_EQ(log[10].json(), *JSONValue::parse(R"({"title":"Update Claude settings","body":"Written by the app.",)"
                                              R"("head":"quorvalent/claude-settings","base":"main"})"));
  EXPECT_EQ(log[11].json(), *JSONValue::parse(
                                R"({"commit_title":"Update Claude settings","sha":"h12","merge_method":"squash"})"));
}

TEST(RepositoryFileSync, DirectAndAutoPassOtherRefusalsOn) {
  struct Case {
    SyncStrategy strategy;
    FakeAnswer refusal;
    GitHubError expected;
  };
  // direct passes on a protected refusal. auto returns a conflict or a 403 as they come instead of
  // falling back.
  const std::vector<Case> cases = {
      {SyncStrategy::direct, refused(405, "Protected"), GitHubError::protectedBranch("Protected")},
      {SyncStrategy::auto_, refused(422, "Update is not a fast forward"),
       GitHubError::conflict("Update is not a fast forward")},
      {SyncStrategy::auto_, refused(403, "No"), GitHubError::forbidden("No")},
  };
  for (const auto& c : cases) {
    FakeGitHub github;
    github.script({commitOfP1, created("t1"), created("c1"), c.refusal});
    const Sync sync(github.client(), std::string(Sync::settingsBranch), true);
    const auto result = sync.writeChanges(changes, "p1", writeShop, c.strategy, message, "t");
    ASSERT_FALSE(result);
    EXPECT_EQ(writeErrorOf(result.error()), c.expected);
    // Four requests show that no fallback was tried after the refusal.
    EXPECT_EQ(github.log().size(), 4U);
  }

  FakeGitHub direct;
  direct.script(commitGoesThrough());
  // With false, the direct strategy still commits and returns the new commit sha.
  const Sync sync(direct.client(), std::string(Sync::ciBranch), false);
  EXPECT_EQ(sync.writeChanges(changes, "p1", writeShop, SyncStrategy::direct, message, "t"),
            Sync::Outcome(Sync::committed{"c1"}));
}

TEST(RepositoryFileSync, NothingToWriteSendsNothing) {
  FakeGitHub github;
  const Sync sync(github.client(), std::string(Sync::settingsBranch), true);
  for (SyncStrategy strategy : allSyncStrategies) {
    EXPECT_EQ(sync.writeChanges({}, "p1", writeShop, strategy, message, "t"), Sync::Outcome(Sync::unchanged{}));
    // writeFile compares the text with the existing file's text and writes nothing when they
    // match.
    EXPECT_EQ(sync.writeFile("same", "a.md", writeShop, strategy, GitHubFile{"a.md", "same", "b1"}, message, "t"),
              Sync::Outcome(Sync::unchanged{}));
  }
  // Across every strategy, no request was sent.
  EXPECT_TRUE(github.log().empty());
}

TEST(RepositoryFileSync, WriteFileStartsItsBranchAtTheDefaultBranchHead) {
  const FakeAnswer written = ok(R"({"content":{"sha":"b2"},"commit":{"sha":"c3"}})");
  FakeGitHub github;
  // Answers for: the default branch with head h0, the work branch deletion, its creation, the file
  // write and the pull request.
  github.script({ok(R"({"name":"main","commit":{"sha":"h0"},"protected":true})"), noContent, created("x"), written,
                 pullRequest12});
  // false leaves the pull request open instead of merging it.
  const Sync sync(github.client(), std::string(Sync::ciBranch), false);
  EXPECT_EQ(sync.writeFile("", ".github/ci.json", writeShop, SyncStrategy::pullRequest, std::nullopt, message, "t"),
            Sync::Outcome(Sync::pullRequestOpen{12, "https://github.com/acme/shop/pull/12"}));
  EXPECT_EQ(github.lines(), (std::vector<std::string>{"GET /repos/acme/shop/branches/main",
                                                      "DELETE /repos/acme/shop/git/refs/heads/quorvalent/ci",
                                                      "POST /repos/acme/shop/git/refs",
                                                      "PUT /repos/acme/shop/contents/.github/ci.json",
                                                      "POST /repos/acme/shop/pulls"}));
  const auto log = github.log();
  // With no parent given, the work branch starts at h0, the default branch head read first.
  EXPECT_EQ(log[2].json(), *JSONValue::parse(R"({"ref":"refs/heads/quorvalent/ci","sha":"h0"})"));
  // The file is written onto the work branch with no sha, since no existing file was passed.
  EXPECT_EQ(log[3].json(),
            *JSONValue::parse(R"({"message":"Update Claude settings","content":"","branch":"quorvalent/ci"})"));

  FakeGitHub direct;
  direct.script({written});
  const Sync directSync(direct.client(), std::string(Sync::ciBranch), false);
  // direct writes straight to the default branch in one request and reports the write's commit.
  EXPECT_EQ(directSync.writeFile("x", "a.md", writeShop, SyncStrategy::direct, GitHubFile{"a.md", "old", "b1"}, message, "t"),
            Sync::Outcome(Sync::committed{"c3"}));
}

TEST(RepositoryFileSync, ThePullRequestRoadStopsAtItsFirstUnhandledFailure) {
  const auto road = [](std::vector<FakeAnswer> answers, bool merges) {
    // The fake lives only inside the lambda, so its request lines are copied out along with the
    // outcome.
    auto github = std::make_unique<FakeGitHub>();
    github->script(std::move(answers));
    const Sync sync(github->client(), std::string(Sync::settingsBranch), merges);
    auto outcome = sync.writeChanges(changes, "p1", writeShop, SyncStrategy::pullRequest, message, "t");
    return std::pair{std::move(outcome), github->lines()};
  };
  const std::string deleteLine = "DELETE /repos/acme/shop/git/refs/heads/quorvalent/claude-settings";

  // A merge refused as a conflict fails the call and leaves the branch.
  auto [conflict, conflictLog] =
      road(joined({{noContent, created("x")}, commitGoesThrough(), {pullRequest12, refused(409, "Head moved")}}), true);
  // A 409 on the merge fails the call, and no deletion follows.
  ASSERT_FALSE(conflict);
  EXPECT_EQ(writeErrorOf(conflict.error()), GitHubError::conflict("Head moved"));
  EXPECT_EQ(conflictLog.back(), "PUT /repos/acme/shop/pulls/12/merge");

  // A merge refused for protection leaves the pull request open.
  auto [open, openLog] =
      road(joined({{noContent, created("x")}, commitGoesThrough(), {pullRequest12, refused(405, "Rules")}}), true);
  // A 405 on the merge ends in an open pull request. The eight requests are the deletion, the
  // creation, four for the commit, the pull request and the merge, with no deletion after.
  EXPECT_EQ(open, Sync::Outcome(Sync::pullRequestOpen{12, "https://github.com/acme/shop/pull/12"}));
  EXPECT_EQ(openLog.size(), 8U);

  // A failed deletion after the merge still reports the merge.
  auto [merged, mergedLog] = road(
      joined({{refused(422, "Reference does not exist"), created("x")}, commitGoesThrough(),
              {pullRequest12, squashed, refused(500, "oops")}}),
      true);
  // A 422 on the first deletion is tolerated like a 404, and a 500 on the final deletion does not
  // undo the merged outcome.
  EXPECT_EQ(merged, Sync::Outcome(Sync::merged{"sq1", 12}));
  EXPECT_EQ(mergedLog.back(), deleteLine);

  // A refused deletion before creation ends the call before any branch is made.
  auto [forbidden, forbiddenLog] = road({refused(403, "No")}, true);
  // A 403 on the first deletion ends the call after that single request.
  ASSERT_FALSE(forbidden);
  EXPECT_EQ(writeErrorOf(forbidden.error()), GitHubError::forbidden("No"));
  EXPECT_EQ(forbiddenLog, std::vector<std::string>{deleteLine});

  // A pull request answer that does not decode is unreadable.
  auto [unreadable, unreadableLog] =
      road(joined({{noContent, created("x")}, commitGoesThrough(), {created("not a pull request")}}), false);
  // A 201 answer without a pull request's members is unreadable. Seven requests are logged, since
  // no merge is tried.
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(writeErrorOf(unreadable.error()), GitHubError::unreadableResponse());
  EXPECT_EQ(unreadableLog.size(), 7U);
}
