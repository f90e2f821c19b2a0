#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QSignalSpy>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "repository/repository_sync_model.hpp"
#include "runtime/tasks.hpp"
#include "scripted_sync.hpp"

using namespace qv;
using namespace qv::testing;
using Status = RepositorySyncModel::Status;

namespace {

// One repository model over the scripted sync, with the inline executor.
struct SyncPage {
  std::shared_ptr<ScriptedSync> sync = std::make_shared<ScriptedSync>();
  InlineTasks tasks;
  std::optional<std::string> token = "gho_token";
  std::shared_ptr<RepositorySyncModel> model;
  std::vector<bool> workingAtEachChange;

  explicit SyncPage(const std::string& owner = "acme", const std::string& name = "web") {
    model = std::make_shared<RepositorySyncModel>(
        managedRepository(owner, name), Project{}, sync,
        [this](const ManagedRepository&) { return answerToken(token); }, tasks);
    QObject::connect(model.get(), &ObservableModel::changed,
                     [this] { workingAtEachChange.push_back(model->isWorking()); });
  }
  std::string name() const { return model->repository().fullName(); }
  // Scripts the reviews and takes the first.
  void reviewed(std::vector<RepositorySyncResult<Review>> answers) {
    sync->script(name(), std::move(answers));
    QCoro::waitFor(model->refresh());
  }
  bool everWorking() const {
    return std::find(workingAtEachChange.begin(), workingAtEachChange.end(), true) != workingAtEachChange.end();
  }
};

const McpCatalog docsCatalog = [] {
  McpCatalog catalog;
  catalog.servers = {{"docs", 1, "Docs", "", fixtures::object(R"({"command": "docs"})"), {}, {}, {}}};
  return catalog;
}();

// The repository's own "docs" entry, only asked about until chosen.
McpReview ownDocsServer() {
  return McpReview::make({"docs"}, {}, {}, R"({"mcpServers": {"docs": {"command": "mine"}}})", {}, docsCatalog).value();
}

// A skill file the repository changed by hand, asked about before it is written over.
Review reviewAskingSkill(std::string& path) {
  const Skill& skill = SkillCatalog::shared().skills.front();
  path = skill.name + "/" + skill.files.front().path;
  Review review = settledReview();
  review.skills = SkillsReview{{skill.name}, {}, {{path, "changed by hand\n"}}, {}, SkillCatalog::shared()};
  return review;
}

}  // namespace

TEST(RepositorySyncModel, EachReviewSetsTheStatusFromWhatItHolds) {
  std::string skillPath;
  struct Case {
    const char* name;
    Review review;
    Status status;
  };
  Review waiting = settledReview();
  waiting.waiting = GitHubPullRequest{};
  waiting.waiting->number = 12;
  waiting.waiting->htmlUrl = "https://github.com/acme/web/pull/12";
  waiting.review.drift = {changed("a", "2"), changed("b", "3")};
  waiting.review.plan = reviewWithChanges(2).review.plan;
  Review statuslineDrift = reviewWithChanges(4);
  addStatuslineDrift(statuslineDrift, {changed("lines", "[]"), changed("after", "\"x\""), changed("colors", "{}")});
  const Case cases[] = {
      {"a waiting pull request comes first", waiting,
       Status::pullRequestOpen{12, "https://github.com/acme/web/pull/12"}},
      {"drift only in the statusline configuration", statuslineDrift, Status::changedOutside{3}},
      {"changes", reviewWithChanges(2), Status::changesWaiting{2}},
      {"an asked file is no change", reviewAskingSkill(skillPath), Status::inSync{}},
  };
  for (const Case& c : cases) {
    SyncPage page;
    EXPECT_EQ(page.model->status(), Status::unknown{});
    page.model->replaceSkill(skillPath, true);
    page.reviewed({c.review});
    EXPECT_EQ(page.model->status(), c.status) << c.name;
    ASSERT_TRUE(page.model->review()) << c.name;
    EXPECT_EQ(page.model->review()->review, c.review.review) << c.name;
    EXPECT_EQ(page.sync->calls, std::vector<std::string>{"review acme/web|gho_token"}) << c.name;
    EXPECT_FALSE(page.model->notice()) << c.name;
    EXPECT_FALSE(page.model->isWorking()) << c.name;
  }
  // The person's choice survives, as the review still asks about the file, and makes a write
  // possible; the status does not count it.
  SyncPage page;
  page.reviewed({reviewAskingSkill(skillPath)});
  page.model->replaceSkill(skillPath, true);
  EXPECT_TRUE(page.model->canWrite());
  QCoro::waitFor(page.model->refresh());
  EXPECT_TRUE(page.model->replacing().contains(skillPath));
  EXPECT_EQ(page.model->status(), Status::inSync{});
}

