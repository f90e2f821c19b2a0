#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ci/project_ci_model.hpp"
#include "runtime/tasks.hpp"
#include "scripted_ci_sync.hpp"
#include "wording/explanation.hpp"

using namespace qv;
using namespace qv::testing;
using Models = std::vector<std::shared_ptr<CIRepositoryModel>>;

namespace {

// A project of repositories "o/<name>" over one scripted sync and one executor.
template <typename Executor>
struct ProjectPage {
  std::shared_ptr<ScriptedCISync> sync = std::make_shared<ScriptedCISync>();
  Executor tasks;
  Models models;
  bool available = true;  // false: the workspace has no list for the project
  std::shared_ptr<ProjectCIModel> model;

  explicit ProjectPage(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      models.push_back(std::make_shared<CIRepositoryModel>(
          ciRepository("o", name), qv::Project{}, sync,
          [](const ManagedRepository&) { return answerToken("gho_token"); }, tasks));
    }
    model = std::make_shared<ProjectCIModel>(qv::Project{}, [this]() -> std::optional<Models> {
      if (!available) return std::nullopt;
      return models;
    });
  }
  // Scripts a look of `name` whose review has `files` workflow files to add, and takes it.
  void looked(std::size_t index, std::size_t files, Snapshot snapshot = snapshotOf("")) {
    const std::string name = models[index]->repository().fullName();
    snapshot.gitHub.fullName = name;
    std::vector<CIPlanEntry> plan;
    for (std::size_t file = 0; file < files; ++file) plan.push_back(planned("f" + std::to_string(file) + ".yml"));
    const Review review = reviewOf(snapshot, plan);
    sync->look(name, snapshot, review);
    QCoro::waitFor(models[index]->refresh());
  }
};

std::vector<std::string> names(const Models& models) {
  std::vector<std::string> out;
  for (const auto& model : models) out.push_back(model->repository().fullName());
  return out;
}

}  // namespace

TEST(ProjectCIModel, LooksRunFourAtATimeAndAGroupWaitsForTheOneBefore) {
  ProjectPage<HeldTasks> project({"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8"});
  for (const auto& model : project.models) {
    project.sync->look(model->repository().fullName(), snapshotOf(model->repository().fullName(), std::nullopt));
  }
  project.model->setNotice(Notice::success("3 pull requests opened."));
  QCoro::Task<void> looking = project.model->refreshRepositories();
  EXPECT_TRUE(project.model->isWorking());

  // Positions released in turn; after each, the snapshot calls started so far.
  const std::vector<std::size_t> startedAfter = {4, 4, 4, 8, 8, 8, 8, 9, 9};
  for (std::size_t position = 0; position < 9; ++position) {
    EXPECT_LE(project.tasks.held(), ProjectCIModel::looksAtOnce);
    ASSERT_TRUE(project.tasks.release(position)) << position;
    EXPECT_EQ(project.tasks.started(), startedAfter[position]) << position;
  }
  QCoro::waitFor(looking);
  std::vector<std::string> expected;
  for (int index = 0; index < 9; ++index) expected.push_back("snapshot o/r" + std::to_string(index));
  EXPECT_EQ(project.sync->operations(), expected);
  EXPECT_FALSE(project.model->isWorking());
  EXPECT_EQ(project.model->notice(), Notice::success("3 pull requests opened."));
  EXPECT_EQ(names(project.model->repositoriesWithoutConfig()).size(), 9U);

  // Looking again from the page clears the notice.
  QCoro::Task<void> again = project.model->refreshAll();
  EXPECT_FALSE(project.model->notice());
  project.tasks.releaseAll();
  QCoro::waitFor(again);
}

TEST(ProjectCIModel, ListsOfWhatAWriteWritesHoldsAndFinds) {
  ProjectPage<InlineTasks> project({"new", "open", "held", "none", "unseen", "done"});
  EXPECT_EQ(project.model->templatesVersion(), "2.0");
  project.looked(0, 2);
  // An open CI pull request with new changes is written, not held.
  Snapshot open = snapshotOf("");
  open.pullRequest = GitHubPullRequest{};
  open.pullRequest->number = 3;
  project.looked(1, 1, open);
  Snapshot readOnly = snapshotOf("");
  readOnly.gitHub.permissions->push = false;
  project.looked(2, 1, readOnly);
  project.sync->look("o/none", snapshotOf("o/none", std::nullopt));
  QCoro::waitFor(project.models[3]->refresh());
  project.looked(5, 0);

  EXPECT_EQ(names(project.model->repositoriesToWrite()), (std::vector<std::string>{"o/new", "o/open"}));
  EXPECT_EQ(project.model->heldRepositories(),
            (std::vector<ProjectCIModel::Held>{{"o/held", "The connected GitHub account cannot write to it."}}));
  EXPECT_EQ(names(project.model->repositoriesWithoutConfig()), (std::vector<std::string>{"o/none"}));

  // Without the workspace's list, every list is empty and a look does nothing.
  project.available = false;
  EXPECT_TRUE(project.model->repositoriesToWrite().empty());
  EXPECT_TRUE(project.model->heldRepositories().empty());
  const std::size_t calls = project.sync->calls.size();
  QCoro::waitFor(project.model->refreshAll());
  EXPECT_EQ(project.sync->calls.size(), calls);
  project.models.clear();
  project.available = true;
  EXPECT_EQ(project.model->templatesVersion(), std::nullopt);
}

