#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ci/ci_repository_model.hpp"
#include "runtime/tasks.hpp"
#include "scripted_ci_sync.hpp"
#include "wording/explanation.hpp"

using namespace qv;
using namespace qv::testing;
using Level = Overview::Level;
using Status = CIRepositoryModel::Status;
using Text = std::pair<std::string, Level>;

namespace {

const std::string repositoryName = "acme/web";

// One repository CI model over the scripted sync, with the inline executor; records the busy
// flag at every change.
struct Page {
  std::shared_ptr<ScriptedCISync> sync = std::make_shared<ScriptedCISync>();
  InlineTasks tasks;
  std::optional<std::string> token = "gho_token";
  std::shared_ptr<CIRepositoryModel> model;
  std::vector<bool> workingAtEachChange;

  Page() {
    model = std::make_shared<CIRepositoryModel>(
        ciRepository("acme", "web"), Project{}, sync, [this](const ManagedRepository&) { return answerToken(token); },
        tasks);
    QObject::connect(model.get(), &ObservableModel::changed,
                     [this] { workingAtEachChange.push_back(model->isWorking()); });
  }
  // Scripts one look and takes it.
  void looked(Snapshot snapshot, std::optional<Review> review = std::nullopt) {
    sync->look(repositoryName, std::move(snapshot), std::move(review));
    QCoro::waitFor(model->refresh());
  }
  bool write() { return QCoro::waitFor(model->write(*model->review(), model->replacing())); }
};

GitHubWorkflowRun runOf(const std::string& path, std::optional<std::string> branch,
                        std::optional<std::string> conclusion = "success", std::optional<std::string> status = "completed") {
  GitHubWorkflowRun run;
  run.path = path;
  run.headBranch = std::move(branch);
  run.conclusion = std::move(conclusion);
  run.status = std::move(status);
  return run;
}

const std::string pullRequests = ".github/workflows/qvt-pull-request.yml";
const std::string mergeQueue = ".github/workflows/qvt-merge-queue.yml";
const std::string nightly = ".github/workflows/qvt-nightly.yml";

}  // namespace

TEST(CIRepositoryModel, StatusTextHeldReasonAndWriteFollowTheLook) {
  struct Case {
    std::string name;
    std::vector<CIPlanEntry> plan;
    std::optional<std::string> lockVersion;
    bool lockChanges;
    Status status;
    Text text;
    bool canWrite;
  };
  const std::vector<Case> cases = {
      {"only the lock", {}, "2.0", true, Status::toWrite{1}, {"1 file to write", Level::toWrite}, true},
      {"four files and the lock",
       {planned("a.yml"), planned("b.yml", CIPlanAction::update), planned("c.yml", CIPlanAction::remove),
        planned("d.yml")},
       "2.0", false, Status::toWrite{4}, {"4 files to write", Level::toWrite}, true},
      {"asked files are not written unchosen", {planned("a.yml", CIPlanAction::changed)}, "2.0", false,
       Status::upToDate{}, {"Up to date", Level::inSync}, false},
      {"nothing", {planned("a.yml", CIPlanAction::none)}, "2.0", false, Status::upToDate{}, {"Up to date", Level::inSync},
       false},
      {"newer templates wrote it", {planned("a.yml")}, "2.1", false, Status::newer{"2.1"},
       {"Newer CI: 2.1", Level::toDecide}, false},
  };
  for (const auto& c : cases) {
    Page page;
    Snapshot snapshot = snapshotOf(repositoryName);
    const Review review = reviewOf(snapshot, c.plan, c.lockVersion, {}, c.lockChanges);
    page.looked(snapshot, review);
    EXPECT_EQ(page.model->status(), c.status) << c.name;
    EXPECT_EQ(page.model->statusText(), c.text) << c.name;
    EXPECT_EQ(page.model->canWrite(), c.canWrite) << c.name;
    EXPECT_EQ(page.model->hasConfig(), true) << c.name;
    EXPECT_EQ(page.sync->calls, (std::vector<std::string>{"snapshot acme/web|gho_token", "review acme/web|own"}))
        << c.name;
    if (c.status.is<Status::newer>()) {
      EXPECT_EQ(page.model->heldReason(), "It has CI from packages/ci 2.1, newer than this app writes.");
    } else {
      EXPECT_EQ(page.model->heldReason(), std::nullopt) << c.name;
    }
    EXPECT_FALSE(page.model->notice()) << c.name;
    EXPECT_FALSE(page.model->isWorking()) << c.name;
  }
}