TEST(RepositorySyncModel, WithoutATokenTheReviewFailsAndNothingElseChanges) {
  SyncPage page;
  page.reviewed({reviewWithChanges(1), reviewWithChanges(5)});
  page.model->setNotice(Notice::success("Committed to main of acme/web."));
  const auto review = page.model->review();
  page.workingAtEachChange.clear();

  page.token.reset();
  QCoro::waitFor(page.model->refresh());
  EXPECT_EQ(page.model->status(), Status::failed{"No connected GitHub account can reach this repository."});
  EXPECT_EQ(page.model->review(), review);
  EXPECT_EQ(page.model->notice(), Notice::success("Committed to main of acme/web."));
  EXPECT_FALSE(page.everWorking());
  EXPECT_EQ(page.sync->calls.size(), 1u);

  // Nor does a write go out.
  QCoro::waitFor(page.model->write());
  EXPECT_EQ(page.sync->calls.size(), 1u);
}

TEST(RepositorySyncModel, AFailingReviewKeepsTheLastReviewAndWordsTheError) {
  SyncPage page;
  page.reviewed({reviewWithChanges(1), std::unexpected(RepositorySyncError(SyncError::repositoryReplaced()))});
  const auto review = page.model->review();
  page.model->setNotice(Notice::success("earlier"));

  QCoro::waitFor(page.model->refresh());
  const std::string text = "The repository on GitHub is not the one that was added. Remove it here and add it again.";
  EXPECT_EQ(page.model->notice(), Notice::problem(text));
  EXPECT_EQ(page.model->status(), Status::failed{text});
  EXPECT_EQ(page.model->review(), review);
  EXPECT_FALSE(page.model->isWorking());
  EXPECT_TRUE(page.everWorking());
}

TEST(RepositorySyncModel, AWriteNamesItsOutcomeEmptiesTheChoicesAndReviewsAgain) {
  using Sync = RepositoryFileSync;
  struct Case {
    Sync::Outcome outcome;
    const char* text;
  };
  const Case cases[] = {
      // The branch is the one GitHub reported at review time, not the stored one.
      {Sync::committed{"abc"}, "Committed to main of acme/web."},
      {Sync::merged{"abc", 1234567}, "Merged pull request #1234567 into main of acme/web."},
      {Sync::pullRequestOpen{12, "https://github.com/acme/web/pull/12"},
       "Opened pull request #12 in acme/web. It waits for a review or a check."},
      {Sync::unchanged{}, "acme/web is up to date."},
  };
  for (const Case& c : cases) {
    SyncPage page;
    page.sync->outcomes[page.name()] = c.outcome;
    page.reviewed({reviewWithChanges(2), settledReview()});
    page.model->replaceSkill("skills/a.md", true);
    page.model->replaceAgent("agents/b.md", true);
    page.model->replaceHook("hooks/c.sh", true);
    page.model->replaceRule("rules/d.md", true);
    page.model->replaceMcpServer("docs", true);
    page.model->setNotice(Notice::problem("earlier"));

    QCoro::waitFor(page.model->write());
    EXPECT_EQ(
        page.sync->calls,
        (std::vector<std::string>{
            "review acme/web|gho_token",
            "write acme/web|gho_token|skills=skills/a.md|agents=agents/b.md|hooks=hooks/c.sh|rules=rules/d.md|mcp=docs",
            "review acme/web|gho_token"}))
        << c.text;
    EXPECT_EQ(page.model->notice(), Notice::success(c.text));
    EXPECT_TRUE(page.model->replacing().empty() && page.model->replacingAgents().empty() &&
                page.model->replacingHooks().empty() && page.model->replacingRules().empty() &&
                page.model->replacingMcp().empty());
    EXPECT_EQ(page.model->status(), Status::inSync{});
    EXPECT_FALSE(page.model->isWorking());
  }
}

