// The whole window over a workspace whose organization and project have names as long as a
// person may type them: whatever page is shown, the window keeps the width it was given, also
// at its least size and on a small screen; a long name ends in "…" and stays whole in its
// tooltip and accessible name, and every button, badge and tab shows its whole label.

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QHelpEvent>
#include <QScreen>
#include <QToolTip>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kit/field_picker.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/scrolling.hpp"
#include "kit/segmented_control.hpp"
#include "editor/layer_editor_view.hpp"
#include "organization/invitations.hpp"
#include "project/project_page.hpp"
#include "repository/repository_page.hpp"
#include "shell/main_view.hpp"
#include "shell/main_window.hpp"
#include "shell_fixture.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// 96 characters in one word, with no place to break a line; 121 in words; a computer's name.
const std::string longDeviceName = "Ana's workstation in the third floor lab of the payments and ledger team";
const std::string longOrganizationName =
    "NorthwindConsolidatedHoldingsInternationalResearchAndDevelopmentCooperativesOfTheNordicCountries";
const std::string longProjectName =
    "Payments platform migration with developer tooling for the ledger, settlement and reconciliation services of "
    "every region";

bool mentionsALongName(const std::string& text) {
  return text.find(longOrganizationName.substr(0, 16)) != std::string::npos ||
         text.find(longProjectName.substr(0, 16)) != std::string::npos ||
         text.find(longDeviceName.substr(0, 16)) != std::string::npos;
}

// The widgets of type W under `root` in view (by dynamic_cast: not every kit widget is a Q_OBJECT).
template <typename W>
std::vector<W*> shownIn(QWidget& root) {
  std::vector<W*> shown;
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    if (auto* typed = dynamic_cast<W*>(widget); typed != nullptr && widget->isVisibleTo(&root)) shown.push_back(typed);
  }
  return shown;
}

// The places a person reaches through the sidebar and the tabs, each shown by `go`.
struct Place {
  std::string name;
  std::function<void()> go;
};

class WindowFitTest : public ::testing::Test, public ShellFixture {
 protected:
  Organization northwind = addOrganization(longOrganizationName);
  Project payments = addProject(northwind, longProjectName);
  ManagedRepository site = addRepository(payments, "site");
  MainWindow window{outcome, navigation, services};

  WindowFitTest() {
    Device device{UUID::random(), longDeviceName, "linux", "1.0", std::nullopt, {}};
    device.told[SettingsKind::settings] = Device::Told{DeviceReport::fromText(R"({"model": "opus"})"), std::nullopt};
    memory->putDevice(device);
  }

  void signIn() {
    QCoro::waitFor(app->session()->start());
    QCoro::waitFor(app->workspace()->reload());
    settleLayouts();
  }

  // The page of type P; the pages the navigation replaced are gone.
  template <typename P>
  P* shown() {
    const QList<P*> pages = window.findChildren<P*>();
    EXPECT_LE(pages.size(), 1);
    return pages.empty() ? nullptr : pages.front();
  }

  std::vector<Place> places() {
    return {
        {"project",
         [this] {
           navigation.show(Destination::project(payments.id));
           navigation.setProjectTab(ProjectTab::repositories);
         }},
        {"project-settings",
         [this] {
           navigation.show(Destination::project(payments.id));
           navigation.setProjectTab(ProjectTab::settings);
           settleWindow();
           // "Of the project": the project's own layer in the editor.
           ProjectPage* page = shown<ProjectPage>();
           ASSERT_TRUE(page);
           QTest::mouseClick(page->shownBar()->segment(1), Qt::LeftButton);
         }},
        {"repository-settings",
         [this] {
           navigation.show(Destination::project(payments.id));
           navigation.setRepository(site.id);
           navigation.setRepositoryTab(RepositoryTab::settings);
         }},
        {"organization-settings",
         [this] {
           navigation.show(Destination::organizationSettings(northwind.id));
           navigation.setOrganizationTab(OrganizationTab::settings);
         }},
        {"members", [this] { navigation.show(Destination::members(northwind.id)); }},
        {"my-settings",
         [this] {
           navigation.show(Destination::mySettings());
           navigation.setMySettingsTab(MySettingsTab::settings);
           navigation.setMySettingsShown(MySettingsShown::layer);
         }},
        {"my-devices",
         [this] {
           navigation.show(Destination::mySettings());
           navigation.setMySettingsTab(MySettingsTab::settings);
           navigation.setMySettingsShown(MySettingsShown::devices);
         }},
    };
  }

