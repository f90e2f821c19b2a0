/*
 * Tests the repository list's row and its state badge as they are drawn. `Synced` pairs a sync
 * model with a scripted sync whose reviews each test queues, and `showRow` puts a row on a shown
 * page. Between them they check the badge's tone and symbol at each level, the plain-text name,
 * privacy and write mode, and the languages taken from a review over the repository record. They
 * also check the progress indicator that stands during a held refresh, activation by click or key,
 * and that a row handed a new model stops listening to the old one.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>
#include <string>

#include "features/repository/scripted_sync.hpp"
#include "repository/repository_row.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;
using Level = Overview::Level;

namespace {

// Only the default branch is set here. Whether the repository is private is left to the caller,
// and the row reads "Public" when `isPrivate` is false.
ManagedRepository publicRepository(std::string owner = "acme", std::string name = "web") {
  ManagedRepository repository = managedRepository(owner, name);
  repository.defaultBranch = "main";
  return repository;
}

// A sync model whose token is always there, over a scripted sync whose reviews the test gives.
struct Synced {
  // A non-owning pointer to the scripted sync. The local shared_ptr ends with the constructor, so
  // this stays valid only as long as the model keeps the sync.
  ScriptedSync* sync;
  std::shared_ptr<RepositorySyncModel> model;

  // The project gets a random id each time, and every token request is answered with "gho_token".
  Synced(const ManagedRepository& repository, Tasks& tasks) {
    auto scripted = std::make_shared<ScriptedSync>();
    sync = scripted.get();
    model = std::make_shared<RepositorySyncModel>(
        repository, Project{repository.projectId, UUID::random(), "web", "Web"}, scripted,
        [](const ManagedRepository&) { return answerToken("gho_token"); }, tasks);
  }
};

// The page owns the row once added. After the window is exposed, pending events are processed, so
// geometry and visibility can be read right away.
void showRow(qv::testing::Page& page, RepositoryRow* row) {
  page.add(row);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QCoreApplication::processEvents();
}

}  // namespace

TEST(StateBadge, EachLevelHasItsToneAndSymbolAndTheUpwardDocumentIsForARepositoryOnly) {
  struct Case {
    Level level;
    Tone tone;
    std::optional<std::string> repositorySymbol;
    std::optional<std::string> ownSymbol;
  };
  // Each level's symbol is the same for a repository and for own settings except `toWrite`, which
  // points up for a repository and down for own settings. `unknown` has no symbol at all.
  const Case cases[] = {
      {Level::inSync, Tone::success, "checkmark", "checkmark"},
      {Level::unknown, Tone::neutral, std::nullopt, std::nullopt},
      {Level::waiting, Tone::accent, "arrow.triangle.pull", "arrow.triangle.pull"},
      {Level::toWrite, Tone::accent, "arrow.up.doc.fill", "arrow.down.doc.fill"},
      {Level::toDecide, Tone::warning, "exclamationmark.triangle.fill", "exclamationmark.triangle.fill"},
      {Level::failed, Tone::danger, "xmark.octagon.fill", "xmark.octagon.fill"},
  };
  qv::testing::Page page(QColor(0xF6, 0xF7, 0xF9));
  for (const Case& c : cases) {
    const Overview::Line repository{publicRepository(), "acme/web", "2 changes to write", "reason", c.level};
    // Own settings lines carry no reason, shown as `std::nullopt`, in contrast to the repository
    // line.
    const Overview::Line own{Overview::Subject::ownSettings{}, "My settings", "1 change to write", std::nullopt, c.level};
    auto* forRepository = page.add(new StateBadge(repository));
    auto* forOwn = page.add(new StateBadge(own));
    EXPECT_EQ(forRepository->tone(), c.tone) << c.level.rawValue();
    EXPECT_EQ(forRepository->symbol(), c.repositorySymbol) << c.level.rawValue();
    EXPECT_EQ(forOwn->tone(), c.tone) << c.level.rawValue();
    EXPECT_EQ(forOwn->symbol(), c.ownSymbol) << c.level.rawValue();
    // The state is the text; the title and reason are not shown.
    EXPECT_EQ(forRepository->text(), "2 changes to write");
    EXPECT_EQ(forRepository->accessibleName(), "2 changes to write");
  }
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  savePicture(page, "state_badges");
}

TEST(RepositoryRow, NamesTheRepositoryItsPrivacyBranchAndWriteModeAsPlainText) {
  InlineTasks tasks;
  struct Case {
    bool isPrivate;
    SyncStrategy strategy;
    std::string owner;
    QString privacy;
    QString branch;
  };
  // The owner of the second case is markup, and the row must show it literally. Owners other than
  // "acme" get the name "r", so that row's full name is "<b>o</b>/r".
  const Case cases[] = {
      {false, SyncStrategy::auto_, "acme", "Public",
       "main \u00B7 commits, or opens a pull request where the branch asks for one"},
      {true, SyncStrategy::direct, "<b>o</b>", "Private", "main \u00B7 commits to the branch"},
      {true, SyncStrategy::pullRequest, "acme", "Private", "main \u00B7 opens a pull request"},
  };
  qv::testing::Page page(QColor(0xF6, 0xF7, 0xF9), 560);
  for (const Case& c : cases) {
    ManagedRepository repository = publicRepository(c.owner, c.owner == "acme" ? "web" : "r");
    repository.isPrivate = c.isPrivate;
    repository.syncStrategy = c.strategy;
    Synced synced(repository, tasks);
    auto* row = page.add(new RepositoryRow(repository, synced.model));
    EXPECT_EQ(row->privacyView()->accessibleName(), c.privacy);
    EXPECT_EQ(row->branchView()->text(), c.branch);
    EXPECT_EQ(row->nameView()->fullText(), QString::fromStdString(repository.fullName()));
    EXPECT_EQ(row->nameView()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->accessibleName(), QString::fromStdString(repository.fullName()));
    // Before any refresh, every row reads "Not looked at yet" in a neutral tone, whatever its
    // settings.
    EXPECT_EQ(row->badge()->text(), "Not looked at yet");
    EXPECT_EQ(row->badge()->tone(), Tone::neutral);
  }
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  const auto rows = page.findChildren<RepositoryRow*>();
  ASSERT_EQ(rows.size(), 3);
  // The tags of "<b>o</b>/r" are shown, not read as markup.
  EXPECT_EQ(rows[1]->nameView()->fullText(), "<b>o</b>/r");
  savePicture(page, "repository_rows");

  // On a narrow page the write mode wraps, and each row is as tall as its lines there.
  page.setFixedWidth(300);
  page.adjustSize();
  settleLayouts();
  // Each row must be at least as tall as its height for that width, so a wrapped write mode is
  // never clipped.
  for (RepositoryRow* row : rows) EXPECT_GE(row->height(), row->heightForWidth(row->width()));
  savePicture(page, "repository_rows-narrow");
}

TEST(RepositoryRow, TheLanguagesAreTheReviewsOnceThereIsOneEvenAnEmptyMap) {
  InlineTasks tasks;
  ManagedRepository repository = publicRepository();
  // Out of 1000 bytes, Go is 90%, Shell 6% and Ruby 4%. Only the first two appear in the text
  // below.
  repository.languages = LanguageBytes{{"Go", 900}, {"Shell", 60}, {"Ruby", 40}};
  Synced synced(repository, tasks);
  Review review = settledReview();
  // After the refresh, this empty map hides the languages instead of falling back to the record's.
  review.languages = {};
  synced.sync->script("acme/web", {review});

  qv::testing::Page page(QColor(0xF6, 0xF7, 0xF9), 560);
  auto* row = new RepositoryRow(repository, synced.model);
  showRow(page, row);
  EXPECT_TRUE(row->languagesView()->isVisible());
  EXPECT_EQ(row->languagesView()->text(), "Go 90% \u00B7 Shell 6%");
  EXPECT_EQ(row->languagesView()->accessibleName(), "Languages: Go 90% \u00B7 Shell 6%");
  savePicture(page, "repository_row_languages");

  QCoro::waitFor(synced.model->refresh());
  EXPECT_FALSE(row->languagesView()->isVisible());
  EXPECT_EQ(row->badge()->text(), "Up to date");

  // 3 and 1 out of 4 bytes give 75% and 25%.
  review.languages = {{"Rust", 3}, {"C", 1}};
  synced.sync->reviews["acme/web"] = {review};
  QCoro::waitFor(synced.model->refresh());
  EXPECT_TRUE(row->languagesView()->isVisible());
  EXPECT_EQ(row->languagesView()->text(), "Rust 75% \u00B7 C 25%");
}

TEST(RepositoryRow, WhileARefreshRunsTheIndicatorStandsBeforeTheBadgeAndGoesWithTheWork) {
  HeldTasks tasks;
  const ManagedRepository repository = publicRepository();
  Synced synced(repository, tasks);
  synced.sync->script("acme/web", {reviewWithChanges(3)});
  qv::testing::Page page(QColor(0xF6, 0xF7, 0xF9), 560);
  auto* row = new RepositoryRow(repository, synced.model);
  showRow(page, row);
  EXPECT_FALSE(row->progressView()->isVisible());

  // The refresh is parked by HeldTasks, so exactly one task waits and the indicator shows.
  auto refresh = synced.model->refresh();
  QCoreApplication::processEvents();
  ASSERT_EQ(tasks.held(), 1u);
  ASSERT_TRUE(row->progressView()->isVisible());
  const QRect progress = row->progressView()->geometry();
  const QRect texts = row->branchView()->geometry();
  const QRect badge = row->badge()->geometry();
  // After the flexible space: right of the texts, right before the badge.
  EXPECT_GT(progress.left(), texts.right());
  EXPECT_LT(progress.right(), badge.left());
  EXPECT_LE(badge.left() - progress.right(), 16);
  savePicture(page, "repository_row_working");

  tasks.releaseAll();
  QCoreApplication::processEvents();
  EXPECT_FALSE(row->progressView()->isVisible());
  EXPECT_EQ(row->badge()->text(), "3 changes to write");
  EXPECT_EQ(row->badge()->symbol(), "arrow.up.doc.fill");
  savePicture(page, "repository_row_changes");
}

TEST(RepositoryRow, AClickAnywhereInItOrReturnOrSpaceActivatesItOnce) {
  InlineTasks tasks;
  const ManagedRepository repository = publicRepository();
  Synced synced(repository, tasks);
  qv::testing::Page page(QColor(0xF6, 0xF7, 0xF9), 560);
  auto* row = new RepositoryRow(repository, synced.model);
  showRow(page, row);
  QSignalSpy activated(row, &RepositoryRow::activated);

  // The empty space between the name and the badge.
  const int between = (row->nameView()->geometry().right() + row->badge()->geometry().left()) / 2;
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(between, row->height() / 2));
  EXPECT_EQ(activated.count(), 1);
  // On a text and on the badge alike.
  QTest::mouseClick(row->nameView(), Qt::LeftButton);
  QTest::mouseClick(row->badge(), Qt::LeftButton);
  EXPECT_EQ(activated.count(), 3);
  // A press that leaves the row before its release is no click.
  QTest::mousePress(row, Qt::LeftButton, {}, QPoint(between, row->height() / 2));
  QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(between, row->height() + 40));
  EXPECT_EQ(activated.count(), 3);

  row->setFocus();
  // Return and Space each add one activation, taking the count from 3 to 5.
  QTest::keyClick(row, Qt::Key_Return);
  QTest::keyClick(row, Qt::Key_Space);
  EXPECT_EQ(activated.count(), 5);
}

TEST(RepositoryRow, AChangedRecordIsShownWithTheModelHandedIn) {
  InlineTasks tasks;
  ManagedRepository repository = publicRepository();
  Synced first(repository, tasks);
  qv::testing::Page page(QColor(0xF6, 0xF7, 0xF9), 560);
  auto* row = new RepositoryRow(repository, first.model);
  showRow(page, row);

  repository.syncStrategy = SyncStrategy::pullRequest;
  repository.isPrivate = true;
  Synced second(repository, tasks);
  second.sync->script("acme/web", {reviewWithChanges(1)});
  // The new record's write mode and privacy show at once, and the badge follows the second model
  // after its refresh.
  row->setRepository(repository, second.model);
  EXPECT_EQ(row->branchView()->text(), "main \u00B7 opens a pull request");
  EXPECT_EQ(row->privacyView()->accessibleName(), "Private");
  QCoro::waitFor(second.model->refresh());
  EXPECT_EQ(row->badge()->text(), "1 change to write");
  // The model left behind no longer reaches the row.
  first.sync->script("acme/web", {settledReview()});
  // A settled review on the first model leaves the badge at the second model's text.
  QCoro::waitFor(first.model->refresh());
  EXPECT_EQ(row->badge()->text(), "1 change to write");
}