TEST(CIRepositoryModel, WithoutCIJsonThereIsNoReviewAndNothingToWriteOrHold) {
  Page page;
  EXPECT_EQ(page.model->status(), Status::unknown{});
  EXPECT_EQ(page.model->statusText(), Text("Not looked at", Level::unknown));
  EXPECT_EQ(page.model->hasConfig(), std::nullopt);

  page.looked(snapshotOf(repositoryName, std::nullopt));
  EXPECT_EQ(page.sync->operations(), std::vector<std::string>{"snapshot acme/web"});
  EXPECT_FALSE(page.model->review());
  EXPECT_EQ(page.model->status(), Status::noConfig{});
  EXPECT_EQ(page.model->statusText(), Text("No CI from Quorvalent", Level::unknown));
  EXPECT_EQ(page.model->hasConfig(), false);
  EXPECT_FALSE(page.model->canWrite());
  EXPECT_EQ(page.model->heldReason(), std::nullopt);
  EXPECT_TRUE(page.model->changedOutside().empty());
}

TEST(CIRepositoryModel, WhatHoldsARepositoryBack) {
  // Files to write, but the account may not push, or the repository is archived.
  for (const bool archived : {false, true}) {
    Page page;
    Snapshot snapshot = snapshotOf(repositoryName);
    if (archived) {
      snapshot.gitHub.archived = true;
    } else {
      snapshot.gitHub.permissions->push = false;
    }
    const Review review = reviewOf(snapshot, {planned("a.yml")});
    page.looked(snapshot, review);
    EXPECT_EQ(page.model->status(), Status::toWrite{1});
    EXPECT_EQ(page.model->heldReason(), "The connected GitHub account cannot write to it.");
    EXPECT_FALSE(page.model->canWrite());
  }
  // A configuration that does not render.
  Page page;
  Snapshot snapshot = snapshotOf(repositoryName, "{\"stages\": 1}\n");
  Review review = reviewOf(snapshot, {});
  review.problems = {"stages must be an object."};
  review.rendered.reset();
  page.looked(snapshot, review);
  EXPECT_EQ(page.model->status(), Status::doesNotRender{});
  EXPECT_EQ(page.model->statusText(), Text("ci.json does not render", Level::toDecide));
  EXPECT_EQ(page.model->heldReason(), "Its .github/ci.json does not render.");
  EXPECT_FALSE(page.model->canWrite());
}

TEST(CIRepositoryModel, TemplatesVersionsAgainstTheLock) {
  struct Case {
    std::optional<std::string> lock;
    std::optional<std::string> recorded;
    bool behind;
  };
  for (const Case& c : {Case{"1.9", "1.9", true}, Case{"2.0", "2.0", false}, Case{"2.1", "2.1", false},
                        Case{std::nullopt, std::nullopt, false}}) {
    Page page;
    EXPECT_EQ(page.model->templatesVersion(), "2.0");
    Snapshot snapshot = snapshotOf(repositoryName);
    const Review review = reviewOf(snapshot, {planned("a.yml")}, c.lock);
    page.looked(snapshot, review);
    EXPECT_EQ(page.model->recordedVersion(), c.recorded);
    EXPECT_EQ(page.model->isBehindTemplates(), c.behind) << c.lock.value_or("none");
    // Only a newer lock stops the write; an older one follows the file changes.
    EXPECT_EQ(page.model->status().is<Status::toWrite>(), c.lock != "2.1");
  }
}

