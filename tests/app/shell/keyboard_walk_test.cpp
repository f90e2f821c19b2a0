#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "account/account_page.hpp"
#include "app/project/project_world.hpp"
#include "editor/layer_editor_view.hpp"
#include "members/members_page.hpp"
#include "organization/invitations.hpp"
#include "kit/segmented_control.hpp"
#include "kit/tab_order.hpp"
#include "project/project_page.hpp"
#include "repository/repository_row.hpp"
#include "shell/main_view.hpp"
#include "shell/main_window.hpp"
#include "shell/menu_bar_setting.hpp"
#include "shell_fixture.hpp"
#include "support/keyboard_walk.hpp"
#include "support/long_temporary_folder.hpp"
#include "support/page_shape.hpp"
#include "support/reading_order.hpp"
#include "support/small_screen.hpp"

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

}  // namespace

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

// ---- The window walk ----
//
// Every place of the window (each page, each tab of a project, a repository, an organization and
// My settings, and every sheet) at the window's least size, its first size and on a small screen,
// in the light and the dark look, over a workspace with long one-word names whose files lie in a
// folder of a long path (so a path shown anywhere is as long as a person's may be): each shows its texts
// whole and readable; a round of Tab meets the sidebar's stops together and in their order, then
// the page's top to bottom, each in view and marked, and Shift+Tab meets them in reverse; the
// arrow keys choose every tab of a strip in turn. A new page or sheet is added to `walkPlaces`.

namespace {

// Names as long as a person may type them, each one word: nothing can break them onto lines. The
// organizations' are 96 characters long.
const std::string walkOrganizationName(96, 'N');
const std::string walkProjectName =
    "PaymentsPlatformMigrationWithDeveloperToolingForTheLedgerSettlementAndReconciliation";
const std::string walkInvitingOrganizationName =
    "InternationalConsolidatedResearchCooperativeForDistributedSystemsAndDeveloperProductivityTooling";

// A place of the window, how a person gets there, and what it holds.
struct WalkPlace {
  std::string name;
  std::function<void()> open;
  int strip = 0;  // the number of tabs of the strip whose arrows are walked here; 0: none
  // The sheet the place shows over the window; none for a page.
  std::function<QWidget*()> sheet = {};
  // What a person does on a row of the place from the keyboard, once it is walked, checking where
  // the focus goes; none where the place has no such row.
  std::function<void()> act = {};
  // A tab of a page: `open` chooses the tab before it shows the page, so that it changes the tab
  // of the page shown by the place before and makes the page anew on it when coming from elsewhere.
  // The walk arrives at it both ways.
  bool tab = false;
};

// Whether `stops` (a whole round, from any stop) meets the stops `inside` takes as one run.
bool metTogether(const std::vector<QWidget*>& stops, const std::function<bool(const QWidget*)>& inside) {
  int entries = 0;
  for (std::size_t at = 0; at < stops.size(); ++at) {
    if (inside(stops[at]) && !inside(stops[(at + stops.size() - 1) % stops.size()])) ++entries;
  }
  return entries <= 1;
}

// `stops` turned round to begin at `first`.
std::vector<QWidget*> from(std::vector<QWidget*> stops, QWidget* first) {
  const auto at = std::ranges::find(stops, first);
  if (at != stops.end()) std::rotate(stops.begin(), at, stops.end());
  return stops;
}

// The stop of a round that reads first in `root`.
QWidget* readingFirst(const std::vector<QWidget*>& stops, QWidget& root) {
  QWidget* first = nullptr;
  for (QWidget* stop : stops) {
    if (first == nullptr || readsBefore(readingPlace(*stop, root), readingPlace(*first, root))) first = stop;
  }
  return first;
}

class WindowWalk : public ::testing::Test, private test::LongTemporaryFolder {
 protected:
  // The person owns acme, whose project has more repositories than a window shows.
  ProjectWorld<InlineTasks> world{MemberRole::owner, 15};
  HeldWait wait;
  MenuBarSetting trayItem{std::make_unique<QSettings>(QString::fromStdString((world.root.path() / "s.conf").string()),
                                                      QSettings::IniFormat)};
  Organization northwind{UUID::random(), "northwind", walkOrganizationName};
  Project payments{UUID::random(), northwind.id, "payments", walkProjectName};
  Organization globex{UUID::random(), "globex", "Globex"};
  std::unique_ptr<MainWindow> window;

