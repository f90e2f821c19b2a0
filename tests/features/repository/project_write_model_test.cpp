#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "repository/project_write_model.hpp"
#include "runtime/tasks.hpp"
#include "scripted_sync.hpp"

using namespace qv;
using namespace qv::testing;
using Status = RepositorySyncModel::Status;
using Held = ProjectWriteModel::Held;

namespace {

// A project of repository models over one scripted sync and one call log.
template <typename Executor>
struct Sheet {
  std::shared_ptr<ScriptedSync> sync = std::make_shared<ScriptedSync>();
  Executor tasks;
  std::vector<std::shared_ptr<RepositorySyncModel>> models;
  std::shared_ptr<ProjectWriteModel> model = std::make_shared<ProjectWriteModel>(Project{}, [this] { return models; });
  std::vector<bool> workingAtEachChange;
  // Repositories, by full name, for which no token is to be had.
  std::set<std::string> withoutToken;

  Sheet() {
    QObject::connect(model.get(), &ObservableModel::changed,
                     [this] { workingAtEachChange.push_back(model->isWorking()); });
  }
  // A repository "acme/<name>" whose reviews are `answers`, in order.
  std::shared_ptr<RepositorySyncModel> add(const std::string& name, std::vector<RepositorySyncResult<Review>> answers) {
    auto repository = std::make_shared<RepositorySyncModel>(
        managedRepository("acme", name), Project{}, sync,
        [this](const ManagedRepository& repository) {
          return answerToken(withoutToken.contains(repository.fullName()) ? std::nullopt
                                                                          : std::optional<std::string>("gho_token"));
        },
        tasks);
    sync->script("acme/" + name, std::move(answers));
    models.push_back(repository);
    return repository;
  }
  std::vector<std::string> toWrite() const {
    std::vector<std::string> names;
    for (const auto& repository : model->repositoriesToWrite()) names.push_back(repository->repository().fullName());
    return names;
  }
};

Review withDrift(Review review) {
  review.review.drift = {changed("model", "\"y\"")};
  return review;
}

Review withError(Review review) {
  review.review.findings = {Finding{{"model"}, Finding::Problem::unknownValue, Finding::Severity::error}};
  return review;
}

Review waitingPullRequest() {
  Review review = settledReview();
  review.waiting = GitHubPullRequest{};
  review.waiting->number = 12;
  review.waiting->htmlUrl = "https://github.com/acme/web/pull/12";
  return review;
}

}  // namespace

TEST(ProjectWriteModel, AProjectWithoutRepositoriesHasNothingToWriteOrHold) {
  Sheet<InlineTasks> sheet;
  EXPECT_TRUE(sheet.model->repositoriesToWrite().empty());
  EXPECT_TRUE(sheet.model->heldRepositories().empty());
  QCoro::waitFor(sheet.model->refreshAll());
  EXPECT_EQ(sheet.workingAtEachChange, (std::vector<bool>{true, false}));
}

TEST(ProjectWriteModel, EachRepositoryIsWrittenHeldWithItsFirstReasonOrLeftOut) {
  Sheet<InlineTasks> sheet;
  Review archived = reviewWithChanges();
  archived.gitHub.archived = true;
  Review noPush = reviewWithChanges();
  noPush.gitHub.permissions->push = false;
  Review noPermissions = withError(reviewWithChanges());
  noPermissions.gitHub.permissions.reset();
  sheet.add("unreviewed", {});
  sheet.add("settled", {settledReview()});
  sheet.add("web", {reviewWithChanges(2)});
  sheet.add("drift-and-error", {withError(withDrift(reviewWithChanges()))});
  sheet.add("error", {withError(reviewWithChanges())});
  sheet.add("archived", {archived});
  sheet.add("no-push", {noPush});
  sheet.add("no-permissions", {noPermissions});
  sheet.add("api", {reviewWithChanges(1)});
  // Only drift, with nothing to write: not listed.
  sheet.add("drift-only", {withDrift(settledReview())});
  // Refresh all but the first.
  for (std::size_t index = 1; index < sheet.models.size(); ++index) QCoro::waitFor(sheet.models[index]->refresh());

  EXPECT_EQ(sheet.toWrite(), (std::vector<std::string>{"acme/web", "acme/api"}));
  EXPECT_EQ(
      sheet.model->heldRepositories(),
      (std::vector<Held>{{"acme/drift-and-error", "A change made outside Quorvalent waits for a choice on its page."},
                         {"acme/error", "Something in the content stops the write. See its page."},
                         {"acme/archived", "The connected GitHub account cannot write to it."},
                         {"acme/no-push", "The connected GitHub account cannot write to it."},
                         {"acme/no-permissions", "Something in the content stops the write. See its page."}}));

  // Deciding the drift moves the repository on to its next reason.
  auto drifted = sheet.models[3];
  QCoro::waitFor(drifted->resolve(changed("model", "\"y\""), RepositoryDriftChoice::discard, SettingsKind::settings));
  EXPECT_EQ(sheet.model->heldRepositories().front(),
            (Held{"acme/drift-and-error", "Something in the content stops the write. See its page."}));
}