  // Every tab of the project, the repository and the organization.
  std::vector<Place> tabPlaces() {
    std::vector<Place> tabs;
    for (ProjectTab tab : all<ProjectTab>()) {
      tabs.push_back({"project-" + std::string(title(tab)), [this, tab] {
                        navigation.show(Destination::project(payments.id));
                        navigation.setProjectTab(tab);
                      }});
    }
    for (RepositoryTab tab : all<RepositoryTab>()) {
      tabs.push_back({"repository-" + std::string(title(tab)), [this, tab] {
                        navigation.show(Destination::project(payments.id));
                        navigation.setRepository(site.id);
                        navigation.setRepositoryTab(tab);
                      }});
    }
    for (OrganizationTab tab : all<OrganizationTab>()) {
      tabs.push_back({"organization-" + std::string(title(tab)), [this, tab] {
                        navigation.show(Destination::organizationSettings(northwind.id));
                        navigation.setOrganizationTab(tab);
                      }});
    }
    return tabs;
  }

  // The page shown gets at least the width it needs, and what the window shows needs no more
  // than the window's least width: a page wider than its room runs off the window's right edge
  // (the window's own least size holds it at 960).
  void expectThePageFits() {
    MainView& main = *window.findChild<MainView*>();
    QWidget& page = *main.detail();
    EXPECT_LE(page.minimumSizeHint().width(), page.width());
    EXPECT_LE(window.rootView()->minimumSizeHint().width(), RootView::minimumWindowSize.width());
    // A column that scrolls up and down only is no wider than its view.
    std::vector<QScrollArea*> areas = shownIn<QScrollArea>(page);
    if (auto* itself = qobject_cast<QScrollArea*>(&page)) areas.push_back(itself);
    for (QScrollArea* area : areas) {
      if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff || area->widget() == nullptr) continue;
      EXPECT_LE(area->widget()->width(), area->viewport()->width()) << area->metaObject()->className();
    }
  }

  // Shows `place` and checks what it shows: the page fits, beside a sidebar of its own width
  // unless the window is narrower than its least size; a long name in a page title ends in "…"
  // and is whole in its tooltip and accessible name; every button, tab and badge shows its whole
  // label.
  void visit(const Place& place) {
    SCOPED_TRACE(place.name);
    place.go();
    settleWindow();
    expectThePageFits();
    if (window.width() >= RootView::minimumWindowSize.width()) {
      EXPECT_EQ(window.findChild<MainView*>()->sidebar()->width(), MainView::sidebarWidth);
    }
    for (PageHeader* header : shownIn<PageHeader>(window)) {
      const ElidedLabel& title = *header->titleView();
      if (!mentionsALongName(title.fullText().toStdString())) continue;
      EXPECT_TRUE(title.isCut());
      EXPECT_EQ(title.toolTip(), title.fullText());
      EXPECT_EQ(title.accessibleName(), title.fullText());
    }
    for (QAbstractButton* button : shownIn<QAbstractButton>(window)) {
      // The back link names the project: it may end in "…" (its tooltip is checked apart).
      if (button->text().isEmpty() || mentionsALongName(button->text().toStdString())) continue;
      EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    }
    for (Badge* badge : shownIn<Badge>(window)) {
      EXPECT_GE(badge->width(), badge->sizeHint().width()) << badge->text().toStdString();
    }
  }

  // Saves the pictures of the window (light, dark) and checks them: the only texts cut are long
  // names, ending in "…" in a title, the sidebar or the back link.
  void savePictureWithLongNames(const std::string& name) {
    expectOnlyLongNamesCut(failuresOf([&] { savePicture(window, name); }));
  }

  // The same check of the window in either look, with no picture kept.
  void checkPictureWithLongNames(const std::string& name) {
    expectOnlyLongNamesCut(failuresOf([&] {
      for (const bool dark : {false, true}) {
        const ScopedLook look(dark);
        detail::grabAndCheck(window, name + (dark ? "-dark" : ""));
      }
    }));
  }

  static void expectOnlyLongNamesCut(const std::vector<std::string>& failures) {
    qv::testing::expectOnlyLongNamesCut(failures, {longOrganizationName, longProjectName, longDeviceName});
  }
};