TEST(RepositorySyncModel, AWriteWaitsForEveryDriftDecision) {
  SyncPage page;
  Review review = reviewWithChanges(1);
  addStatuslineDrift(review, {changed("after", "\"mine\"")});
  page.reviewed({review});
  page.workingAtEachChange.clear();

  QCoro::waitFor(page.model->write());
  EXPECT_EQ(page.sync->calls.size(), 1u);
  EXPECT_FALSE(page.model->notice());
  EXPECT_FALSE(page.everWorking());
  EXPECT_EQ(page.model->openStatuslineDecisions(), std::vector<DriftChange>{changed("after", "\"mine\"")});
  EXPECT_TRUE(page.model->openSettingsDecisions().empty());

  // Nor without a review.
  SyncPage unreviewed;
  QCoro::waitFor(unreviewed.model->write());
  EXPECT_TRUE(unreviewed.sync->calls.empty());
}

TEST(RepositorySyncModel, AFailingWriteKeepsTheChoicesAndIsNotReviewedAgain) {
  SyncPage page;
  page.sync->failing.emplace("write", BackendError::unexpected("down"));
  page.reviewed({reviewWithChanges(1)});
  page.model->replaceSkill("skills/a.md", true);

  QCoro::waitFor(page.model->write());
  ASSERT_TRUE(page.model->notice());
  const std::string text = page.model->notice()->text;
  EXPECT_EQ(text, Explanation::explainError(BackendError::unexpected("down")));
  EXPECT_EQ(page.model->notice()->kind, Notice::Kind::problem);
  EXPECT_EQ(page.model->status(), Status::failed{text});
  EXPECT_EQ(page.model->replacing(), FilesWrite::PathSet{"skills/a.md"});
  EXPECT_EQ(page.sync->operations(), (std::vector<std::string>{"review acme/web", "write acme/web"}));
  EXPECT_FALSE(page.model->isWorking());
}

TEST(RepositorySyncModel, ANewReviewKeepsOnlyChoicesItStillAsksAbout) {
  std::string skillPath;
  Review review = reviewAskingSkill(skillPath);
  review.mcp = ownDocsServer();
  review.mcp->plan.asked = {{"docs", McpWrite::Reason::own}, {"sentry", McpWrite::Reason::changed}};
  SyncPage page;
  page.reviewed({review});

  page.model->replaceSkill(skillPath, true);
  page.model->replaceSkill("skills/gone.md", true);
  page.model->replaceMcpServer("docs", true);
  page.model->replaceMcpServer("sentry", true);
  page.model->replaceAgent("agents/a.md", true);
  QCoro::waitFor(page.model->refresh());

  EXPECT_EQ(page.model->replacing(), FilesWrite::PathSet{skillPath});
  EXPECT_EQ(page.model->replacingMcp(), Mcp::NameSet{"docs"});
  EXPECT_TRUE(page.model->replacingAgents().empty());

  // Choosing what is chosen, or dropping what is not, changes nothing.
  QSignalSpy changes(page.model.get(), &ObservableModel::changed);
  page.model->replaceSkill(skillPath, true);
  page.model->replaceRule("rules/none.md", false);
  page.model->setNotice(Notice::success("Same."));
  page.model->setNotice(Notice::success("Same."));
  EXPECT_EQ(changes.count(), 1);
  page.model->replaceSkill(skillPath, false);
  EXPECT_EQ(changes.count(), 2);
}

TEST(RepositorySyncModel, CanWriteOnlyWithSomethingToWriteRightsAndEveryDriftDecided) {
  struct Case {
    const char* name;
    std::function<void(Review&)> edit;
    bool canWrite;
  };
  const Case cases[] = {
      {"changes, push rights", [](Review&) {}, true},
      {"nothing to write", [](Review& review) { review.review.plan.clear(); }, false},
      {"no permissions", [](Review& review) { review.gitHub.permissions.reset(); }, false},
      {"no push", [](Review& review) { review.gitHub.permissions->push = false; }, false},
      {"archived", [](Review& review) { review.gitHub.archived = true; }, false},
      {"an error finding",
       [](Review& review) {
         review.review.findings = {Finding{{"model"}, Finding::Problem::unknownValue, Finding::Severity::error}};
       },
       false},
      {"open settings drift", [](Review& review) { review.review.drift = {changed("a", "2")}; }, false},
      {"open statusline drift", [](Review& review) { addStatuslineDrift(review, {changed("a", "2")}); }, false},
  };
  for (const Case& c : cases) {
    Review review = reviewWithChanges(1);
    c.edit(review);
    SyncPage page;
    EXPECT_FALSE(page.model->canWrite()) << c.name;
    page.reviewed({review});
    EXPECT_EQ(page.model->canWrite(), c.canWrite) << c.name;
  }
}

