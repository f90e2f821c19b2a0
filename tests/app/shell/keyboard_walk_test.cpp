#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/project/project_world.hpp"
#include "project/project_page.hpp"
#include "repository/repository_row.hpp"
#include "shell/main_view.hpp"
#include "shell/main_window.hpp"
#include "shell/menu_bar_setting.hpp"
#include "support/keyboard_walk.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The main window over the project world with fifteen repositories, all reviewed, so that the
// project page offers to write them; the person is an editor of acme.
class KeyboardWalk : public ::testing::Test {
 protected:
  ProjectWorld<InlineTasks> world{MemberRole::editor, 15};
  HeldWait wait;
  MenuBarSetting trayItem{std::make_unique<QSettings>(QString::fromStdString((world.root.path() / "s.conf").string()),
                                                      QSettings::IniFormat)};
  std::unique_ptr<MainWindow> window;

  void SetUp() override {
    world.reviewAll();
    // The window keeps the secret store as the start-up hands it over; the world owns it.
    const Startup::Outcome outcome =
        Startup::Ready{std::shared_ptr<SecretStore>(std::shared_ptr<void>(), &world.secrets), world.app};
    window = std::make_unique<MainWindow>(outcome, world.navigation,
                                          ShellServices{&wait, [](const QUrl&) {}, &trayItem});
    window->resize(MainWindow::defaultSize);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  MainView& mainView() {
    auto* view = window->findChild<MainView*>();
    EXPECT_NE(view, nullptr);
    return *view;
  }
  ProjectPage* projectPage() { return window->findChild<ProjectPage*>(); }
};

// A place of the window and how the navigation (and a click, where the page keeps the choice
// itself) gets there.
struct Place {
  std::string name;
  std::function<void()> open;
};

// A picture's name for a focused stop: its text, else its class.
std::string fileName(const QWidget& stop) {
  QString name = stop.property("text").toString();
  if (name.isEmpty()) name = QString::fromLatin1(stop.metaObject()->className()).section(QStringLiteral("::"), -1);
  return name.toLower().replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-")).toStdString();
}

}  // namespace

TEST_F(KeyboardWalk, EveryStopOfEveryPageShowsThatItHasTheFocusAndNoneIsABareScrollArea) {
  Navigation& navigation = world.navigation;
  const UUID acme = world.acme.id;
  const UUID web = world.web.id;
  const std::vector<Place> places{
      {"my-settings",
       [&] {
         navigation.show(Destination::mySettings());
         navigation.setMySettingsShown(MySettingsShown::layer);
       }},
      {"my-settings-devices", [&] { navigation.setMySettingsShown(MySettingsShown::devices); }},
      {"organization", [&] { navigation.show(Destination::organizationSettings(acme)); }},
      {"members", [&] { navigation.show(Destination::members(acme)); }},
      {"project", [&] { navigation.show(Destination::project(web)); }},
      {"project-settings-compared", [&] { navigation.setProjectTab(ProjectTab::settings); }},
      {"project-statusline",
       [&] {
         navigation.setProjectTab(ProjectTab::statusline);
         QTest::mouseClick(projectPage()->shownBar()->segment(1), Qt::LeftButton);
       }},
      {"project-context", [&] { navigation.setProjectTab(ProjectTab::context); }},
      {"repository",
       [&] {
         navigation.setProjectTab(ProjectTab::repositories);
         navigation.setRepository(world.repositories[0].id);
       }},
      {"account", [&] { navigation.show(Destination::account()); }},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    // A person goes from place to place through the sidebar, which keeps the focus.
    mainView().sidebar()->list()->setFocus(Qt::OtherFocusReason);
    place.open();
    settleLayouts();
    // Each kind of stop is pictured once a page, light and dark, with its mark.
    std::set<std::string> pictured;
    const std::vector<QWidget*> stops = tabStops(*window, true, [&](QWidget& stop) {
      EXPECT_EQ(qobject_cast<QScrollArea*>(&stop), nullptr) << stopName(stop) << " is a bare scroll area";
      EXPECT_TRUE(inView(stop)) << stopName(stop) << " lies out of view";
      EXPECT_TRUE(showsFocusMark(stop)) << stopName(stop) << " shows no mark";
      if (pictured.insert(typeid(stop).name()).second) savePicture(*window, "keyboard-" + place.name + "-" + fileName(stop));
    });
    EXPECT_GT(stops.size(), 2u);
  }
}