TEST_F(WindowFitTest, LongNamesLeaveTheWindowItsWidthAndEveryLabelWhole) {
  window.resize(1216, 768);
  present(window);
  signIn();
  for (const Place& place : places()) {
    visit(place);
    EXPECT_EQ(window.size(), QSize(1216, 768)) << place.name;
  }
  places().front().go();
  settleWindow();
  savePictureWithLongNames("shell-long-names-project");

  // The project page: the title gives way to the button beside it.
  ProjectPage* page = shown<ProjectPage>();
  ASSERT_TRUE(page);
  ActionButton& add = *page->addRepositoriesButton();
  EXPECT_TRUE(add.isVisible());
  EXPECT_EQ(add.width(), add.sizeHint().width());
  EXPECT_LE(page->header()->titleView()->geometry().right(), add.geometry().left());
  // The subtitle names the organization whole, wrapped inside its one long word.
  auto& subtitle = *page->header()->subtitleView();
  EXPECT_EQ(subtitle.text(), QString::fromStdString("A project of " + longOrganizationName + "."));
  EXPECT_GE(subtitle.height(), 2 * QFontMetrics(subtitle.font()).height());
  EXPECT_LE(subtitle.mapTo(page, QPoint(subtitle.width(), 0)).x(), page->width());
}

TEST_F(WindowFitTest, AtTheLeastSizeTheSettingsButtonsAndTheTabsShowWholeWithinIt) {
  window.resize(1216, 768);
  present(window);
  signIn();
  window.resize(960, 576);
  settleLayouts();
  for (const Place& place : places()) {
    visit(place);
    EXPECT_EQ(window.width(), 960) << place.name;
    // Every tab strip lies inside the page, its tabs wrapped onto rows where need be.
    for (SegmentedControl* tabs : shownIn<SegmentedControl>(window)) {
      const QRect shown(tabs->mapTo(&window, tabs->childrenRect().topLeft()), tabs->childrenRect().size());
      EXPECT_TRUE(window.rect().contains(shown)) << place.name;
    }
    savePictureWithLongNames("shell-least-" + place.name);
  }
}

TEST_F(WindowFitTest, EveryTabOfTheProjectTheRepositoryAndTheOrganizationFitsTheLeastWindow) {
  window.resize(960, 576);
  present(window);
  signIn();
  for (const Place& tab : tabPlaces()) {
    visit(tab);
    EXPECT_EQ(window.width(), 960) << tab.name;
    checkPictureWithLongNames(tab.name);
  }
}

TEST_F(WindowFitTest, TheProjectTabsWrapIntoRowsOfAboutTheSameWidth) {
  window.resize(960, 576);
  present(window);
  signIn();
  navigation.show(Destination::project(payments.id));
  settleWindow();
  ProjectPage* page = shown<ProjectPage>();
  ASSERT_TRUE(page);
  SegmentedControl& tabs = *page->tabBar();
  ASSERT_EQ(tabs.count(), 11);
  std::map<int, std::vector<QAbstractButton*>> rows;
  for (int index = 0; index < tabs.count(); ++index) rows[tabs.segment(index)->y()].push_back(tabs.segment(index));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(tabs.height(), 2 * tabs.segment(0)->height());
  // The tabs in their order, in rows of 6 and 5 (either way round), both as wide as the strip's
  // outline.
  EXPECT_EQ(rows.begin()->second.front(), tabs.segment(0));
  EXPECT_EQ(rows.rbegin()->second.front(), tabs.segment(static_cast<int>(rows.begin()->second.size())));
  EXPECT_LE(std::abs(int(rows.begin()->second.size()) - int(rows.rbegin()->second.size())), 1);
  for (const auto& [y, row] : rows) {
    EXPECT_EQ(row.front()->x(), 0);
    EXPECT_EQ(row.back()->geometry().right(), tabs.childrenRect().right());
  }
  // Wider, they stand in one row at their own widths.
  window.resize(1600, 768);
  settleLayouts();
  EXPECT_EQ(tabs.height(), tabs.segment(0)->height());
  for (int index = 0; index < tabs.count(); ++index) {
    EXPECT_EQ(tabs.segment(index)->width(), tabs.segment(index)->sizeHint().width());
  }
}