  void SetUp() override {
    // The person owns the long-named organization and is an admin of another: both offer "New
    // project". An invitation comes from an organization with a long name, for a long-named project,
    // and another from globex. The long-named organization has two more members and two
    // invitations that wait.
    world.store->addOrganization(northwind, {Member{world.ana, MemberRole::owner},
                                             Member{Profile{UUID::random(), "wen", "Wen", std::nullopt}, MemberRole::editor},
                                             Member{Profile{UUID::random(), "kai", std::nullopt, std::nullopt},
                                                    MemberRole::viewer}});
    for (const char* address : {"lee@example.org", "noor@example.org"}) {
      world.store->addSentInvitation(SentInvitation{UUID::random(), northwind.id, std::nullopt, address, std::nullopt,
                                                    MemberRole::editor, Date(std::chrono::hours(500000)),
                                                    std::nullopt, std::nullopt});
    }
    world.store->addProject(payments);
    world.store->addOrganization(globex, {Member{world.ana, MemberRole::admin}});
    world.store->addReceivedInvitation(ReceivedInvitation{UUID::random(), walkInvitingOrganizationName,
                                                          walkProjectName, MemberRole::editor, "lee",
                                                          Date(std::chrono::hours(500000))});
    world.store->addReceivedInvitation(ReceivedInvitation{UUID::random(), "Globex", std::nullopt, MemberRole::viewer,
                                                          std::nullopt, Date(std::chrono::hours(500000))});
    // The repositories load and are reviewed as the project page is shown, as in the program:
    // the sidebar is made again while the page stands beside it.
    world.settle(world.app->workspace()->reload());
    const Startup::Outcome outcome =
        Startup::Ready{std::shared_ptr<SecretStore>(std::shared_ptr<void>(), &world.secrets), world.app};
    window = std::make_unique<MainWindow>(outcome, world.navigation,
                                          ShellServices{&wait, [](const QUrl&) {}, &trayItem});
  }