namespace {

// The stops of `stops` (a whole round of the window) that lie in `page`, in the order met from
// the one the keyboard enters the page at.
std::vector<QWidget*> stopsIn(const QWidget& page, std::vector<QWidget*> stops) {
  const auto inPage = [&page](const QWidget* stop) { return page.isAncestorOf(stop); };
  for (std::size_t at = 0; at < stops.size(); ++at) {
    if (inPage(stops[at]) && !inPage(stops[(at + stops.size() - 1) % stops.size()])) {
      std::rotate(stops.begin(), stops.begin() + static_cast<std::ptrdiff_t>(at), stops.end());
      break;
    }
  }
  std::erase_if(stops, [&](const QWidget* stop) { return !inPage(stop); });
  return stops;
}

std::vector<std::string> names(const std::vector<QWidget*>& stops) {
  std::vector<std::string> named;
  for (const QWidget* stop : stops) named.push_back(stopName(*stop));
  return named;
}

}  // namespace

TEST_F(KeyboardWalk, OnTheProjectPageTabAndShiftTabMeetTheControlsTopToBottomEachInView) {
  world.navigation.show(Destination::project(world.web.id));
  settleLayouts();
  ProjectPage* page = projectPage();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->rows().size(), 15u);
  ASSERT_NE(page->writeBanner(), nullptr);
  auto* writeAll = findByText<ActionButton>(*page->writeBanner(), "Review and write to all");
  ASSERT_NE(writeAll, nullptr);
  // The page as a reader meets it: the header's button, the tab strip, the banner at the top of
  // the tab, the rows, then "Look again" under them.
  // Tab stops at the chosen segment of the strip; the arrow keys choose another.
  std::vector<QWidget*> expected{page->addRepositoriesButton(), page->tabBar()->segment(0), writeAll};
  for (RepositoryRow* row : page->rows()) expected.push_back(row);
  expected.push_back(page->lookAgainButton());
  for (std::size_t at = 1; at < expected.size(); ++at) {
    ASSERT_TRUE(readAfter(placeOnPage(*expected[at - 1], *page), placeOnPage(*expected[at], *page)))
        << stopName(*expected[at]) << " stands before " << stopName(*expected[at - 1]);
  }

  const auto reachedInView = [](QWidget& stop) { EXPECT_TRUE(inView(stop)) << stopName(stop) << " lies out of view"; };
  QScrollArea* area = nullptr;
  for (QWidget* up = page->lookAgainButton(); area == nullptr; up = up->parentWidget()) area = qobject_cast<QScrollArea*>(up);
  // At the first size and the least one the window takes.
  for (const QSize size : {MainWindow::defaultSize, QSize(960, 576)}) {
    SCOPED_TRACE(size.height());
    window->resize(size);
    settleLayouts();
    // The tab's content was scrolled away from where the keyboard enters it, as the wheel leaves it.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    const std::vector<QWidget*> forward = stopsIn(*page, tabStops(*window, true, reachedInView));
    EXPECT_EQ(names(forward), names(expected));
    EXPECT_EQ(forward, expected);

    // Back from the sidebar, which the keyboard meets after the page: the last control first.
    mainView().sidebar()->list()->setFocus(Qt::OtherFocusReason);
    area->verticalScrollBar()->setValue(0);
    QWidget* lastRow = page->rows().back();
    const std::vector<QWidget*> backward = stopsIn(*page, tabStops(*window, false, [&](QWidget& stop) {
      reachedInView(stop);
      if (&stop == lastRow) {
        savePicture(*window, "keyboard-project-last-row-going-back-" + std::to_string(size.width()));
      }
    }));
    EXPECT_EQ(backward, std::vector<QWidget*>(expected.rbegin(), expected.rend()));
  }
}
