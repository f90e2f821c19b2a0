/*
 * Tests the write-all sheet as it comes up over a plain 800 by 700 window through a SheetPresenter
 * bound to the navigation. WriteAllHost registers the presenter with a factory for the sheet, and
 * open() names the sheet in the navigation and processes events so the presenter can show it.
 * sheet() reads the presenter's current sheet again, so after a close it returns null. Each test
 * builds a ProjectWorld with a fake GitHub and store, then checks the sheet's blocks, buttons and
 * notices, and the calls GitHub recorded.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "project/sheet_presenter.hpp"
#include "project/write_all_sheet.hpp"
#include "project_world.hpp"
#include "support/keyboard_walk.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The window the sheet comes up over, presenting the project's write-all sheet while the
// navigation names it.
template <typename Executor>
struct WriteAllHost {
  // Held by reference: the host must not outlive the world it was built over, and its factory
  // lambda captures the same world.
  ProjectWorld<Executor>& world;
  QWidget window;
  // Set in the constructor from SheetPresenter::forValue; sheet() reads through it instead of
  // caching a sheet pointer, so a closed sheet reads as null.
  SheetPresenter* presenter;

  // The presenter is registered before the window shows, so a navigation change made later in
  // open() finds it ready; its lambda builds a WriteAllSheet over the world's project and app when
  // the presenter asks for one.
  explicit WriteAllHost(ProjectWorld<Executor>& world) : world(world) {
    window.resize(800, 700);
    presenter = SheetPresenter::forValue(window, world.navigation, Sheet::writeAll(world.web.id),
                                         [&world] { return new WriteAllSheet(world.web, world.app); });
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Setting the navigation alone shows nothing; processEvents lets the presenter react before
  // sheet() is read, and the result is null if no sheet came up.
  WriteAllSheet* open() {
    world.navigation.setSheet(Sheet::writeAll(world.web.id));
    QCoreApplication::processEvents();
    return sheet();
  }
  // qobject_cast gives null both when the presenter has no sheet and when its sheet is not a
  // WriteAllSheet.
  WriteAllSheet* sheet() const { return qobject_cast<WriteAllSheet*>(presenter->sheet()); }
};

// Keeps block order, so a comparison checks the order of the names as well as which names there
// are.
std::vector<QString> names(const std::vector<RepositoryWrite*>& blocks) {
  std::vector<QString> out;
  for (auto* block : blocks) out.push_back(block->nameView()->text());
  return out;
}

}  // namespace

// HeldTasks keeps each review and GitHub call queued until released, so the test can look at the
// sheet while it is still reviewing and while it is writing.
TEST(WriteAllSheet, ReviewsOnOpeningThenWritesEveryRepositoryInTurnEvenAfterItIsClosed) {
  ProjectWorld<HeldTasks> world;
  world.loadRepositories();
  WriteAllHost host(world);
  WriteAllSheet* sheet = host.open();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_TRUE(sheet->isModal());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  // Fixed sizes for this 800 by 700 host window.
  EXPECT_EQ(sheet->width(), 576);
  EXPECT_EQ(sheet->list()->height(), 512);

  // The reviews are held: the indicators, and nothing to start.
  EXPECT_TRUE(sheet->topProgressView()->isVisible());
  EXPECT_TRUE(sheet->progressView()->isVisible());
  EXPECT_FALSE(sheet->lookAgainButton()->isEnabled());
  EXPECT_EQ(sheet->closeButton()->text(), "Close");
  look(*sheet, "write_all_reviewing");

  // Runs every queued review; processEvents then delivers the results to the sheet.
  world.tasks.releaseAll();
  QCoreApplication::processEvents();
  // The blocks are sorted by name, so acme/three comes before acme/two.
  EXPECT_EQ(names(sheet->blocks()), (std::vector<QString>{"acme/one", "acme/three", "acme/two"}));
  EXPECT_EQ(sheet->writeButton()->text(), "Write to 3 repositories");
  EXPECT_TRUE(sheet->writeButton()->isEnabled());
  EXPECT_FALSE(sheet->topProgressView()->isVisible());
  EXPECT_FALSE(sheet->nothingToWriteView()->isVisible());
  EXPECT_FALSE(sheet->heldSection()->isVisible());
  EXPECT_EQ(sheet->closeButton()->text(), "Cancel");
  RepositoryWrite* first = sheet->blocks().front();
  EXPECT_EQ(first->detailView()->text(), "main \u00B7 commits, or opens a pull request where the branch asks for one");
  EXPECT_TRUE(first->planList()->isVisible());
  ASSERT_EQ(first->planList()->rows().size(), 1u);
  EXPECT_FALSE(first->statuslineView()->isVisible());
  EXPECT_TRUE(first->fileButton()->isVisible());
  look(*sheet, "write_all_three");

  // The blocks that came with the reviews left the keyboard with the sheet; Return on Cancel,
  // reached by Tab, writes nothing and leaves the sheet up.
  ASSERT_TRUE(sheet->isActiveWindow());
  // At most 40 Tab steps, so a focus cycle that never reaches Cancel fails the assert instead of
  // looping forever.
  for (int step = 0; step < 40 && QApplication::focusWidget() != sheet->closeButton(); ++step) tabStep(*sheet, true);
  ASSERT_EQ(QApplication::focusWidget(), sheet->closeButton());
  QTest::keyClick(sheet->closeButton(), Qt::Key_Return);
  QCoreApplication::processEvents();
  // The project's write model is not working, so Return on Cancel started no write.
  EXPECT_FALSE(world.app->projectWriteModel(world.web)->isWorking());
  EXPECT_TRUE(sheet->writeButton()->isEnabled());
  EXPECT_EQ(host.sheet(), sheet);

  QTest::mouseClick(sheet->writeButton(), Qt::LeftButton);
  EXPECT_FALSE(sheet->writeButton()->isEnabled());
  EXPECT_FALSE(sheet->lookAgainButton()->isEnabled());
  EXPECT_TRUE(sheet->progressView()->isVisible());
  EXPECT_EQ(sheet->closeButton()->text(), "Close");
  EXPECT_EQ(sheet->closeButton()->toolTip(), "Closes this window. What is running goes on.");
  // One held call at a time until the first write has reached GitHub and the second waits.
  while (world.github.writes().size() < 1) ASSERT_TRUE(releaseFirst(world.tasks));
  look(*sheet, "write_all_writing");

  // Closing in the middle of the writes removes the sheet and clears the navigation. The writes
  // still finish after releaseAll, because the write model is held by the app and not by the
  // sheet.
  QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(host.sheet(), nullptr);
  EXPECT_FALSE(world.navigation.sheet());
  world.tasks.releaseAll();
  QCoreApplication::processEvents();
  // One commit each, in list order.
  std::vector<std::string> moved;
  // Only the PATCH lines, one ref update per repository, are kept; file and commit calls are left
  // out of the order check.
  for (const std::string& line : world.github.writes()) {
    if (line.starts_with("PATCH")) moved.push_back(line);
  }
  EXPECT_EQ(moved, (std::vector<std::string>{"PATCH /repos/acme/one/git/refs/heads/main",
                                             "PATCH /repos/acme/three/git/refs/heads/main",
                                             "PATCH /repos/acme/two/git/refs/heads/main"}));
  EXPECT_TRUE(world.github.file("acme/two", ".claude/settings.json"));
  const auto model = world.app->projectWriteModel(world.web);
  EXPECT_FALSE(model->isWorking());
  EXPECT_EQ(model->notice(), Notice::success("3 repositories written."));

  // Opened again: the report until the new review clears it, then nothing to write.
  sheet = host.open();
  ASSERT_NE(sheet, nullptr);
  world.tasks.releaseAll();
  QCoreApplication::processEvents();
  EXPECT_FALSE(sheet->noticeBanner()->notice());
  EXPECT_TRUE(sheet->nothingToWriteView()->isVisible());
  EXPECT_EQ(sheet->writeButton()->text(), "Write");
  EXPECT_FALSE(sheet->writeButton()->isEnabled());
  look(*sheet, "write_all_nothing");
}

// Inline tasks run the reviews at once. Having push false, archived, and push unknown all give the
// same reason, and none of the three gets a block.
TEST(WriteAllSheet, RepositoriesThatCannotBeWrittenAreNamedWithTheirReason) {
  ProjectWorld<InlineTasks> world;
  world.github.add(ServedRepository{.id = 101, .name = "one", .push = false});
  world.github.add(ServedRepository{.id = 102, .name = "two", .archived = true});
  world.github.add(ServedRepository{.id = 103, .name = "three", .push = std::nullopt});
  world.loadRepositories();
  WriteAllHost host(world);
  WriteAllSheet* sheet = host.open();
  ASSERT_NE(sheet, nullptr);
  QCoreApplication::processEvents();

  EXPECT_TRUE(sheet->blocks().empty());
  EXPECT_FALSE(sheet->topProgressView()->isVisible());
  EXPECT_FALSE(sheet->nothingToWriteView()->isVisible());
  EXPECT_TRUE(sheet->heldSection()->isVisible());
  EXPECT_EQ(sheet->heldSection()->titleView()->text(), "Not written now");
  const QString reason = "The connected GitHub account cannot write to it.";
  EXPECT_EQ(sheet->heldShown(),
            (std::vector<std::pair<QString, QString>>{{"acme/one", reason}, {"acme/three", reason}, {"acme/two", reason}}));
  EXPECT_EQ(sheet->writeButton()->text(), "Write");
  EXPECT_FALSE(sheet->writeButton()->isEnabled());
  look(*sheet, "write_all_held");

  // Escape closes it like "Cancel" and takes it down in the navigation.
  QTest::keyClick(sheet, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_EQ(host.sheet(), nullptr);
  EXPECT_FALSE(world.navigation.sheet());
}

TEST(WriteAllSheet, ABlockShowsWhatItsWriteChangesAndItsFileStaysOpenAcrossRedraws) {
  ProjectWorld<InlineTasks> world;
  // acme/three holds the project's settings already and only gets a rule file.
  world.github.add(ServedRepository{.id = 103, .name = "three", .files = {{".claude/settings.json", "{\n  \"model\": \"opus\"\n}\n"}}});
  world.store->putLayer(SettingsLayer{LayerTarget::repository(world.repositories[2].id), SettingsKind::rules,
                                      *JSONObject::parse(R"({"rules": ["testing"]})"), 1, std::nullopt});
  world.loadRepositories();
  WriteAllHost host(world);
  WriteAllSheet* sheet = host.open();
  ASSERT_NE(sheet, nullptr);
  QCoreApplication::processEvents();
  ASSERT_EQ(names(sheet->blocks()), (std::vector<QString>{"acme/one", "acme/three", "acme/two"}));

  RepositoryWrite* rulesOnly = sheet->blocks()[1];
  EXPECT_TRUE(rulesOnly->nameView()->isVisible());
  EXPECT_FALSE(rulesOnly->planList()->isVisible());
  EXPECT_FALSE(rulesOnly->statuslineView()->isVisible());
  EXPECT_FALSE(rulesOnly->fileButton()->isVisible());

  RepositoryWrite* one = sheet->blocks()[0];
  EXPECT_EQ(one->diffView(), nullptr);
  QTest::mouseClick(one->fileButton(), Qt::LeftButton);
  ASSERT_NE(one->diffView(), nullptr);
  EXPECT_TRUE(one->diffView()->isVisible());
  bool showsModel = false;
  // Null rows are skipped; the flag becomes true if any line of the diff contains "opus".
  for (const auto* line : one->diffView()->rows()) showsModel |= line && line->text.view().find("opus") != std::string::npos;
  EXPECT_TRUE(showsModel);
  // The three lines of the settings file that acme/three already holds: the opening brace, the
  // model line and the closing brace.
  EXPECT_EQ(one->diffView()->diff().addedCount(), 3);
  EXPECT_EQ(sheet->blocks()[2]->diffView(), nullptr);
  look(*sheet, "write_all_file_open");

  // Redraws as every repository is reviewed again keep the block and its open file.
  QTest::mouseClick(sheet->lookAgainButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  ASSERT_EQ(sheet->blocks()[0], one);
  EXPECT_TRUE(one->fileButton()->isChecked());
  EXPECT_TRUE(one->diffView()->isVisible());
}

TEST(WriteAllSheet, AWriteWithoutATokenIsNotWrittenThoughAPullRequestWaits) {
  ProjectWorld<InlineTasks> world;
  // acme/one's settings pull request #12 waits, and the project's layer changed since.
  ServedRepository one{.id = 101, .name = "one"};
  one.openPullRequests[12] = "quorvalent/settings";
  world.github.add(one);
  SyncState waiting;
  waiting.repositoryId = world.repositories[0].id;
  waiting.status = SyncStatus::pullRequestOpen;
  waiting.pullRequestNumber = 12;
  waiting.pending = *JSONObject::parse(R"({"model": "sonnet"})");
  world.store->putSyncState(waiting);
  world.reviewAll();
  ASSERT_TRUE(world.model(0)->status().is<RepositorySyncModel::Status::pullRequestOpen>());
  ASSERT_TRUE(world.model(0)->canWrite());

  WriteAllHost host(world);
  WriteAllSheet* sheet = host.open();
  ASSERT_NE(sheet, nullptr);
  QCoreApplication::processEvents();
  ASSERT_EQ(sheet->writeButton()->text(), "Write to 3 repositories");

  // The account goes once the reviews are in.
  world.settle(world.app->gitHubAccounts()->disconnect(world.lee));
  // Counts the calls already made; an unchanged count after the click shows the write never
  // reached GitHub.
  const std::size_t asked = world.github.fake.log().size();
  QTest::mouseClick(sheet->writeButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(world.github.fake.log().size(), asked);
  const auto notice = world.app->projectWriteModel(world.web)->notice();
  EXPECT_EQ(notice, Notice::problem("Not written: acme/one, acme/three, acme/two. See their pages."));
  ASSERT_NE(sheet->noticeBanner()->banner(), nullptr);
  EXPECT_EQ(sheet->noticeBanner()->banner()->text(), QString::fromStdString(notice->text));
  look(*sheet, "write_all_no_token");
}

TEST(WriteAllSheet, AListOfOnlyHeldRepositoriesIsAStopTheKeyboardScrolls) {
  // Rows without a control of their own: Tab stops at the list itself, so that it can be scrolled.
  ProjectWorld<InlineTasks> world;
  world.github.add(ServedRepository{.id = 101, .name = "one", .push = false});
  world.github.add(ServedRepository{.id = 102, .name = "two", .push = false});
  world.github.add(ServedRepository{.id = 103, .name = "three", .push = false});
  // Ids 200 to 211 add twelve more repositories without push rights, fifteen in all, enough that
  // the list must scroll.
  for (std::uint64_t id = 200; id < 212; ++id) {
    const std::string name = "held-" + std::to_string(id);
    ManagedRepository repository{UUID::random(), world.web.id, id, "acme", name, "main"};
    world.store->addRepository(repository);
    world.repositories.push_back(repository);
    world.github.add(ServedRepository{.id = id, .name = name, .push = false});
  }
  world.loadRepositories();
  WriteAllHost host(world);
  WriteAllSheet* sheet = host.open();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  QCoreApplication::processEvents();
  ASSERT_TRUE(sheet->blocks().empty());
  QScrollArea& list = *sheet->list();
  ASSERT_GT(list.verticalScrollBar()->maximum(), 0);

  // At most ten presses. When nothing has focus yet, the key goes to the sheet so that the first
  // Tab lands somewhere.
  for (int stops = 0; stops < 10 && QApplication::focusWidget() != &list; ++stops) {
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : sheet, Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), &list);
  // With the list as the focus stop, PageDown moves its vertical bar away from zero.
  QTest::keyClick(&list, Qt::Key_PageDown);
  EXPECT_GT(list.verticalScrollBar()->value(), 0);
}
