// "How changes reach the repository" over the real workspace model on an in-memory backend that
// can refuse a call: the radio button checked is the stored record's, the removal is confirmed
// and leaves the repository's page whatever its outcome.

#include <gtest/gtest.h>

#include <QTest>

#include "repository/write_mode_section.hpp"
#include "repository_fixture.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Shows the write-mode section for the app's repository on a page. Executor is handed to
// RepositoryApp: with InlineTasks a save reaches the backend during the click, with HeldTasks it
// waits until app.tasks.releaseAll().
template <typename Executor>
struct Section {
  RepositoryApp<Executor> app;
  qv::testing::Page page{QColor(0xF6, 0xF7, 0xF9), 560};
  RepositoryWriteModeSection* view = nullptr;

  // The repository is set in navigation before the section is built, so the section is made for
  // that repository.
  Section() {
    app.start();
    app.navigation.setRepository(app.repository.id);
    view = page.add(new RepositoryWriteModeSection(app.app, app.navigation, app.model()));
    page.show();
  }
  void click(SyncStrategy strategy) const { clickMark(radio(strategy)); }
  // Indexes the buttons by the enum's value, so strategyButtons() must list them in the order
  // auto_, direct, pullRequest; the label checks in the first test hold that order.
  QRadioButton* radio(SyncStrategy strategy) const { return view->strategyButtons()[static_cast<std::size_t>(strategy)]; }
  SyncStrategy checked() const {
    for (SyncStrategy strategy : {SyncStrategy::auto_, SyncStrategy::direct, SyncStrategy::pullRequest}) {
      if (radio(strategy)->isChecked()) return strategy;
    }
    // Falls back to auto_ when no button is checked.
    return SyncStrategy::auto_;
  }
  // Reads the in-memory backend directly, past the workspace model, taking the first repository
  // listed under app.web.
  SyncStrategy storedInBackend() const { return app.memory->listRepositories(app.web.id)->front().syncStrategy; }
  std::string workspaceNotice() const {
    const auto& notice = app.app->workspace()->notice();
    // Gives a fixed text when there is no notice so the tests compare plain strings.
    return notice ? notice->text : "(none)";
  }
};

}  // namespace

// With InlineTasks the save runs during the click, while the view follows only after a turn. Once
// the backend refuses setSyncStrategy, the earlier choice stays both checked and stored.
TEST(RepositoryWriteMode, TheCheckedStrategyIsTheStoredOneAfterASaveAndStaysAfterARefusal) {
  Section<InlineTasks> section;
  EXPECT_EQ(section.radio(SyncStrategy::auto_)->text(), "Commit when allowed");
  EXPECT_EQ(section.radio(SyncStrategy::direct)->text(), "Always commit");
  EXPECT_EQ(section.radio(SyncStrategy::pullRequest)->text(), "Always a pull request");
  EXPECT_EQ(section.checked(), SyncStrategy::direct);
  // Lets queued events run so the picture shows the settled section.
  RepositoryApp<>::turn();
  savePicture(section.page, "repository_write_mode");

  section.click(SyncStrategy::pullRequest);
  // Read before any turn: with InlineTasks the click has already stored the choice.
  EXPECT_EQ(section.storedInBackend(), SyncStrategy::pullRequest);
  RepositoryApp<>::turn();
  EXPECT_EQ(section.checked(), SyncStrategy::pullRequest);
  EXPECT_EQ(section.app.stored().syncStrategy, SyncStrategy::pullRequest);

  // From here the backend refuses setSyncStrategy, so the click on auto_ must leave both the view
  // and the stored record at pullRequest and raise the explained refusal as the workspace notice.
  section.app.backend->failing.insert("setSyncStrategy");
  section.click(SyncStrategy::auto_);
  RepositoryApp<>::turn();
  EXPECT_EQ(section.checked(), SyncStrategy::pullRequest);
  EXPECT_EQ(section.storedInBackend(), SyncStrategy::pullRequest);
  EXPECT_EQ(section.workspaceNotice(), Explanation::explainError(RefusingBackend::refusal()));
}

TEST(RepositoryWriteMode, WhileASaveRunsThePickerWaitsAndTheClickDoesNotCheckAButton) {
  Section<HeldTasks> section;
  section.click(SyncStrategy::auto_);
  RepositoryApp<HeldTasks>::turn();
  // The held save has not finished, so the clicked auto_ is not checked yet and the buttons are
  // disabled.
  EXPECT_EQ(section.checked(), SyncStrategy::direct);
  EXPECT_FALSE(section.radio(SyncStrategy::pullRequest)->isEnabled());
  RepositoryApp<>::turn();
  savePicture(section.page, "repository_write_mode_saving");
  // This click reaches a disabled button and is dropped, which is why auto_, not pullRequest, is
  // stored once the held tasks run.
  section.click(SyncStrategy::pullRequest);
  section.app.tasks.releaseAll();
  RepositoryApp<HeldTasks>::turn();
  EXPECT_EQ(section.storedInBackend(), SyncStrategy::auto_);
  EXPECT_EQ(section.checked(), SyncStrategy::auto_);
  EXPECT_TRUE(section.radio(SyncStrategy::pullRequest)->isEnabled());
}

TEST(RepositoryWriteMode, TheRemovalIsConfirmedAndLeavesThePageWhateverItsOutcome) {
  for (const bool refused : {true, false}) {
    // Names the round in any failure message.
    SCOPED_TRACE(refused ? "refused" : "removed");
    Section<InlineTasks> section;
    auto& app = section.app;

    QTest::mouseClick(section.view->removeButton(), Qt::LeftButton);
    QMessageBox* confirmation = section.view->confirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), "Remove acme/web from Web?");
    EXPECT_EQ(confirmation->informativeText(),
              "Quorvalent stops keeping its settings in line. The file in the repository stays as it is.");
    EXPECT_EQ(confirmation->windowModality(), Qt::WindowModal);
    RepositoryApp<>::turn();
    savePicture(*confirmation, "repository_removal_confirmation");
    // Cancel changes nothing.
    QTest::mouseClick(confirmation->button(QMessageBox::Cancel), Qt::LeftButton);
    RepositoryApp<>::turn();
    EXPECT_FALSE(section.view->isRemoving());
    EXPECT_EQ(app.navigation.repository(), app.repository.id);
    EXPECT_EQ(app.memory->listRepositories(app.web.id)->size(), 1u);

    // The refusal is set only after the cancelled step, so cancelling is checked the same way in
    // both rounds.
    if (refused) app.backend->failing.insert("removeRepository");
    QTest::mouseClick(section.view->removeButton(), Qt::LeftButton);
    confirmation = section.view->confirmation();
    ASSERT_NE(confirmation, nullptr);
    QAbstractButton* remove = nullptr;
    // Finds the confirming button by its destructive role, then checks its text separately.
    for (QAbstractButton* button : confirmation->buttons()) {
      if (confirmation->buttonRole(button) == QMessageBox::DestructiveRole) remove = button;
    }
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), "Remove");
    QTest::mouseClick(remove, Qt::LeftButton);
    RepositoryApp<>::turn();
    // Navigation leaves the repository in both rounds; only the counts below differ, one
    // repository kept when refused and none when removed.
    EXPECT_FALSE(app.navigation.repository());
    EXPECT_EQ(app.memory->listRepositories(app.web.id)->size(), refused ? 1u : 0u);
    EXPECT_EQ(app.app->workspace()->repositories().at(app.web.id).size(), refused ? 1u : 0u);
    EXPECT_EQ(section.workspaceNotice(),
              refused ? Explanation::explainError(RefusingBackend::refusal()) : std::string("(none)"));
  }
}