TEST_F(WindowFitTest, TheSidebarShowsALongNameWholeAsItsTooltip) {
  window.resize(1216, 768);
  present(window);
  signIn();
  Sidebar& sidebar = *window.findChild<MainView*>()->sidebar();
  QTreeView& list = *sidebar.list();
  const auto tooltipAt = [&](const QModelIndex& index) {
    QToolTip::hideText();  // after a moment
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
    const QPoint place = list.visualRect(index).center();
    QHelpEvent help(QEvent::ToolTip, place, list.viewport()->mapToGlobal(place));
    QApplication::sendEvent(list.viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  const QModelIndex project = sidebar.indexOf(Destination::project(payments.id));
  ASSERT_TRUE(project.isValid());
  EXPECT_EQ(tooltipAt(project), QString::fromStdString(longProjectName));
  EXPECT_EQ(tooltipAt(project.parent()), QString::fromStdString(longOrganizationName));
  // A title that fits has none.
  EXPECT_EQ(tooltipAt(sidebar.indexOf(Destination::members(northwind.id))), QString());
}

TEST_F(WindowFitTest, TheInvitationsProjectPickerCutsALongNameAndShowsItWholeAsItsTooltip) {
  window.resize(960, 576);
  present(window);
  signIn();
  navigation.show(Destination::members(northwind.id));
  settleWindow();
  FieldPicker* picker = nullptr;
  for (FieldPicker* each : shownIn<FieldPicker>(window)) {
    if (each->accessibleName() == "For") picker = each;
  }
  ASSERT_TRUE(picker);
  picker->setCurrentIndex(1);
  settleLayouts();
  EXPECT_EQ(picker->currentText(), QString::fromStdString(longProjectName));
  ASSERT_LT(picker->width(), picker->sizeHint().width());
  QHelpEvent help(QEvent::ToolTip, picker->rect().center(), picker->mapToGlobal(picker->rect().center()));
  QApplication::sendEvent(picker, &help);
  ASSERT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QString::fromStdString(longProjectName));
  expectThePageFits();
}

TEST_F(WindowFitTest, TheBackLinkShowsTheWholeProjectNameAsItsTooltip) {
  window.resize(960, 576);
  present(window);
  signIn();
  navigation.show(Destination::project(payments.id));
  navigation.setRepository(site.id);
  settleWindow();
  RepositoryPage* page = shown<RepositoryPage>();
  ASSERT_TRUE(page);
  TextLinkButton& back = *page->backButton();
  ASSERT_LT(back.width(), back.sizeHint().width());
  QHelpEvent help(QEvent::ToolTip, back.rect().center(), back.mapToGlobal(back.rect().center()));
  QApplication::sendEvent(&back, &help);
  ASSERT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QString::fromStdString(longProjectName));
  EXPECT_EQ(back.accessibleName(), QString::fromStdString("Back to " + longProjectName));
}

// Invitations from organizations named by one long word, of 96 and of 120 characters, the longer
// to one of its projects: each title ends in "…", whole in its tooltip and accessible name, and
// Decline and Join keep their whole labels inside the card, in the window's first size and its
// least.
TEST_F(WindowFitTest, InvitationsFromALongOneWordNameKeepDeclineAndJoinWholeInsideTheCard) {
  const std::string longerName = longOrganizationName + "AndTheBalticStatesGroups";
  ASSERT_EQ(longerName.size(), 120u);
  const auto until = std::chrono::system_clock::now() + std::chrono::days(30);
  memory->addReceivedInvitation({UUID::random(), longOrganizationName, std::nullopt, MemberRole::editor, "kim", until});
  memory->addReceivedInvitation({UUID::random(), longerName, "web", MemberRole::viewer, std::nullopt, until});
  window.resize(1216, 768);
  present(window);
  signIn();
  navigation.show(Destination::invitations());
  for (const QSize size : {QSize(1216, 768), RootView::minimumWindowSize}) {
    SCOPED_TRACE(size.width());
    window.resize(size);
    settleLayouts();
    InvitationsPage* page = shown<InvitationsPage>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->invitationRows());
    const std::vector<InvitationRow*> rows = page->invitationRows()->rows();
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<std::string> titles{longOrganizationName, "web in " + longerName};
    for (std::size_t index = 0; index < rows.size(); ++index) {
      const ElidedLabel& title = *rows[index]->titleView();
      EXPECT_EQ(title.fullText().toStdString(), titles[index]);
      EXPECT_TRUE(title.isCut());
      EXPECT_EQ(title.toolTip(), title.fullText());
      EXPECT_EQ(title.accessibleName(), title.fullText());
      QWidget& card = *page->invitationRows();
      for (ActionButton* answer : {rows[index]->declineButton(), rows[index]->joinButton()}) {
        EXPECT_GE(answer->width(), answer->sizeHint().width()) << answer->text().toStdString();
        const QRect place(answer->mapTo(&card, QPoint(0, 0)), answer->size());
        EXPECT_TRUE(card.rect().contains(place)) << answer->text().toStdString();
        EXPECT_LE(title.mapTo(&card, QPoint(title.width(), 0)).x(), place.left());
      }
    }
    savePictureWithLongNames("shell-invitations-long-names-" + std::to_string(size.width()));
  }
}