TEST(CIRepositoryModel, ALookWithoutATokenOnlySetsTheFailure) {
  Page page;
  page.token.reset();
  page.model->setNotice(Notice::success("Written to acme/web."));
  QCoro::waitFor(page.model->refresh());
  EXPECT_EQ(page.model->failure(), "No connected GitHub account can reach this repository.");
  EXPECT_EQ(page.model->status(), Status::failed{"No connected GitHub account can reach this repository."});
  EXPECT_EQ(page.model->heldReason(), "No connected GitHub account can reach this repository.");
  EXPECT_EQ(page.model->notice(), Notice::success("Written to acme/web."));
  EXPECT_TRUE(page.sync->calls.empty());
  EXPECT_TRUE(std::ranges::none_of(page.workingAtEachChange, [](bool working) { return working; }));

  // Nor do a review or a write go out.
  EXPECT_FALSE(QCoro::waitFor(page.model->review("{}")));
  page.token = "gho_token";
  Snapshot snapshot = snapshotOf(repositoryName);
  const Review review = reviewOf(snapshot, {planned("a.yml")});
  page.looked(snapshot, review);
  EXPECT_EQ(page.model->failure(), std::nullopt);
  page.token.reset();
  EXPECT_FALSE(page.write());
  EXPECT_EQ(page.sync->operations(), (std::vector<std::string>{"snapshot acme/web", "review acme/web"}));
}

TEST(CIRepositoryModel, AFailedLookAfterAGoodOneKeepsWhatItFound) {
  Page page;
  Snapshot snapshot = snapshotOf(repositoryName);
  const Review review = reviewOf(snapshot, {planned("a.yml")});
  page.looked(snapshot, review);
  page.model->setReplacing(".github/workflows/x.yml", true);
  const auto replacing = page.model->replacing();

  page.sync->failLook(repositoryName, GitHubError::unauthorized());
  page.workingAtEachChange.clear();
  QCoro::waitFor(page.model->refresh());
  const std::string text = Explanation::explainError(GitHubError::unauthorized());
  EXPECT_EQ(page.model->status(), Status::failed{text});
  EXPECT_EQ(page.model->statusText(), Text("Could not be read", Level::failed));
  EXPECT_EQ(page.model->heldReason(), text);
  EXPECT_EQ(page.model->notice(), Notice::problem(text));
  EXPECT_EQ(page.model->snapshot(), snapshot);
  EXPECT_EQ(page.model->review(), review);
  EXPECT_EQ(page.model->replacing(), replacing);
  // A repository that failed its look can still be written with the review it holds.
  EXPECT_TRUE(page.model->canWrite());
  EXPECT_EQ(page.workingAtEachChange.front(), true);
  EXPECT_FALSE(page.model->isWorking());

  // A failing review fails the look alike.
  page.sync->look(repositoryName, snapshotOf(repositoryName, "{}\n", "h2"));
  page.sync->failReview(repositoryName, SyncError::repositoryReplaced());
  QCoro::waitFor(page.model->refresh());
  EXPECT_EQ(page.model->snapshot(), snapshot);
  EXPECT_EQ(page.model->failure(), Explanation::explainError(SyncError::repositoryReplaced()));

  // The next good look clears the failure; the notice stays.
  page.looked(snapshot, review);
  EXPECT_EQ(page.model->failure(), std::nullopt);
  EXPECT_EQ(page.model->status(), Status::toWrite{1});
  EXPECT_EQ(page.model->notice(), Notice::problem(Explanation::explainError(SyncError::repositoryReplaced())));
}

TEST(CIRepositoryModel, ALookKeepsOnlyTheChosenFilesItStillAsksAbout) {
  Page page;
  Snapshot snapshot = snapshotOf(repositoryName);
  const std::vector<CIPlanEntry> plan = {planned("a.yml", CIPlanAction::changed),
                                         planned("b.yml", CIPlanAction::own), planned("c.yml")};
  page.looked(snapshot, reviewOf(snapshot, plan, "2.0", {".github/workflows/a.yml"}));
  page.model->setReplacing(".github/workflows/a.yml", true);
  page.model->setReplacing(".github/workflows/b.yml", true);
  EXPECT_EQ(page.model->status(), Status::toWrite{3});
  page.model->setReplacing(".github/workflows/b.yml", false);
  EXPECT_EQ(page.model->status(), Status::toWrite{2});
  page.model->setReplacing(".github/workflows/b.yml", true);

  Snapshot later = snapshotOf(repositoryName, "{}\n", "h2");
  page.looked(later, reviewOf(later, {planned("a.yml", CIPlanAction::none), planned("b.yml", CIPlanAction::own)}));
  EXPECT_EQ(page.model->replacing(), CIReplacing{".github/workflows/b.yml"});
  page.looked(snapshotOf(repositoryName, std::nullopt, "h3"));
  EXPECT_TRUE(page.model->replacing().empty());
}

