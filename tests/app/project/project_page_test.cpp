/*
 * Drives the project page over a ProjectWorld and checks its header, its tabs, the order of its
 * loads and its sheets. The Shown helper builds the page on the repositories view, sizes it, shows
 * it and waits for exposure, and clickTab presses a tab's segment. With HeldTasks a test lets
 * calls go one at a time to see the states in between, while `settle` and `releaseAll` run
 * everything pending. Sheets go both ways through the navigation: page buttons set a sheet there,
 * and closing a sheet clears it. look saves a picture after pending events are processed.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "editor/layer_editor_view.hpp"
#include "project/add_repository_sheet.hpp"
#include "project/project_page.hpp"
#include "project/write_all_sheet.hpp"
#include "project_world.hpp"
#include "statusline/statusline_editor.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Holds a reference to the world, so the world must outlive it; the page gets a QUrl callback that
// does nothing.
template <typename Executor>
struct Shown {
  ProjectWorld<Executor>& world;
  ProjectPage page;

  explicit Shown(ProjectWorld<Executor>& world)
      : world(world), page(world.web, ProjectPage::Shown::repositories, world.app, world.navigation, [](const QUrl&) {}) {
    page.resize(1000, 800);
    page.show();
    // A non-fatal check: if the window is never exposed the failure is recorded and the
    // constructor still returns.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
  }
  void clickTab(ProjectTab tab) {
    // The segment index is the enum's integer value, so ProjectTab's order must match the order of
    // the tab bar's segments.
    QTest::mouseClick(page.tabBar()->segment(static_cast<int>(tab)), Qt::LeftButton);
    // Processing events lets the navigation and the page's content follow the click before the
    // caller checks them.
    QCoreApplication::processEvents();
  }
};

// Joins each row's name and badge as "name: badge" in row order, e.g. "acme/one: 2 changes to
// write", so a comparison also checks the order.
std::vector<QString> badges(const std::vector<RepositoryRow*>& rows) {
  std::vector<QString> out;
  for (auto* row : rows) out.push_back(row->nameView()->text() + ": " + row->badge()->text());
  return out;
}

}  // namespace

TEST(ProjectPage, LoadsTheRepositoriesThenReviewsThemAllAtOnceAndOffersToWriteThem) {
  ProjectWorld<HeldTasks> world;
  // Taken before the page exists, so the world's own setup calls are not counted and the page's
  // first call is at index `before`.
  const std::size_t before = world.tasks.started();
  Shown shown(world);
  EXPECT_EQ(shown.page.windowTitle(), "Web");
  EXPECT_EQ(shown.page.header()->titleView()->text(), "Web");
  EXPECT_EQ(shown.page.subtitle(), "A project of Acme.");
  EXPECT_EQ(shown.page.tabBar()->count(), 11);
  EXPECT_EQ(shown.page.tabBar()->segment(10)->text(), "Context");
  EXPECT_FALSE(shown.page.shownBar()->isVisible());

  // The load of the list is held: the tab shows the notice's place and a small indicator only.
  ASSERT_EQ(world.tasks.started(), before + 1);
  // The list load is still held at index `before`, so no rows and no empty state exist yet.
  EXPECT_TRUE(shown.page.repositoriesProgress()->isVisible());
  EXPECT_TRUE(shown.page.rows().empty());
  EXPECT_EQ(shown.page.emptyState(), nullptr);
  look(shown.page, "project_loading");

  // Once the list is there every review is under way before the first one ends.
  ASSERT_TRUE(world.tasks.release(before));
  QCoreApplication::processEvents();
  // Three held reviews, one per repository, and 1 + 3 started calls: before + 4.
  EXPECT_EQ(world.tasks.held(), 3u);
  EXPECT_EQ(world.tasks.started(), before + 4);
  ASSERT_EQ(shown.page.rows().size(), 3u);
  EXPECT_FALSE(shown.page.repositoriesProgress()->isVisible());

  world.tasks.releaseAll();
  QCoreApplication::processEvents();
  // The rows come sorted by name (one, three, two), not in the order the world added the
  // repositories.
  EXPECT_EQ(badges(shown.page.rows()), (std::vector<QString>{"acme/one: 2 changes to write",
                                                             "acme/three: 2 changes to write",
                                                             "acme/two: 2 changes to write"}));
  ASSERT_NE(shown.page.writeBanner(), nullptr);
  // With three reviewed repositories the plural form is used; compare the singular in the next
  // test.
  EXPECT_EQ(shown.page.writeBanner()->text(), "3 repositories have changes to write.");
  ASSERT_NE(shown.page.addRepositoriesButton(), nullptr);
  EXPECT_TRUE(shown.page.lookAgainButton()->isVisible());
  look(shown.page, "project_repositories");

  // The offer opens the write-all sheet over the page.
  auto* write = findByText<ActionButton>(*shown.page.writeBanner(), "Review and write to all");
  ASSERT_NE(write, nullptr);
  QTest::mouseClick(write, Qt::LeftButton);
  QCoreApplication::processEvents();
  // The button changes only the navigation's sheet; the page opens the WriteAllSheet in response
  // to it.
  EXPECT_EQ(world.navigation.sheet(), Sheet::writeAll(world.web.id));
  auto* sheet = qobject_cast<WriteAllSheet*>(shown.page.sheet());
  ASSERT_NE(sheet, nullptr);
  // The sheet starts calls of its own; they are released so the picture shows them finished.
  world.tasks.releaseAll();
  QCoreApplication::processEvents();
  look(*sheet, "project_write_all_sheet");
  QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_FALSE(world.navigation.sheet());

  // "Add repositories" stands in the header on this tab only, and opens its sheet.
  QTest::mouseClick(shown.page.addRepositoriesButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  ASSERT_NE(qobject_cast<AddRepositorySheet*>(shown.page.sheet()), nullptr);
  world.tasks.releaseAll();
  QCoreApplication::processEvents();
  look(*shown.page.sheet(), "project_add_repositories_sheet");
  // Rejecting the dialog must also clear the navigation's sheet, just as the close button does.
  shown.page.sheet()->reject();
  QCoreApplication::processEvents();
  EXPECT_FALSE(world.navigation.sheet());

  shown.clickTab(ProjectTab::settings);
  EXPECT_EQ(world.navigation.projectTab(), ProjectTab::settings);
  // The add button exists only on the repositories tab; on settings the shown bar appears and
  // carries its own write banner.
  EXPECT_EQ(shown.page.addRepositoriesButton(), nullptr);
  EXPECT_TRUE(shown.page.shownBar()->isVisible());
  ASSERT_NE(shown.page.settingsWriteBanner(), nullptr);
  EXPECT_EQ(shown.page.settingsWriteBanner()->text(), "3 repositories have changes to write.");
  look(shown.page, "project_settings_in_repositories");

  // A row opens its repository; the tab stays for the way back.
  shown.clickTab(ProjectTab::repositories);
  // Row 1 is acme/three because the rows are sorted, and acme/three is repositories[2], hence the
  // index 2 below.
  QTest::mouseClick(shown.page.rows()[1], Qt::LeftButton);
  EXPECT_EQ(world.navigation.repository(), world.repositories[2].id);
  // Opening a repository leaves the project tab as it was.
  EXPECT_EQ(world.navigation.projectTab(), ProjectTab::repositories);
}

TEST(ProjectPage, TheWriteBannerCountsOnlyReviewedRepositoriesWithChanges) {
  ProjectWorld<InlineTasks> world;
  // Only repository 0 is reviewed before the page is built, so the banner counts 1 and uses the
  // singular.
  world.loadRepositories();
  world.settle(world.model(0)->refresh());
  // The page's own load would review them all: the page is drawn without being shown.
  ProjectPage page(world.web, ProjectPage::Shown::repositories, world.app, world.navigation, [](const QUrl&) {});
  ASSERT_NE(page.writeBanner(), nullptr);
  EXPECT_EQ(page.writeBanner()->text(), "1 repository has changes to write.");
  // A review finished after the page exists updates the banner in place, from 1 to 2.
  world.settle(world.model(2)->refresh());
  ASSERT_NE(page.writeBanner(), nullptr);
  EXPECT_EQ(page.writeBanner()->text(), "2 repositories have changes to write.");
}

TEST(ProjectPage, AViewerSeesNoOfferToAddOrWriteButMayLookAgain) {
  {
    // A count of 0 gives a project with no repositories; the viewer sees a note but no button.
    ProjectWorld<InlineTasks> world(MemberRole::viewer, 0);
    Shown shown(world);
    EXPECT_EQ(shown.page.addRepositoriesButton(), nullptr);
    ASSERT_NE(shown.page.emptyState(), nullptr);
    EXPECT_EQ(shown.page.emptyState()->textView()->text(), "An editor of the project can add repositories.");
    EXPECT_EQ(shown.page.emptyStateButton(), nullptr);
    look(shown.page, "project_empty_viewer");
  }
  {
    // An editor in the same empty project gets a button that sets the navigation's sheet to adding
    // repositories.
    ProjectWorld<InlineTasks> world(MemberRole::editor, 0);
    Shown shown(world);
    ASSERT_NE(shown.page.emptyState(), nullptr);
    EXPECT_EQ(shown.page.emptyState()->titleView()->text(), "No repositories yet");
    EXPECT_EQ(shown.page.emptyState()->textView()->text(),
              "Add the repositories whose Claude Code settings this project keeps in line.");
    ASSERT_NE(shown.page.emptyStateButton(), nullptr);
    QTest::mouseClick(shown.page.emptyStateButton(), Qt::LeftButton);
    EXPECT_EQ(world.navigation.sheet(), Sheet::addRepositories(world.web.id));
    look(shown.page, "project_empty_editor");
  }
  // A viewer with three repositories gets rows but neither the write banner nor the add button.
  ProjectWorld<InlineTasks> world(MemberRole::viewer);
  Shown shown(world);
  QCoreApplication::processEvents();
  ASSERT_EQ(shown.page.rows().size(), 3u);
  EXPECT_EQ(shown.page.writeBanner(), nullptr);
  EXPECT_EQ(shown.page.addRepositoriesButton(), nullptr);
  // Counts the record requests for one repository, so the click below must cause at least one
  // more.
  const std::size_t reviews = world.github.count("GET /repos/acme/one");
  EXPECT_GE(reviews, 1u);
  QTest::mouseClick(shown.page.lookAgainButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_GT(world.github.count("GET /repos/acme/one"), reviews);
  look(shown.page, "project_viewer");
}

TEST(ProjectPage, OneChoiceServesTheSettingsAndStatuslineTabsAndEveryTabShows) {
  ProjectWorld<InlineTasks> world;
  // A project whose organization the workspace does not know.
  const Project lone{UUID::random(), UUID::random(), "lone", "Lone"};
  ProjectPage alone(lone, ProjectPage::Shown::repositories, world.app, world.navigation, [](const QUrl&) {});
  EXPECT_EQ(alone.subtitle(), "A project.");

  Shown shown(world);
  shown.clickTab(ProjectTab::settings);
  SegmentedControl* picker = shown.page.shownBar();
  EXPECT_EQ(picker->segment(0)->text(), "In the repositories");
  EXPECT_EQ(picker->segment(1)->text(), "Of the project");
  // Choosing "Of the project" on the settings tab switches the page to the layer view.
  QTest::mouseClick(picker->segment(1), Qt::LeftButton);
  EXPECT_EQ(shown.page.shown(), ProjectPage::Shown::layer);
  shown.clickTab(ProjectTab::statusline);
  // The choice carries over to the statusline tab, and the bar is the same control, still at index
  // 1.
  EXPECT_EQ(shown.page.shown(), ProjectPage::Shown::layer);
  EXPECT_EQ(picker->currentIndex(), 1);
  auto* editor = qobject_cast<StatuslineEditor*>(shown.page.content());
  ASSERT_NE(editor, nullptr);
  // The editor is bound to the app's own statusline builder model for this project.
  EXPECT_EQ(editor->model(), world.app->statuslineBuilderModel(LayerTarget::project(world.web.id)));
  shown.clickTab(ProjectTab::settings);
  EXPECT_NE(qobject_cast<LayerEditorView*>(shown.page.content()), nullptr);

  // Every tab is visited: each one must update the navigation, show the add button only on
  // repositories, and draw a picture.
  for (ProjectTab tab : all<ProjectTab>()) {
    shown.clickTab(tab);
    EXPECT_EQ(world.navigation.projectTab(), tab);
    EXPECT_EQ(shown.page.addRepositoriesButton() != nullptr, tab == ProjectTab::repositories);
    look(shown.page, "project_tab_" + std::string(title(tab)));
  }
}

TEST(ProjectPage, ACIConfigurationOfAnotherProjectsRepositoryIsAnEmptySheetThatClosesClean) {
  ProjectWorld<InlineTasks> world;
  Shown shown(world);
  // The random id matches no repository of this project, yet the page still opens a sheet, one
  // with an empty title.
  world.navigation.setSheet(Sheet::ciConfig(UUID::random()));
  QCoreApplication::processEvents();
  QDialog* sheet = shown.page.sheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(qobject_cast<SheetFrame*>(sheet)->titleView()->text(), "");
  look(*sheet, "project_ci_config_elsewhere");
  // Escape closes the sheet, which clears both the navigation's sheet and the page's.
  QTest::keyClick(sheet, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_FALSE(world.navigation.sheet());
  EXPECT_EQ(shown.page.sheet(), nullptr);

  // Another project's sheets are not this page's.
  world.navigation.setSheet(Sheet::writeAll(UUID::random()));
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.page.sheet(), nullptr);
}
