// Every confirmation that ends with a row going, answered from the keyboard in the main window:
// Tab to the row's control and Space, Tab in the confirmation to its button and Space. While the
// confirmation is in front the window keeps its focus on the row's control, which its model then
// switches off and its list takes away; the focus must come back on the control that takes its
// place (the next row's, else the previous row's, else the list's page), in view, however the
// end of the work and the window's turn to be active again fall.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "accounts/github_accounts_page.hpp"
#include "app/project/project_world.hpp"
#include "members/members_page.hpp"
#include "shell/main_window.hpp"
#include "shell/menu_bar_setting.hpp"
#include "shell_fixture.hpp"
#include "support/keyboard_walk.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The person owns northwind, where 29 others are editors (m01 to m29, listed in that order after
// the person), and has the GitHub accounts lee and kim connected; every call the models make
// waits until it is let go.
struct ConfirmingWorld {
  ProjectWorld<HeldTasks> world{MemberRole::owner, 1};
  GitHubUser kim{8, "kim", std::nullopt, std::nullopt};
  HeldWait wait;
  MenuBarSetting trayItem{std::make_unique<QSettings>(QString::fromStdString((world.root.path() / "s.conf").string()),
                                                      QSettings::IniFormat)};
  Organization northwind{UUID::random(), "northwind", "Northwind"};
  std::unique_ptr<MainWindow> window;

  ConfirmingWorld() {
    std::vector<Member> members{Member{world.ana, MemberRole::owner}};
    for (int n = 1; n < 30; ++n) {
      const std::string name = (n < 10 ? "m0" : "m") + std::to_string(n);
      members.push_back(Member{Profile{UUID::random(), name, std::nullopt, std::nullopt}, MemberRole::editor});
    }
    world.store->addOrganization(northwind, members);
    world.connect(kim, {{"acme/one"}});
    world.settle(world.app->workspace()->reload());
    const Startup::Outcome outcome =
        Startup::Ready{std::shared_ptr<SecretStore>(std::shared_ptr<void>(), &world.secrets), world.app};
    window = std::make_unique<MainWindow>(outcome, world.navigation,
                                          ShellServices{&wait, [](const QUrl&) {}, &trayItem});
    window->resize(MainWindow::defaultSize);
  }

  // Lets every call go, also those the calls let go start, and the window settle.
  void finishWork() {
    for (int round = 0; round < 20 && world.tasks.held() > 0; ++round) {
      world.tasks.releaseAll();
      settleWindow();
    }
    settleWindow();
  }
};

// Where a removal confirmed from the keyboard leaves the focus.
struct ConfirmedRemoval {
  std::string name;
  Destination place;
  // Run on the shown place before the keys: a removal that leaves a list of one.
  std::function<void(ConfirmingWorld&)> before;
  // The accessible name of the row's control that asks, and the text of the confirmation's button.
  QString press;
  QString confirm;
  // The control that takes the gone row's place, by its accessible name; empty: the page itself,
  // where no row is left.
  QString focusAfter;
};

void PrintTo(const ConfirmedRemoval& removal, std::ostream* out) { *out << removal.name; }

// When the work of the confirmed removal ends: while the confirmation has just gone and the window
// is not active yet, or once the window manager has made it active again.
enum class WorkEnds { beforeTheWindowIsActive, afterTheWindowIsActive };

QWidget* focusedNamed(const QString& name) {
  QWidget* focused = QApplication::focusWidget();
  return focused != nullptr && focused->accessibleName() == name ? focused : nullptr;
}

// Presses Tab in `window` until the control named `name` has the focus.
::testing::AssertionResult tabTo(QWidget& window, const QString& name) {
  for (int press = 0; press < 200; ++press) {
    if (focusedNamed(name) != nullptr) return ::testing::AssertionSuccess();
    tabStep(window, true);
  }
  return ::testing::AssertionFailure() << "Tab never reached \"" << name.toStdString() << "\"";
}

const std::vector<ConfirmedRemoval> removals{
    {"the sixth member of thirty", Destination::members({}), {}, "Remove m05", "Remove", "Remove m06"},
    {"the last member", Destination::members({}), {}, "Remove m29", "Remove", "Remove m28"},
    {"one of two GitHub accounts", Destination::gitHubAccounts(), {}, "Disconnect lee", "Disconnect", "Disconnect kim"},
    {"the last GitHub account",
     Destination::gitHubAccounts(),
     [](ConfirmingWorld& world) {
       world.world.settle(world.world.app->gitHubAccounts()->disconnect(world.kim));
       world.finishWork();
     },
     "Disconnect lee",
     "Disconnect",
     {}},
};

class ConfirmedFromTheKeyboard : public ::testing::TestWithParam<std::tuple<ConfirmedRemoval, WorkEnds>> {};

}  // namespace

TEST_P(ConfirmedFromTheKeyboard, TheFocusGoesToTheControlThatTakesTheRowsPlaceInView) {
  const auto& [removal, ends] = GetParam();
  ConfirmingWorld confirming;
  MainWindow& window = *confirming.window;
  Destination place = removal.place;
  if (place.kind == Destination::Case::members) place.id = confirming.northwind.id;
  confirming.world.navigation.show(place);
  ASSERT_TRUE(showActive(window));
  confirming.finishWork();
  if (removal.before) removal.before(confirming);

  ASSERT_TRUE(tabTo(window, removal.press));
  QTest::keyClick(window.windowHandle(), Qt::Key_Space);
  QWidget* confirmation = QApplication::activeModalWidget();
  ASSERT_NE(confirmation, nullptr) << "no confirmation came";
  ASSERT_TRUE(QTest::qWaitFor([confirmation] { return confirmation->isAncestorOf(QApplication::focusWidget()); }));
  for (int press = 0; press < 8 && QApplication::focusWidget()->property("text") != removal.confirm; ++press) {
    tabStep(*confirmation, true);
  }
  ASSERT_EQ(QApplication::focusWidget()->property("text").toString().toStdString(), removal.confirm.toStdString());
  QTest::keyClick(confirmation->windowHandle(), Qt::Key_Space);
  settleLayouts();
  ASSERT_EQ(QApplication::activeModalWidget(), nullptr) << "the confirmation stayed";

  if (ends == WorkEnds::beforeTheWindowIsActive) confirming.finishWork();
  ASSERT_TRUE(activeAgain(window));
  confirming.finishWork();

  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr) << "nothing has the focus";
  if (removal.focusAfter.isEmpty()) {
    QWidget* page = window.findChild<GitHubAccountsPage*>();
    EXPECT_EQ(focused, page) << stopName(*focused) << " has the focus";
  } else {
    EXPECT_EQ(focused->accessibleName().toStdString(), removal.focusAfter.toStdString()) << stopName(*focused);
  }
  EXPECT_TRUE(inView(*focused)) << stopName(*focused);
}

INSTANTIATE_TEST_SUITE_P(EveryRemovalAfterAConfirmation, ConfirmedFromTheKeyboard,
                         ::testing::Combine(::testing::ValuesIn(removals),
                                            ::testing::Values(WorkEnds::beforeTheWindowIsActive,
                                                              WorkEnds::afterTheWindowIsActive)),
                         [](const auto& info) {
                           std::string name = std::get<0>(info.param).name;
                           std::ranges::replace(name, ' ', '_');
                           return name + (std::get<1>(info.param) == WorkEnds::beforeTheWindowIsActive
                                              ? "_ended_before_the_window_is_active"
                                              : "_ended_after_the_window_is_active");
                         });