  // Shows the window at `size`, or fitted to its screen.
  void show(std::optional<QSize> size) {
    if (size) {
      window->resize(*size);
      window->show();
    } else {
      window->showFittedToScreen();
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  MainView& mainView() { return *window->findChild<MainView*>(); }
  Sidebar& sidebar() { return *mainView().sidebar(); }
  ProjectPage* projectPage() { return window->findChild<ProjectPage*>(); }

  std::vector<WalkPlace> walkPlaces() {
    Navigation& navigation = world.navigation;
    std::vector<WalkPlace> places;
    const auto add = [&](std::string name, std::function<void()> open, int strip = 0) {
      std::ranges::replace(name, ' ', '-');
      std::ranges::transform(name, name.begin(), [](unsigned char letter) { return std::tolower(letter); });
      places.push_back({std::move(name), std::move(open), strip});
    };
    const auto addTab = [&](std::string name, std::function<void()> open, int strip = 0) {
      add(std::move(name), std::move(open), strip);
      places.back().tab = true;
    };
    const auto addSheet = [&](std::string name, std::function<void()> open, std::function<QWidget*()> sheet) {
      places.push_back({std::move(name), std::move(open), 0, std::move(sheet)});
    };
    for (const MySettingsTab tab : all<MySettingsTab>()) {
      for (const MySettingsShown shown : {MySettingsShown::layer, MySettingsShown::devices}) {
        if (tab != MySettingsTab::settings && shown == MySettingsShown::devices) continue;
        addTab("my-" + std::string(title(tab)) + (shown == MySettingsShown::devices ? "-devices" : ""),
            [&navigation, tab, shown] {
              navigation.setMySettingsTab(tab);
              navigation.setMySettingsShown(shown);
              navigation.show(Destination::mySettings());
            },
            tab == MySettingsTab::settings && shown == MySettingsShown::layer ? 3 : 0);
      }
    }
    add("invitations", [&navigation] { navigation.show(Destination::invitations()); });
    places.back().act = [this] { answerAndKeepTheFocus(); };
    const UUID acme = world.acme.id;
    for (const OrganizationTab tab : all<OrganizationTab>()) {
      addTab("organization-" + std::string(title(tab)),
          [&navigation, acme, tab] {
            navigation.setOrganizationTab(tab);
            navigation.show(Destination::organizationSettings(acme));
          },
          tab == OrganizationTab::settings ? 8 : 0);
    }
    const UUID northwind = this->northwind.id;
    add("members", [&navigation, northwind] { navigation.show(Destination::members(northwind)); });
    places.back().act = [this] { withdrawAndKeepTheFocus(); };
    const UUID web = world.web.id;
    for (const ProjectTab tab : all<ProjectTab>()) {
      const bool picks = tab == ProjectTab::settings || tab == ProjectTab::statusline;
      for (const int shown : picks ? std::vector<int>{0, 1} : std::vector<int>{0}) {
        addTab("project-" + std::string(title(tab)) + (shown == 1 ? "-of-the-project" : ""),
            [this, &navigation, web, tab, picks, shown] {
              navigation.setProjectTab(tab);
              navigation.show(Destination::project(web));
              settleWindow();
              if (picks) QTest::mouseClick(projectPage()->shownBar()->segment(shown), Qt::LeftButton);
            },
            tab == ProjectTab::repositories ? 11 : 0);
      }
    }
    const UUID one = world.repositories[0].id;
    for (const RepositoryTab tab : all<RepositoryTab>()) {
      addTab("repository-" + std::string(title(tab)),
          [&navigation, web, one, tab] {
            navigation.setRepositoryTab(tab);
            navigation.show(Destination::project(web));
            navigation.setRepository(one);
          },
          tab == RepositoryTab::review ? 10 : 0);
    }
    const UUID payments = this->payments.id;
    add("long-named-project", [&navigation, payments] {
      navigation.show(Destination::project(payments));
      navigation.setProjectTab(ProjectTab::repositories);
    });
    add("github-accounts", [&navigation] { navigation.show(Destination::gitHubAccounts()); });
    add("account", [&navigation] { navigation.show(Destination::account()); });

    addSheet(
        "sheet-delete-account",
        [this, &navigation] {
          navigation.show(Destination::account());
          settleWindow();
          QTest::mouseClick(window->findChild<AccountPage*>()->deleteButton(), Qt::LeftButton);
        },
        [this]() -> QWidget* {
          auto* page = window->findChild<AccountPage*>();
          return page != nullptr ? page->deleteDialog() : nullptr;
        });
    addSheet("sheet-new-organization", [&navigation] { navigation.setSheet(Sheet::newOrganization()); },
             [this]() -> QWidget* { return sidebar().newOrganizationSheet(); });
    addSheet("sheet-new-project", [&navigation, northwind] { navigation.setSheet(Sheet::newProject(northwind)); },
             [this]() -> QWidget* { return sidebar().newProjectSheet(); });
    const std::vector<std::pair<std::string, Sheet>> projectSheets{
        {"add-repositories", Sheet::addRepositories(web)},
        {"write-all", Sheet::writeAll(web)},
        {"ci-write", Sheet::ciWrite(web)},
        {"ci-config", Sheet::ciConfig(one)},
    };
    for (const auto& [name, sheet] : projectSheets) {
      addSheet(
          "sheet-" + name,
          [&navigation, web, sheet] {
            navigation.show(Destination::project(web));
            navigation.setProjectTab(ProjectTab::repositories);
            navigation.setSheet(sheet);
          },
          [this]() -> QWidget* { return projectPage() != nullptr ? projectPage()->sheet() : nullptr; });
    }
    addSheet(
        "sheet-catalog",
        [this, &navigation, web] {
          navigation.show(Destination::project(web));
          navigation.setProjectTab(ProjectTab::settings);
          settleWindow();
          QTest::mouseClick(projectPage()->shownBar()->segment(1), Qt::LeftButton);
          navigation.setSheet(Sheet::catalog(LayerTarget::project(web)));
        },
        [this]() -> QWidget* {
          auto* editor = projectPage() != nullptr ? projectPage()->findChild<LayerEditorView*>() : nullptr;
          return editor != nullptr ? editor->catalogSheet() : nullptr;
        });
    return places;
  }

  // The drawn-text check of `view` in the look now; its picture is kept in the light look, or in
  // either where `keep` says so.
  void checkTexts(QWidget& view, const std::string& name, bool dark, bool keep = false) {
    expectOnlyLongNamesCut(failuresOf([&] {
                             if (dark && !keep) {
                               detail::grabAndCheck(view, name + "-dark");
                             } else {
                               detail::grabAndSave(view, name + (dark ? "-dark" : ""));
                             }
                           }),
                           {walkOrganizationName, walkProjectName, walkInvitingOrganizationName});
  }

  // A round of Tab (forward) or Shift+Tab from the focus now in `root`'s window: each stop in view
  // and marked; the stops in reading order of `root` from the first. Gives the stops met.
  std::vector<QWidget*> round(QWidget& root, bool forward, const std::function<void(QWidget&)>& also = {}) {
    return tabStops(*root.window(), forward, [&](QWidget& stop) {
      if (also) also(stop);
      // An area is a stop only to scroll text that holds no control: its controls scroll it.
      if (auto* area = qobject_cast<QScrollArea*>(&stop); area != nullptr && area->widget() != nullptr) {
        const QList<QWidget*> inside = area->widget()->findChildren<QWidget*>();
        EXPECT_FALSE(std::ranges::any_of(
            inside, [&](const QWidget* each) { return each->window() == stop.window() && stopsTab(*each); }))
            << stopName(stop) << " is a stop though it holds controls";
      }
      EXPECT_TRUE(inView(stop)) << stopName(stop) << " lies out of view";
      EXPECT_TRUE(showsFocusMark(stop)) << stopName(stop) << " shows no mark";
    });
  }

  // Fails where `stops`, read from `first`, do not follow one another in reading order of `root`.
  static void expectInReadingOrder(const std::vector<QWidget*>& stops, QWidget* first, QWidget& root,
                                   const std::string& what) {
    expectReadingOrder(from(stops, first), root, what);
  }

  // Keeps the round of Tab (in the light look); the round of Shift+Tab (in the dark, `stops`
  // turned round) must meet the same stops.
  void keep(const std::vector<QWidget*>& stops, bool backward) {
    if (!backward) {
      forwardRound_ = stops;
      return;
    }
    std::vector<std::string> expected, met;
    for (QWidget* stop : forwardRound_) expected.push_back(stopName(*stop));
    for (QWidget* stop : forwardRound_.empty() ? stops : from(stops, forwardRound_.front())) {
      met.push_back(stopName(*stop));
    }
    EXPECT_EQ(met, expected) << "Shift+Tab does not meet the stops of Tab in reverse";
  }

  // The parts of `page` (the widgets that draw something and hold no other) that show whole now,
  // or lie in `stop` (a list or an editor, scrolled by its keys), join `seen`.
  static void seeParts(QWidget& page, QWidget* stop, std::set<const QWidget*>& seen) {
    // The arrows go along a strip from its chosen segment, each segment coming into view as it is
    // chosen: the strip is reached with that one.
    QWidget* reached = stop;
    if (stop != nullptr && qobject_cast<SegmentedControl*>(stop->parentWidget()) != nullptr) {
      reached = stop->parentWidget();
    }
    for (const QWidget* part : page.findChildren<QWidget*>()) {
      if (seen.contains(part) || !part->isVisible() || part->size().isEmpty() || !readable(*part)) continue;
      if ((reached != nullptr && reached->isAncestorOf(part)) || inView(*part) || tallerThanItsView(*part)) {
        seen.insert(part);
      }
    }
  }
  // Whether a person reads `part`: a focus ring and a scroll bar go with what they mark or scroll.
  static bool readable(const QWidget& part) {
    return part.metaObject()->className() != std::string("qv::FocusRing") && qobject_cast<const QScrollBar*>(&part) == nullptr;
  }
  // Whether `part` cannot show whole in the scroll area it lies in (it scrolls inside that area).
  static bool tallerThanItsView(const QWidget& part) {
    for (const QWidget* up = part.parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
      if (qobject_cast<const QAbstractScrollArea*>(up) == nullptr) continue;
      const QSize view = static_cast<const QAbstractScrollArea*>(up)->viewport()->size();
      return part.height() > view.height() || part.width() > view.width();
    }
    return false;
  }
  // Fails where a part of the page never showed whole while the keyboard went round it: nothing a
  // keyboard user does brings it into view.
  static void expectEveryPartReached(QWidget& page, const std::set<const QWidget*>& seen, const std::string& name) {
    std::vector<std::string> missed;
    for (const QWidget* part : page.findChildren<QWidget*>()) {
      if (!part->isVisible() || part->size().isEmpty() || !readable(*part) || seen.contains(part)) continue;
      const bool holdsShown = std::ranges::any_of(part->findChildren<QWidget*>(Qt::FindDirectChildrenOnly),
                                                  [](const QWidget* child) { return child->isVisible(); });
      if (!holdsShown) missed.push_back(stopName(*part));
    }
    std::string listed;
    for (const std::string& part : missed) listed += "\n  " + part;
    EXPECT_TRUE(missed.empty()) << name << ": no key brings " << missed.size() << " parts into view:" << listed;
  }

  // Declines the first invitation from the keyboard: the focus goes to "Decline" of the one that
  // takes its place, in view.
  void answerAndKeepTheFocus() {
    auto* page = window->findChild<InvitationsPage*>();
    ASSERT_TRUE(page != nullptr && page->invitationRows() != nullptr);
    const std::vector<InvitationRow*> rows = page->invitationRows()->rows();
    ASSERT_GE(rows.size(), 2U);
    rows[0]->declineButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rows[0]->declineButton(), Qt::Key_Space);
    settleWindow();
    expectFocusOnWholeInView(page->invitationRows()->rows()[0]->declineButton(), "after Decline");
  }

  // Withdraws the first invitation that waits from the keyboard: the focus goes to "Withdraw" of
  // the one that takes its place, in view.
  void withdrawAndKeepTheFocus() {
    auto* page = window->findChild<MembersPage*>();
    ASSERT_NE(page, nullptr);
    const std::vector<SentInvitationRow*> rows = page->invitationRows();
    ASSERT_GE(rows.size(), 2U);
    rows[0]->withdrawButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rows[0]->withdrawButton(), Qt::Key_Space);
    settleWindow();
    ASSERT_FALSE(page->invitationRows().empty());
    expectFocusOnWholeInView(page->invitationRows()[0]->withdrawButton(), "after Withdraw");
  }