TEST(CIRepositoryModel, ChangedOutsideAreTheFilesTouchedByHand) {
  Page page;
  Snapshot snapshot = snapshotOf(repositoryName);
  const std::vector<CIPlanEntry> plan = {
      planned("none.yml", CIPlanAction::none),       planned("new.yml"),
      planned("gone.yml"),                            planned("update.yml", CIPlanAction::update),
      planned("changed.yml", CIPlanAction::changed), planned("own.yml", CIPlanAction::own),
      planned("remove.yml", CIPlanAction::remove),   planned("leave.yml", CIPlanAction::leave),
  };
  page.looked(snapshot, reviewOf(snapshot, plan, "2.0", {".github/workflows/gone.yml"}));
  std::vector<std::string> paths;
  for (const auto& entry : page.model->changedOutside()) paths.push_back(entry.path);
  EXPECT_EQ(paths, (std::vector<std::string>{".github/workflows/gone.yml", ".github/workflows/changed.yml",
                                             ".github/workflows/own.yml", ".github/workflows/leave.yml"}));
}

TEST(CIRepositoryModel, AWriteRefusedForTheWorkflowsPermissionStandsUntilTheNextGoodLook) {
  Page page;
  Snapshot snapshot = snapshotOf(repositoryName);
  page.looked(snapshot, reviewOf(snapshot, {planned("a.yml")}));
  page.sync->writes[repositoryName] = std::unexpected(CISyncError(GitHubError::missingWorkflowsPermission(
      "Resource not accessible by integration")));

  EXPECT_FALSE(page.write());
  EXPECT_EQ(page.sync->operations(),
            (std::vector<std::string>{"snapshot acme/web", "review acme/web", "write acme/web"}));
  EXPECT_TRUE(page.model->lacksWorkflowsPermission());
  EXPECT_EQ(page.model->failure(), std::nullopt);
  EXPECT_EQ(page.model->status(), Status::missingWorkflowsPermission{});
  EXPECT_EQ(page.model->statusText(), Text("Needs workflows: write", Level::failed));
  EXPECT_EQ(page.model->notice(), Notice::problem(std::string(Explanation::workflowsPermissionText)));
  EXPECT_EQ(page.model->heldReason(), std::string(Explanation::workflowsPermissionText));
  EXPECT_FALSE(page.model->canWrite());
  EXPECT_FALSE(page.model->isWorking());

  QCoro::waitFor(page.model->refresh());
  EXPECT_FALSE(page.model->lacksWorkflowsPermission());
  EXPECT_EQ(page.model->status(), Status::toWrite{1});
}