TEST(ProjectCIModel, AWriteOfAllWritesInTurnAndSumsUp) {
  struct Case {
    std::string name;
    std::vector<std::optional<CISyncError>> failures;  // by repository: none writes
    Notice notice;
  };
  const std::vector<Case> cases = {
      {"all written", {std::nullopt, std::nullopt, std::nullopt}, Notice::success("3 pull requests opened.")},
      {"one of each",
       {std::nullopt, GitHubError::missingWorkflowsPermission("Resource not accessible by integration"),
        GitHubError::conflict("Reference already exists")},
       Notice::problem("1 pull request opened; GitHub refused the workflow files of o/b; not written: o/c.")},
      {"only failures", {GitHubError::unauthorized(), GitHubError::notFound(), GitHubError::unauthorized()},
       Notice::problem("Not written: o/a, o/b, o/c.")},
  };
  for (const auto& c : cases) {
    ProjectPage<InlineTasks> project({"a", "b", "c"});
    for (std::size_t index = 0; index < 3; ++index) {
      project.looked(index, 1);
      if (c.failures[index]) {
        project.sync->writes[project.models[index]->repository().fullName()] = std::unexpected(*c.failures[index]);
      }
    }
    QCoro::waitFor(project.model->writeAll());
    EXPECT_EQ(project.model->notice(), c.notice) << c.name;
    EXPECT_FALSE(project.model->isWorking()) << c.name;
    std::vector<std::string> writes;
    for (const auto& operation : project.sync->operations()) {
      if (operation.starts_with("write")) writes.push_back(operation);
    }
    EXPECT_EQ(writes, (std::vector<std::string>{"write o/a", "write o/b", "write o/c"})) << c.name;
  }

  // Nothing to write: nothing happens.
  ProjectPage<InlineTasks> settled({"a"});
  settled.looked(0, 0);
  settled.model->setNotice(Notice::problem("earlier"));
  QCoro::waitFor(settled.model->writeAll());
  EXPECT_EQ(settled.model->notice(), Notice::problem("earlier"));
  EXPECT_EQ(settled.sync->operations().size(), 2U);
}

TEST(ProjectCIModel, ARepositoryThatLostItsReviewByItsTurnIsNotWrittenWithoutACall) {
  ProjectPage<HeldTasks> project({"a", "b"});
  for (const auto& model : project.models) {
    Snapshot snapshot = snapshotOf(model->repository().fullName());
    const Review review = reviewOf(snapshot, {planned("f.yml")});
    project.sync->look(model->repository().fullName(), snapshot, review);
    QCoro::Task<void> look = model->refresh();
    project.tasks.releaseAll();
    QCoro::waitFor(look);
  }
  ASSERT_EQ(project.model->repositoriesToWrite().size(), 2U);

  QCoro::Task<void> writing = project.model->writeAll();
  const std::size_t writeOfA = project.tasks.started() - 1;
  // Meanwhile a look elsewhere finds b's ci.json removed.
  project.sync->look("o/b", snapshotOf("o/b", std::nullopt));
  QCoro::Task<void> lookAtB = project.models[1]->refresh();
  ASSERT_TRUE(project.tasks.release(project.tasks.started() - 1));
  QCoro::waitFor(lookAtB);
  EXPECT_FALSE(project.models[1]->review());

  ASSERT_TRUE(project.tasks.release(writeOfA));
  project.tasks.releaseAll();
  QCoro::waitFor(writing);
  EXPECT_EQ(project.model->notice(), Notice::problem("1 pull request opened; not written: o/b."));
  const auto operations = project.sync->operations();
  EXPECT_EQ(std::ranges::count(operations, "write o/b"), 0);
  EXPECT_EQ(std::ranges::count(operations, "write o/a"), 1);
}