TEST(RepositorySyncModel, WorkedOutViewsFollowTheChosenServers) {
  SyncPage page;
  EXPECT_FALSE(page.model->settingsReview() || page.model->settingsDiff() || page.model->statuslineDiff() ||
               page.model->mcpWrite() || page.model->mcpDiff());
  EXPECT_TRUE(page.model->openSettingsDecisions().empty());

  Review review = settledReview();
  review.mcp = ownDocsServer();
  review.review.previous = fixtures::object(R"({"model": "x"})");
  page.reviewed({review});
  EXPECT_EQ(page.model->mcpWrite(), review.mcp->plan);
  EXPECT_FALSE(page.model->mcpDiff());
  EXPECT_TRUE(page.model->settingsDiff()->isUnchanged());
  EXPECT_FALSE(page.model->statuslineDiff());
  EXPECT_FALSE(page.model->canWrite());

  page.model->replaceMcpServer("docs", true);
  const auto write = page.model->mcpWrite();
  ASSERT_TRUE(write);
  EXPECT_EQ(write->write, (std::vector<McpWrite::Written>{{"docs", McpWrite::Change::replace}}));
  const auto diff = page.model->mcpDiff();
  ASSERT_TRUE(diff);
  EXPECT_GT(diff->addedCount(), 0);
  // The replaced server's settings enter the settings file.
  EXPECT_EQ(page.model->settingsReview(), review.settingsReview({"docs"}));
  EXPECT_FALSE(page.model->settingsDiff()->isUnchanged());
  EXPECT_TRUE(page.model->canWrite());

  // Decisions by kind.
  EXPECT_EQ(&page.model->decisions(SettingsKind::statusline), &page.model->statuslineDecisions());
  EXPECT_EQ(&page.model->decisions(SettingsKind::settings), &page.model->decisions());
}

TEST(RepositorySyncModel, OverlappingRefreshesKeepItWorkingAndOnlyTheLastStartedStoresWhatItRead) {
  auto sync = std::make_shared<ScriptedSync>();
  HeldTasks tasks;
  auto model = std::make_shared<RepositorySyncModel>(
      managedRepository("acme", "web"), Project{}, sync,
      [](const ManagedRepository&) { return answerToken("gho_token"); }, tasks);
  // Answers go out in the order the held calls are let go: the later refresh first.
  sync->script("acme/web", {reviewWithChanges(2), reviewWithChanges(1)});

  auto earlier = model->refresh();
  auto later = model->refresh();
  ASSERT_EQ(tasks.held(), 2u);
  ASSERT_TRUE(tasks.release(1));
  EXPECT_EQ(model->status(), Status::changesWaiting{2});
  EXPECT_TRUE(model->isWorking());
  ASSERT_TRUE(tasks.release(0));
  QCoro::waitFor(earlier);
  QCoro::waitFor(later);
  EXPECT_EQ(model->status(), Status::changesWaiting{2});
  EXPECT_EQ(model->review()->changeCount(), 2u);
  EXPECT_FALSE(model->isWorking());

  // An earlier refresh that fails after a later one neither words its failure nor marks the
  // repository failed.
  sync->reviews["acme/web"] = {reviewWithChanges(3), std::unexpected(SyncError::repositoryReplaced())};
  auto failing = model->refresh();
  auto succeeding = model->refresh();
  ASSERT_TRUE(tasks.release(3));
  ASSERT_TRUE(tasks.release(2));
  QCoro::waitFor(failing);
  QCoro::waitFor(succeeding);
  EXPECT_EQ(model->status(), Status::changesWaiting{3});
  EXPECT_FALSE(model->notice());
  EXPECT_FALSE(model->isWorking());

  // A write that runs while a refresh does leaves the model working until both have ended.
  sync->reviews["acme/web"] = {reviewWithChanges(3)};
  auto refreshing = model->refresh();
  auto writing = model->write();
  ASSERT_EQ(tasks.held(), 2u);
  ASSERT_TRUE(tasks.release(4));
  EXPECT_TRUE(model->isWorking());
  tasks.releaseAll();
  QCoro::waitFor(refreshing);
  QCoro::waitFor(writing);
  EXPECT_FALSE(model->isWorking());
}