TEST(CIRepositoryModel, AWriteThatOpensAPullRequestKeepsItThroughTheLookThatFollows) {
  Page page;
  Snapshot snapshot = snapshotOf(repositoryName);
  page.looked(snapshot, reviewOf(snapshot, {planned("a.yml", CIPlanAction::changed), planned("b.yml")}));
  page.model->setReplacing(".github/workflows/a.yml", true);
  page.sync->writes[repositoryName] = RepositoryFileSync::pullRequestOpen{12, "https://github.com/acme/web/pull/12"};
  // GitHub does not list the new pull request yet.
  Snapshot after = snapshotOf(repositoryName, "{}\n", "h1");
  page.sync->look(repositoryName, after, reviewOf(after, {planned("a.yml", CIPlanAction::changed)}));

  EXPECT_TRUE(page.write());
  EXPECT_EQ(page.sync->calls,
            (std::vector<std::string>{"snapshot acme/web|gho_token", "review acme/web|own",
                                      "write acme/web|.github/workflows/a.yml", "snapshot acme/web|gho_token",
                                      "review acme/web|own"}));
  const CIRepositoryModel::PullRequest twelve{12, "https://github.com/acme/web/pull/12"};
  EXPECT_EQ(page.model->pullRequest(), twelve);
  EXPECT_EQ(page.model->status(), (Status::pullRequestOpen{12, "https://github.com/acme/web/pull/12"}));
  EXPECT_EQ(page.model->statusText(), Text("Pull request #12", Level::waiting));
  EXPECT_EQ(page.model->heldReason(), std::nullopt);
  EXPECT_EQ(page.model->notice(), Notice::success("Opened pull request #12 on acme/web. Its CI runs on it; merge it "
                                                  "on GitHub."));
  EXPECT_TRUE(page.model->replacing().empty());
  EXPECT_FALSE(page.model->isWorking());

  // A snapshot that cannot tell keeps the pull request at the same head and drops it once the
  // head moved; one that can tell decides.
  Snapshot unsure = after;
  unsure.knowsPullRequest = false;
  page.looked(unsure, reviewOf(unsure, {}));
  EXPECT_EQ(page.model->pullRequest(), twelve);
  Snapshot moved = snapshotOf(repositoryName, "{}\n", "h2");
  moved.knowsPullRequest = false;
  page.looked(moved, reviewOf(moved, {}));
  EXPECT_EQ(page.model->pullRequest(), std::nullopt);
  Snapshot told = snapshotOf(repositoryName, "{}\n", "h2");
  told.pullRequest = GitHubPullRequest{};
  told.pullRequest->number = 13;
  told.pullRequest->htmlUrl = "https://github.com/acme/web/pull/13";
  page.looked(told, reviewOf(told, {}));
  EXPECT_EQ(page.model->pullRequest(), (CIRepositoryModel::PullRequest{13, "https://github.com/acme/web/pull/13"}));
}

TEST(CIRepositoryModel, WriteOutcomesAndFailures) {
  struct Case {
    std::expected<RepositoryFileSync::Outcome, CISyncError> outcome;
    bool result;
    Notice notice;
  };
  const std::vector<Case> cases = {
      {RepositoryFileSync::committed{"c2"}, true, Notice::success("Written to acme/web.")},
      {RepositoryFileSync::merged{"c2", 4}, true, Notice::success("Written to acme/web.")},
      {RepositoryFileSync::unchanged{}, true, Notice::success("acme/web holds this CI already.")},
      // The failure stays the notice across the look that follows.
      {std::unexpected(CISyncError(GitHubError::conflict("Reference already exists"))), false,
       Notice::problem(Explanation::explainError(GitHubError::conflict("Reference already exists")))},
  };
  for (const auto& c : cases) {
    Page page;
    Snapshot snapshot = snapshotOf(repositoryName);
    page.looked(snapshot, reviewOf(snapshot, {planned("a.yml")}));
    page.model->setNotice(Notice::problem("earlier"));
    page.sync->writes[repositoryName] = c.outcome;
    EXPECT_EQ(page.write(), c.result) << c.notice.text;
    EXPECT_EQ(page.model->notice(), c.notice);
    EXPECT_EQ(page.sync->operations(),
              (std::vector<std::string>{"snapshot acme/web", "review acme/web", "write acme/web", "snapshot acme/web",
                                        "review acme/web"}))
        << c.notice.text;
    EXPECT_EQ(page.model->pullRequest(), std::nullopt);
    EXPECT_FALSE(page.model->isWorking());
  }

  // A look after a good write that fails replaces the write's notice; the write went through.
  Page page;
  Snapshot snapshot = snapshotOf(repositoryName);
  page.looked(snapshot, reviewOf(snapshot, {planned("a.yml")}));
  page.sync->writes[repositoryName] = RepositoryFileSync::committed{"c2"};
  page.sync->failLook(repositoryName, GitHubError::unauthorized());
  EXPECT_TRUE(page.write());
  EXPECT_EQ(page.model->notice(), Notice::problem(Explanation::explainError(GitHubError::unauthorized())));
}

