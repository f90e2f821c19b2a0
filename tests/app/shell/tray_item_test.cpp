/*
 * Tests a TrayItem built from a Startup, the menu-bar setting and three callbacks: show the
 * window, quit, and whether the desktop has a tray. The fixture counts the first two callbacks and
 * sets the third through `hasTray`, which the lambda reads each time it is called. Each test
 * changes application state, such as the session, checking, check time or sync statuses, then
 * reads the item's label, menu texts and icon. The tests call `item` first and `signIn` after, so
 * the tray is already built when the workspace loads and must follow the change.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDateTime>

#include "shell/tray_item.hpp"
#include "shell_fixture.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Separators become "---" so an expected list shows where each one falls.
QStringList texts(QMenu& menu) {
  QStringList list;
  for (QAction* action : menu.actions()) list << (action->isSeparator() ? QStringLiteral("---") : action->text());
  return list;
}

// Returns the first action whose text matches exactly, or nullptr; callers that dereference it at
// once assume the item exists.
QAction* action(QMenu& menu, const QString& text) {
  for (QAction* found : menu.actions()) {
    if (found->text() == text) return found;
  }
  return nullptr;
}

class TrayItemTest : public ::testing::Test, public ShellFixture {
 protected:
  MenuBarSetting setting{settingsStore()};
  int shown = 0;
  int quits = 0;
  bool hasTray = false;

  std::unique_ptr<TrayItem> item(Startup& startup) {
    return std::make_unique<TrayItem>(
        startup, setting, [this] { ++shown; }, [this] { ++quits; }, [this] { return hasTray; });
  }
  // Signed in with the workspace and its repositories loaded.
  void signIn() {
    // Each step is awaited before the next: start the session, reload the workspace, then load the
    // repositories of every project in every organization.
    QCoro::waitFor(app->session()->start());
    QCoro::waitFor(app->workspace()->reload());
    for (const auto& [organization, projects] : app->workspace()->projects()) {
      for (const Project& project : projects) QCoro::waitFor(app->workspace()->loadRepositories(project));
    }
  }
};

TEST_F(TrayItemTest, AFailedStartOffersOnlyOpeningAndQuitting) {
  // A failed start offers two items: "Open" with no shortcut and "Quit" with Ctrl+Q; triggering
  // each calls its callback once.
  Startup startup(Startup::Failed{"t", "x"});
  auto tray = item(startup);
  EXPECT_EQ(tray->label(), (TrayItem::Label{"exclamationmark.triangle", "Quorvalent could not start"}));
  EXPECT_EQ(texts(*tray->menu()), (QStringList{"Open Quorvalent", "Quit Quorvalent"}));
  EXPECT_EQ(action(*tray->menu(), "Quit Quorvalent")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_TRUE(action(*tray->menu(), "Open Quorvalent")->shortcut().isEmpty());
  action(*tray->menu(), "Open Quorvalent")->trigger();
  action(*tray->menu(), "Quit Quorvalent")->trigger();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(quits, 1);
}

TEST_F(TrayItemTest, NobodySignedInSaysSo) {
  Startup startup(outcome);
  auto tray = item(startup);
  // Signing out after the item is built checks that the label and menu follow the session.
  QCoro::waitFor(app->session()->signOut());
  EXPECT_EQ(tray->label(), (TrayItem::Label{"checkmark.arrow.trianglehead.clockwise", "Quorvalent"}));
  EXPECT_EQ(texts(*tray->menu()), (QStringList{"Nobody is signed in", "---", "Open Quorvalent", "Quit Quorvalent"}));
}

TEST_F(TrayItemTest, EverythingInSyncHasNoLineButtonsAndTheCheckSaysWhenItLooked) {
  const Organization acme = addOrganization("acme");
  const Project web = addProject(acme, "web");
  const ManagedRepository site = addRepository(web, "site");
  Startup startup(outcome);
  auto tray = item(startup);
  signIn();
  QCoro::waitFor(app->userSettingsModel(ana.id)->runReview());
  app->repositorySyncModel(site, web)->setStatus(RepositorySyncModel::Status::inSync{});
  EXPECT_EQ(tray->label(), (TrayItem::Label{"checkmark.circle", "Quorvalent: Everything is up to date"}));
  EXPECT_EQ(texts(*tray->menu()), (QStringList{"Everything is up to date", "---", "Check now", "---", "Open Quorvalent",
                                               "Quit Quorvalent"}));

  // While a check runs, a disabled "Looking" action stands in for "Check now".
  app->setIsChecking(true);
  QAction* looking = action(*tray->menu(), "Looking");
  ASSERT_TRUE(looking);
  EXPECT_FALSE(looking->isEnabled());
  app->setIsChecking(false);
  const auto at = std::chrono::system_clock::now();
  app->setCheckedAt(at);
  const QStringList after = texts(*tray->menu());
  EXPECT_TRUE(action(*tray->menu(), "Check now")->isEnabled());
  // The expected time goes from the system clock through milliseconds since the epoch to a local
  // time in the locale's short format, as the menu shows it.
  const QString time = QLocale().toString(QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count()).time(), QLocale::ShortFormat);
  EXPECT_EQ(after.at(3), "Looked at " + time);
  savePicture(*tray->menu(), "shell-tray-menu-in-sync");
}

TEST_F(TrayItemTest, LinesThatNeedALookComeFirstUpToEightAndOpenTheirPlace) {
  const Organization acme = addOrganization("acme");
  const Project web = addProject(acme, "web");
  std::vector<ManagedRepository> repositories;
  // The first repository is named "a&b" so the menu text shows its ampersand doubled, "a&&b",
  // since a single one would mark a shortcut letter.
  for (int i = 0; i < 10; ++i) repositories.push_back(addRepository(web, i == 0 ? "a&b" : "r" + std::to_string(i)));
  Startup startup(outcome);
  auto tray = item(startup);
  signIn();
  QCoro::waitFor(app->userSettingsModel(ana.id)->runReview());
  for (std::size_t i = 0; i < repositories.size(); ++i) {
    RepositorySyncModel::Status status = RepositorySyncModel::Status::changesWaiting{2};
    // Only the last repository fails, so the test can see that the failed line is listed ahead of
    // those waiting.
    if (i == 9) status = RepositorySyncModel::Status::failed{"No."};
    app->repositorySyncModel(repositories[i], web)->setStatus(status);
  }
  // Lets queued updates run before the label and menu are read.
  QTest::qWait(20);
  EXPECT_EQ(tray->label().symbol, "exclamationmark.triangle");
  EXPECT_EQ(tray->label().toolTip, "Quorvalent: 10 need a look");
  QMenu& menu = *tray->menu();
  const QStringList lines = texts(menu);
  // Guards the indexed reads up to position 10.
  ASSERT_GE(lines.size(), 12);
  EXPECT_EQ(lines.at(0), "10 need a look");
  EXPECT_TRUE(lines.at(1).startsWith("acme/r9: ")) << lines.at(1).toStdString();  // the failed one first
  EXPECT_TRUE(lines.at(2).startsWith("acme/a&&b: ")) << lines.at(2).toStdString();
  // Ten need a look and eight have lines (positions 1 to 8), so the summary counts 10 − 8 = 2.
  EXPECT_EQ(lines.at(9), "2 more need a look");
  EXPECT_EQ(lines.at(10), "1 more is up to date");
  savePicture(menu, "shell-tray-menu-lines");

  // The window hidden, a repository's line opens its review in its project.
  startup.navigation().show(Destination::account());
  // The account destination and context tab are set first, so the checks below show that the
  // trigger changed them.
  startup.navigation().setRepositoryTab(RepositoryTab::context);
  // Position 2 is the "a&b" line, which belongs to repositories[0].
  menu.actions().at(2)->trigger();
  EXPECT_EQ(startup.navigation().destination(), Destination::project(web.id));
  EXPECT_EQ(startup.navigation().repository(), repositories[0].id);
  EXPECT_EQ(startup.navigation().projectTab(), ProjectTab::repositories);
  EXPECT_EQ(startup.navigation().repositoryTab(), RepositoryTab::review);
  EXPECT_EQ(shown, 1);
}

TEST_F(TrayItemTest, TheItemIsThereWhileTheSettingIsOnAndTheDesktopHasATray) {
  Startup startup(outcome);
  auto tray = item(startup);
  EXPECT_FALSE(tray->icon());
  hasTray = true;
  // Changing the setting makes the item look at `hasTray` again; setting `hasTray` alone does not
  // change the icon.
  setting.setValue(false);
  EXPECT_FALSE(tray->icon());
  setting.setValue(true);
  ASSERT_TRUE(tray->icon());
  EXPECT_EQ(tray->icon()->toolTip(), "Quorvalent");
  setting.setValue(false);
  EXPECT_FALSE(tray->icon());

  // Many changes in one turn make one label update.
  const int before = tray->labelUpdates();
  // Five changes to checking within one turn of the event loop; after the wait, the label has been
  // updated once.
  for (int i = 0; i < 5; ++i) app->setIsChecking(i % 2 == 0);
  QTest::qWait(20);
  EXPECT_EQ(tray->labelUpdates(), before + 1);
}

}  // namespace