  // Where the page offers "Look again", pressing it from the keyboard leaves the focus on it, in
  // view, however the rereads change what stands above it.
  void lookAgainKeepsTheFocus() {
    ActionButton* lookAgain = nullptr;
    for (auto* button : mainView().detail()->findChildren<ActionButton*>()) {
      if (button->text() == "Look again" && button->isVisible() && button->isEnabled()) lookAgain = button;
    }
    if (lookAgain == nullptr) return;
    lookAgain->setFocus(Qt::TabFocusReason);
    settleWindow();
    QTest::keyClick(lookAgain, Qt::Key_Space);
    settleWindow();
    expectFocusOnWholeInView(lookAgain, "after Look again");
  }

  static void expectFocusOnWholeInView(QWidget* expected, const std::string& when) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr) << "no widget has the focus " << when;
    EXPECT_EQ(focused, expected) << stopName(*focused) << " has the focus " << when;
    EXPECT_TRUE(inView(*focused)) << stopName(*focused) << " lies out of view " << when;
  }

  // Walks a page: the sidebar's stops together in their order, the page's together top to
  // bottom; each in view and marked; Shift+Tab the same in reverse.
  void walkPage(const std::string& name, bool dark) {
    QWidget& side = sidebar();
    QWidget& page = *mainView().detail();
    sidebar().list()->setFocus(Qt::TabFocusReason);
    const auto inSidebar = [&side](const QWidget* stop) { return side.isAncestorOf(stop); };
    const auto inPage = [&page](const QWidget* stop) { return page.isAncestorOf(stop); };
    // The first page pictures the sidebar's "New project" with its ring, in each look.
    QWidget* pictured = name == "my-settings" ? sidebar().newProjectButton(northwind.id) : nullptr;
    std::set<const QWidget*> seen;
    seeParts(page, nullptr, seen);
    const std::vector<QWidget*> stops = round(*window, !dark, [&](QWidget& stop) {
      if (&stop == pictured) checkTexts(*window, "walk-" + size_ + "-new-project-focused", dark, true);
      if (!dark) seeParts(page, &stop, seen);
      expectChosenIfASegment(stop, name);
    });
    if (!dark) expectEveryPartReached(page, seen, name);
    std::vector<QWidget*> forward = stops;
    if (dark) std::reverse(forward.begin(), forward.end());
    for (QWidget* stop : forward) EXPECT_TRUE(inSidebar(stop) || inPage(stop)) << name << ": " << stopName(*stop);
    EXPECT_TRUE(metTogether(forward, inSidebar)) << name << ": the sidebar's stops are split";
    EXPECT_TRUE(metTogether(forward, inPage)) << name << ": the page's stops are split";
    std::vector<QWidget*> sideStops, pageStops;
    std::ranges::copy_if(forward, std::back_inserter(sideStops), inSidebar);
    std::ranges::copy_if(forward, std::back_inserter(pageStops), inPage);
    expectInReadingOrder(sideStops, sidebar().list(), side, name + " (sidebar)");
    if (!pageStops.empty()) expectInReadingOrder(pageStops, readingFirst(pageStops, page), page, name);
    keep(forward, dark);
  }

  // Tab and Shift+Tab meet a strip at its chosen segment, whichever the person chose before.
  static void expectChosenIfASegment(const QWidget& stop, const std::string& name) {
    if (qobject_cast<const SegmentedControl*>(stop.parentWidget()) == nullptr) return;
    EXPECT_TRUE(stop.property("checked").toBool()) << name << ": the keyboard meets the strip at " << stopName(stop)
                                                   << ", which is not the chosen tab";
  }

  // Whether Down then Up on the focused segment of `strip` come back to its chosen tab, with the
  // focus on it, as they do on one row; fails where they do not.
  static bool downThenUpComeBack(SegmentedControl& strip, const std::string& name) {
    const int before = strip.currentIndex();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    const QWidget* focused = QApplication::focusWidget();
    const bool back = strip.currentIndex() == before && focused == strip.segment(before);
    EXPECT_TRUE(back) << name << ": Down then Up on " << strip.segment(before)->text().toStdString() << " led to "
                      << (focused != nullptr ? stopName(*focused) : "no focus") << " with tab "
                      << strip.segment(strip.currentIndex())->text().toStdString() << " chosen";
    if (!back) settleWindow();
    return back;
  }

  // The arrows on the chosen tab of the strip of `count` tabs: Right chooses each next tab in
  // turn to the last, Left each previous back to the first; Down then Up on each come back to it.
  void walkStrip(int count, const std::string& name) {
    SegmentedControl* strip = nullptr;
    for (auto* each : mainView().detail()->findChildren<SegmentedControl*>()) {
      if (each->count() == count && each->isVisible()) strip = each;
    }
    ASSERT_NE(strip, nullptr) << name;
    strip->segment(strip->currentIndex())->setFocus(Qt::TabFocusReason);
    for (const auto& [key, step] : {std::pair{Qt::Key_Right, 1}, std::pair{Qt::Key_Left, -1}}) {
      for (int press = 1; press < count; ++press) {
        if (!downThenUpComeBack(*strip, name)) return;
        const int before = strip->currentIndex();
        QTest::keyClick(QApplication::focusWidget(), key);
        settleWindow();
        EXPECT_EQ(strip->currentIndex(), before + step) << name << ": " << (step > 0 ? "Right" : "Left") << " on "
                                                        << strip->segment(before)->text().toStdString();
        if (strip->currentIndex() != before + step) return;
      }
    }
  }

  void walkSheet(const WalkPlace& place, bool dark) {
    QWidget* sheet = place.sheet();
    ASSERT_NE(sheet, nullptr) << place.name;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    settleLayouts();
    checkTexts(*sheet, "walk-" + size_ + "-" + place.name, dark);
    // The sheet opens in its first field or control; a round goes top to bottom from its first.
    const std::vector<QWidget*> stops = round(*sheet, !dark);
    std::vector<QWidget*> forward = stops;
    if (dark) std::reverse(forward.begin(), forward.end());
    for (QWidget* stop : forward) EXPECT_EQ(stop->window(), sheet) << place.name << ": " << stopName(*stop);
    if (!forward.empty()) expectInReadingOrder(forward, readingFirst(forward, *sheet), *sheet, place.name);
    keep(forward, dark);
  }

  // The page's strips keep their rows and each segment its place from tab to tab; its areas show
  // one bar per direction, and the page's room none unless on the small screen (the page's lists
  // and editors scroll inside).
  void expectSteadyShape(const std::string& place) {
    QWidget& page = *mainView().detail();
    for (const std::string& finding : strips_.compare(page, place)) ADD_FAILURE() << place << ": " << finding;
    QAbstractScrollArea* room = nullptr;
    for (QWidget* up = page.parentWidget(); room == nullptr; up = up->parentWidget()) {
      room = qobject_cast<QAbstractScrollArea*>(up);
    }
    for (const std::string& fault : scrollBarFaults(*room, size_ != "small")) ADD_FAILURE() << place << ": " << fault;
  }

  // Shows `place` again coming from another page, so that its page is made on the tab: it is laid out
  // as it was after the change of tab, and the walk goes on over it.
  void arriveStraight(const WalkPlace& place) {
    const std::vector<std::string> changed = layoutOf(*mainView().detail());
    world.navigation.show(Destination::invitations());
    settleWindow();
    place.open();
    settleWindow();
    const std::string straight = place.name + " shown straight";
    if (const auto difference = firstDifference(layoutOf(*mainView().detail()), changed)) {
      ADD_FAILURE() << straight << ": " << *difference << " after a change of tab";
    }
    expectSteadyShape(straight);
  }

  // A sheet a page opens itself is still open once the navigation dropped its own: Escape closes
  // it, as it does for a person.
  void closeOwnSheet(const WalkPlace& place) {
    QWidget* sheet = place.sheet();
    if (sheet == nullptr || !sheet->isVisible()) return;
    QTest::keyClick(sheet->focusWidget() != nullptr ? sheet->focusWidget() : sheet, Qt::Key_Escape);
    settleWindow();
    EXPECT_FALSE(sheet->isVisible()) << place.name << ": Escape leaves the sheet open";
  }

  // Walks every place at the size the window has now.
  void walk(const std::string& size) {
    size_ = size;
    for (const WalkPlace& place : walkPlaces()) {
      SCOPED_TRACE(place.name + " " + size);
      const std::string name = "walk-" + size + "-" + place.name;
      sidebar().list()->setFocus(Qt::OtherFocusReason);
      place.open();
      settleWindow();
      // No page the navigation replaced is left to answer.
      EXPECT_EQ(mainView().detail()->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
      if (!place.sheet) expectSteadyShape(place.name);
      if (place.tab) arriveStraight(place);
      for (const bool dark : {false, true}) {
        const ScopedLook look(dark);
        settleLayouts();
        if (place.sheet) {
          walkSheet(place, dark);
        } else {
          checkTexts(*window, name, dark);
          walkPage(place.name, dark);
        }
      }
      if (place.sheet) {
        world.navigation.setSheet(std::nullopt);
        settleWindow();
        closeOwnSheet(place);
      }
      if (place.strip > 0) walkStrip(place.strip, place.name);
      if (!place.sheet) lookAgainKeepsTheFocus();
      if (place.act) place.act();
    }
  }

  std::vector<QWidget*> forwardRound_;
  std::string size_;  // the name of the size walked
  StripShapes strips_;
};

}  // namespace

TEST_F(WindowWalk, AtTheLeastSizeEveryPlaceReadsWholeAndIsWalkedInOrder) {
  show(RootView::minimumWindowSize);
  walk("least");
}

TEST_F(WindowWalk, AtTheFirstSizeEveryPlaceReadsWholeAndIsWalkedInOrder) {
  show(MainWindow::defaultSize);
  walk("first");
}

TEST_F(WindowWalk, OnASmallScreenEveryPlaceReadsWholeAndIsWalkedInOrder) {
  if (!onASmallScreen()) {
    const auto [code, output] = runOnASmallScreen("WindowWalk.OnASmallScreenEveryPlaceReadsWholeAndIsWalkedInOrder");
    EXPECT_EQ(code, 0) << output;
    return;
  }
  show(std::nullopt);
  ASSERT_LE(window->frameGeometry().height(), 384);
  walk("small");
}