TEST(ProjectWriteModel, WriteAllWritesInTurnAndNamesWhatWasNotWritten) {
  Sheet<HeldTasks> sheet;
  sheet.sync->outcomes["acme/web"] = RepositoryFileSync::pullRequestOpen{12, "https://github.com/acme/web/pull/12"};
  sheet.add("web", {reviewWithChanges(1), waitingPullRequest()});
  sheet.add("api", {reviewWithChanges(1), reviewWithChanges(1)});
  auto refreshing = sheet.model->refreshAll();
  sheet.tasks.releaseAll();
  QCoro::waitFor(refreshing);
  sheet.sync->calls.clear();
  sheet.workingAtEachChange.clear();

  auto writing = sheet.model->writeAll();
  // One write at a time: the second waits for the first and its review.
  EXPECT_EQ(sheet.tasks.held(), 1u);
  EXPECT_TRUE(sheet.model->isWorking());
  const std::size_t before = sheet.tasks.started();
  ASSERT_TRUE(sheet.tasks.release(before - 1));
  EXPECT_EQ(sheet.sync->operations(), std::vector<std::string>{"write acme/web"});
  EXPECT_EQ(sheet.tasks.held(), 1u);  // the write's own review
  sheet.tasks.releaseAll();
  QCoro::waitFor(writing);

  EXPECT_EQ(sheet.sync->operations(),
            (std::vector<std::string>{"write acme/web", "review acme/web", "write acme/api", "review acme/api"}));
  EXPECT_EQ(sheet.model->notice(), Notice::problem("1 pull request opened, not written: acme/api. See their pages."));
  EXPECT_EQ(sheet.workingAtEachChange, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(sheet.models[1]->status(), Status::changesWaiting{1});
}

TEST(ProjectWriteModel, TheNoticeSumsUpEveryRepositoryOnce) {
  struct Case {
    std::size_t written, opened;
    std::vector<std::string> notWritten;
    Notice notice;
  };
  const Case cases[] = {
      {1,
       1,
       {"owner/three"},
       Notice::problem("1 repository written, 1 pull request opened, not written: owner/three. See their pages.")},
      {2,
       0,
       {"owner/one", "owner/two"},
       Notice::problem("2 repositories written, not written: owner/one, owner/two. See their pages.")},
      {0, 0, {"owner/one"}, Notice::problem("Not written: owner/one. See their pages.")},
      {1, 2, {}, Notice::success("1 repository written, 2 pull requests opened.")},
      {3, 0, {}, Notice::success("3 repositories written.")},
  };
  for (const Case& c : cases) {
    const Notice notice = ProjectWriteModel::writeNotice(c.written, c.opened, c.notWritten);
    EXPECT_EQ(notice, c.notice) << c.notice.text;
  }

  // Committed, opened and failed, through the repositories' own writes.
  Sheet<InlineTasks> sheet;
  sheet.sync->outcomes["acme/two"] = RepositoryFileSync::pullRequestOpen{3, "u"};
  sheet.add("one", {reviewWithChanges(1), settledReview()});
  sheet.add("two", {reviewWithChanges(1), waitingPullRequest()});
  sheet.add("three", {reviewWithChanges(1)});
  QCoro::waitFor(sheet.model->refreshAll());
  // Only the third write fails: its failure is scripted once the second has opened its pull request.
  QObject::connect(sheet.models[1].get(), &ObservableModel::changed, [&] {
    if (sheet.models[1]->status().is<Status::pullRequestOpen>()) {
      sheet.sync->failing.emplace("write", BackendError::unexpected("down"));
    }
  });
  QCoro::waitFor(sheet.model->writeAll());
  EXPECT_EQ(sheet.model->notice(),
            Notice::problem("1 repository written, 1 pull request opened, not written: acme/three. See their pages."));
  EXPECT_EQ(sheet.models[2]->status(), Status::failed{Explanation::explainError(BackendError::unexpected("down"))});
}

TEST(ProjectWriteModel, AWriteSkippedForWantOfATokenIsNotWrittenWhateverStatusTheRepositoryKept) {
  Sheet<InlineTasks> sheet;
  // A pull request waits and new changes came since: it can be written, its status is the
  // waiting pull request.
  Review waitingWithChanges = reviewWithChanges(2);
  waitingWithChanges.waiting = waitingPullRequest().waiting;
  sheet.add("web", {waitingWithChanges});
  sheet.add("api", {reviewWithChanges(1), settledReview()});
  QCoro::waitFor(sheet.model->refreshAll());
  ASSERT_EQ(sheet.models[0]->status(), (Status::pullRequestOpen{12, "https://github.com/acme/web/pull/12"}));
  ASSERT_EQ(sheet.toWrite(), (std::vector<std::string>{"acme/web", "acme/api"}));
  sheet.sync->calls.clear();

  // acme/web's token is gone by the time of the write.
  sheet.withoutToken.insert("acme/web");
  QCoro::waitFor(sheet.model->writeAll());
  EXPECT_EQ(sheet.sync->operations(), (std::vector<std::string>{"write acme/api", "review acme/api"}));
  EXPECT_EQ(sheet.model->notice(),
            Notice::problem("1 repository written, not written: acme/web. See their pages."));
  EXPECT_EQ(sheet.models[0]->status(), (Status::pullRequestOpen{12, "https://github.com/acme/web/pull/12"}));
}

TEST(ProjectWriteModel, NothingToWriteLeavesTheSheetAsItWas) {
  Sheet<InlineTasks> sheet;
  sheet.add("web", {settledReview()});
  QCoro::waitFor(sheet.model->refreshAll());
  sheet.model->setNotice(Notice::success("2 repositories written."));
  sheet.workingAtEachChange.clear();
  sheet.sync->calls.clear();

  QCoro::waitFor(sheet.model->writeAll());
  EXPECT_TRUE(sheet.workingAtEachChange.empty());
  EXPECT_EQ(sheet.model->notice(), Notice::success("2 repositories written."));
  EXPECT_TRUE(sheet.sync->calls.empty());
}

TEST(ProjectWriteModel, EveryReviewRunsAtOnceAndLookingAgainWaitsForNone) {
  Sheet<HeldTasks> sheet;
  for (int index = 0; index < 30; ++index) sheet.add("r" + std::to_string(index), {reviewWithChanges(1)});
  sheet.model->setNotice(Notice::success("1 repository written."));

  auto refreshing = sheet.model->refreshAll();
  EXPECT_EQ(sheet.tasks.started(), 30u);
  EXPECT_EQ(sheet.tasks.held(), 30u);
  EXPECT_TRUE(sheet.model->isWorking());

  // "Look again" while working does nothing; a refresh runs anyway.
  auto lookingAgain = sheet.model->reviewAll();
  EXPECT_EQ(sheet.tasks.started(), 30u);
  EXPECT_EQ(sheet.model->notice(), Notice::success("1 repository written."));
  auto again = sheet.model->refreshAll();
  EXPECT_EQ(sheet.tasks.started(), 60u);

  ASSERT_TRUE(sheet.tasks.release(0));
  EXPECT_TRUE(sheet.model->isWorking());
  sheet.tasks.releaseAll();
  QCoro::waitFor(refreshing);
  QCoro::waitFor(again);
  QCoro::waitFor(lookingAgain);
  EXPECT_FALSE(sheet.model->isWorking());
  for (const auto& repository : sheet.models) EXPECT_EQ(repository->status(), Status::changesWaiting{1});

  // Once idle, "Look again" clears the notice and reviews every repository.
  auto reviewing = sheet.model->reviewAll();
  EXPECT_EQ(sheet.tasks.held(), 30u);
  EXPECT_FALSE(sheet.model->notice());
  sheet.tasks.releaseAll();
  QCoro::waitFor(reviewing);
  EXPECT_FALSE(sheet.model->isWorking());
}
