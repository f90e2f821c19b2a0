// The updater in the application: both menus offer its item where the build made one, and it
// checks at once, then once a day.

#include <gtest/gtest.h>

#include <QMenu>

#include "shell/quorvalent_app.hpp"
#include "shell_fixture.hpp"
#include "support/update/update_fakes.hpp"

namespace qv {
namespace {

class AppUpdatesTest : public ::testing::Test, public testing::ShellFixture {};

// Separators have empty text, so they appear as QString() in the expected lists.
QStringList texts(const QMenu& menu) {
  QStringList shown;
  for (const QAction* action : menu.actions()) shown.push_back(action->text());
  return shown;
}

TEST_F(AppUpdatesTest, BothMenusOfferTheItemAndTheUpdaterChecksAtOnceThenDaily) {
  // The checker records each check and the held wait records each delay it is asked for, so the
  // test can count both without waiting.
  auto checker = std::make_shared<test::RecordingChecker>();
  auto daily = std::make_shared<HeldWait>();
  auto updates = std::make_shared<UpdatesModel>(
      UpdatesModel::Running{"2.1.0", 41, SystemVersion{2, 36, 0}, "/opt/Quorvalent", 4242}, checker,
      std::make_shared<test::RecordingInstaller>(), std::make_shared<test::RecordingRelauncher>(),
      QUrl("https://quorvalent.example/download"), [] { return std::chrono::system_clock::now(); },
      std::make_shared<InlineTasks>(), daily);
  {
    QuorvalentApp quorvalent(std::make_unique<Startup>(Startup::Failed{"t", "x"}), std::make_shared<HeldWait>(), updates,
                             settingsStore());
    // Building the app checks once at once, then asks for a wait of 86,400 seconds (24 × 60 × 60)
    // before the next check.
    EXPECT_EQ(checker->calls.size(), 1u);
    EXPECT_EQ(daily->asked(), std::vector<std::int64_t>{86'400});
    // The item's text ends in a Unicode ellipsis, given as UTF-8.
    const QString item = QString::fromUtf8("Check for Updates\u2026");
    EXPECT_EQ(texts(*quorvalent.window().applicationMenu()),
              (QStringList{"About Quorvalent", item, QString(), "Quit Quorvalent"}));
    EXPECT_EQ(texts(*quorvalent.trayItem().menu()), (QStringList{"Open Quorvalent", item, "Quit Quorvalent"}));
    // Stops the updater while `quorvalent` still exists, before the scope closes.
    updates->stop();
  }

  // Without update keys neither menu has the item.
  QuorvalentApp plain(std::make_unique<Startup>(Startup::Failed{"t", "x"}), std::make_shared<HeldWait>(), nullptr,
                      settingsStore());
  // With no UpdatesModel passed in, the app reports none, and neither menu has the item.
  EXPECT_EQ(plain.updates(), nullptr);
  EXPECT_EQ(texts(*plain.window().applicationMenu()), (QStringList{"About Quorvalent", QString(), "Quit Quorvalent"}));
  EXPECT_EQ(texts(*plain.trayItem().menu()), (QStringList{"Open Quorvalent", "Quit Quorvalent"}));
}

}  // namespace
}  // namespace qv