// Run on the offscreen platform's own screen (800×800, narrower than the window's least size),
// once more on a 1366×768 screen and on one of 1366×768 at scale 2, 683×384 (CMakeLists.txt).
TEST_F(WindowFitTest, ShownFittedToASmallScreenTheWindowStaysOnItWhateverItShows) {
  window.showFittedToScreen();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  signIn();
  const QRect available = window.screen()->availableGeometry();
  const QSize given = window.size();
  for (const Place& place : places()) {
    // On a screen narrower than the window's least size the sidebar gives way; all else fits.
    visit(place);
    EXPECT_EQ(window.size(), given) << place.name;
    EXPECT_TRUE(available.contains(window.frameGeometry())) << place.name;
    savePictureWithLongNames("shell-screen-" + std::to_string(available.width()) + "-" + place.name);
  }
}

// Fitted to a small screen, a settings page needs more room than the window gives it (683×384: a
// detail 485 wide where the editor's bar and findings need 588): the page keeps its size and
// scrolls, so the editor's buttons keep their whole labels and each part of the editor can be
// scrolled wholly into view. Run on the same three screens as the test above.
TEST_F(WindowFitTest, ShownFittedToASmallScreenEachSettingsEditorKeepsItsLabelsAndScrollsIntoView) {
  window.showFittedToScreen();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  signIn();
  const std::string screen = std::to_string(window.screen()->availableGeometry().width());
  const std::vector<std::string> settings{"project-settings", "repository-settings", "organization-settings",
                                          "my-settings"};
  for (const Place& place : places()) {
    if (std::ranges::find(settings, place.name) == settings.end()) continue;
    visit(place);
    auto editors = shownIn<LayerEditorView>(window);
    ASSERT_EQ(editors.size(), 1u) << place.name;
    LayerEditorView& editor = *editors.front();
    QWidget& page = *window.findChild<MainView*>()->detail();
    EXPECT_GE(page.height(), page.minimumSizeHint().height()) << place.name;
    QScrollArea* room = nullptr;
    for (QWidget* up = page.parentWidget(); up != nullptr && room == nullptr; up = up->parentWidget()) {
      room = qobject_cast<QScrollArea*>(up);
    }
    ASSERT_TRUE(room) << place.name;
    const std::vector<QWidget*> parts{editor.addSettingButton(), editor.tidyUpButton(),
                                      editor.actions()->putBackButton(), editor.actions()->saveButton(),
                                      editor.codeEditor()};
    for (QWidget* part : parts) {
      ASSERT_TRUE(part) << place.name;
      // Every area it lies in scrolls to it, as when the keyboard brings it the focus.
      scrollIntoView(*part);
      const QRect shown(part->mapTo(room->viewport(), QPoint(0, 0)), part->size());
      EXPECT_TRUE(room->viewport()->rect().contains(shown)) << place.name << " " << part->metaObject()->className();
    }
    savePictureWithLongNames("shell-screen-" + screen + "-scrolled-" + place.name);
  }
}

// Fitted to a small screen, every tab shows whole: content that scrolls up and down only is never
// cut off at its view's right edge (a catalog's cards, the statusline builder's lines); the tab
// keeps the width they need and scrolls sideways instead.
TEST_F(WindowFitTest, ShownFittedToASmallScreenEveryTabOfTheProjectTheRepositoryAndTheOrganizationFits) {
  window.showFittedToScreen();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  signIn();
  for (const Place& tab : tabPlaces()) {
    visit(tab);
    checkPictureWithLongNames(tab.name);
  }
}

}  // namespace