TEST(CIRepositoryModel, OnlyAWriteRefusesWhileBusy) {
  Page page;
  Snapshot snapshot = snapshotOf(repositoryName);
  page.looked(snapshot, reviewOf(snapshot, {planned("a.yml")}));
  page.model->setIsWorking(true);
  EXPECT_FALSE(page.write());
  EXPECT_EQ(page.sync->calls.size(), 2U);

  // A review of another configuration runs and leaves the model's review alone.
  const auto before = page.model->review();
  const auto reviewed = QCoro::waitFor(page.model->review("{\"handoffs\": true}\n"));
  ASSERT_TRUE(reviewed);
  EXPECT_EQ(reviewed->config, "{\"handoffs\": true}\n");
  EXPECT_EQ(page.sync->calls.back(), "review acme/web|{\"handoffs\": true}\n");
  EXPECT_EQ(page.model->review(), before);
  EXPECT_FALSE(page.model->isWorking());

  // A failing one leaves a notice and gives none.
  page.sync->failReview(repositoryName, GitHubError::notFound());
  EXPECT_FALSE(QCoro::waitFor(page.model->review("{}")));
  EXPECT_EQ(page.model->notice(), Notice::problem(Explanation::explainError(GitHubError::notFound())));
}

TEST(CIRepositoryModel, ARunCountsForItsWorkflowByItsBranch) {
  Page page;
  Snapshot snapshot = snapshotOf(repositoryName);
  snapshot.runs = std::vector<GitHubWorkflowRun>{
      runOf(mergeQueue, "gh-readonly-queue/mainline/pr-5", "failure"),
      runOf(nightly + "@refs/heads/feature", "feature", "failure"),
      runOf(mergeQueue, "gh-readonly-queue/main/pr-5", "success"),
      runOf(nightly + "@refs/heads/main", "main", "timed_out"),
      runOf(".github/workflows/other.yml", "main"),
      runOf(mergeQueue, "gh-readonly-queue/main/pr-4", "failure"),
  };
  page.looked(snapshot, reviewOf(snapshot, {}));
  const auto runs = page.model->runs();
  ASSERT_EQ(runs.size(), 3U);
  EXPECT_EQ(runs[0], (CIRepositoryModel::Run{"Pull requests", pullRequests, std::nullopt}));
  EXPECT_EQ(runs[1].title, "Merge queue");
  EXPECT_EQ(runs[1].run, snapshot.runs->at(2));
  EXPECT_EQ(runs[2].title, "Nightly");
  EXPECT_EQ(runs[2].run, snapshot.runs->at(3));
  EXPECT_EQ(runs[2].stateText(), "failed");

  // No runs read: no rows.
  Snapshot unread = snapshotOf(repositoryName, "{}\n", "h2");
  unread.runs.reset();
  page.looked(unread, reviewOf(unread, {}));
  EXPECT_TRUE(page.model->runs().empty());
}

TEST(CIRepositoryModel, RunStates) {
  struct Case {
    std::optional<std::string> conclusion;
    std::optional<std::string> status;
    std::string text;
    Level level;
  };
  const std::vector<Case> cases = {
      {"success", "completed", "passed", Level::inSync},
      {"failure", "completed", "failed", Level::failed},
      {"timed_out", "completed", "failed", Level::failed},
      {"startup_failure", "completed", "failed", Level::failed},
      {"cancelled", "completed", "cancelled", Level::toDecide},
      {"skipped", "completed", "skipped", Level::inSync},
      {"action_required", "completed", "action required", Level::toDecide},
      {std::nullopt, "queued", "queued", Level::waiting},
      {std::nullopt, "in_progress", "running", Level::waiting},
      {std::nullopt, std::nullopt, "running", Level::waiting},
  };
  for (const auto& c : cases) {
    const CIRepositoryModel::Run run{"Nightly", nightly, runOf(nightly, "main", c.conclusion, c.status)};
    EXPECT_EQ(run.stateText(), c.text);
    EXPECT_EQ(run.stateKind(), c.level) << c.text;
  }
  const CIRepositoryModel::Run none{"Nightly", nightly, std::nullopt};
  EXPECT_EQ(none.stateText(), "no run");
  EXPECT_EQ(none.stateKind(), Level::unknown);
}
