/*
 * Tests the shell's main view by driving it as a person would: clicking sidebar rows, setting
 * navigation state directly, or typing into creation sheets, then checking the navigation model,
 * the detail page and the recorded backend calls. The fixture's fields are initialised in
 * declaration order, so the projects attach to acme and the repository to web before any test body
 * runs. Every test calls open() first, because that starts the session, reloads the workspace and
 * builds the view. Pictures saved along the way capture each screen being checked.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QSignalSpy>

#include <functional>

#include "kit/notices.hpp"
#include "kit/tokens.hpp"
#include "members/members_page.hpp"
#include "organization/creation_sheets.hpp"
#include "organization/invitations.hpp"
#include "organization/name_and_slug_fields.hpp"
#include "shell/main_view.hpp"
#include "shell_fixture.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The main view over a signed-in person's loaded workspace, in a window of its own.
class MainViewTest : public ::testing::Test, public ShellFixture {
 protected:
  // acme is owned and beta only edited, which is why only acme gets a New project row and button
  // in the tests below.
  Organization acme = addOrganization("acme", MemberRole::owner);
  Organization beta = addOrganization("beta & co", MemberRole::editor);
  Project web = addProject(acme, "web");
  Project api = addProject(acme, "api");
  ManagedRepository site = addRepository(web, "site");
  std::unique_ptr<MainView> view;

  void open() {
    QCoro::waitFor(app->session()->start());
    QCoro::waitFor(app->workspace()->reload());
    // Clearing the recorded calls after the reload means later call counts cover only what the
    // view and navigation cause.
    backend->clearCalls();
    view = std::make_unique<MainView>(*app->account(), ana, app, navigation, services);
    // A fixed size gives the pixel checks and saved pictures the same layout on every run.
    view->resize(1216, 768);
    present(*view);
  }
  Sidebar& sidebar() { return *view->sidebar(); }
  // The titles of a section's rows, "New project" buttons by their accessible name.
  QStringList section(const QString& title) {
    // Top-level rows act as section headers matched by title; if two headers share a title, their
    // children are appended in turn.
    QStringList rows;
    QStandardItemModel& model = *sidebar().model();
    for (int row = 0; row < model.rowCount(); ++row) {
      const QModelIndex header = model.index(row, 0);
      if (header.data().toString() != title) continue;
      for (int child = 0; child < model.rowCount(header); ++child) {
        const QModelIndex index = model.index(child, 0, header);
        // A row carrying a push button as its index widget is reported as its bracketed accessible
        // name, e.g. "[New project in acme]".
        if (auto* button = qobject_cast<QPushButton*>(sidebar().list()->indexWidget(index))) {
          rows << "[" + button->accessibleName() + "]";
        } else {
          rows << index.data().toString();
        }
      }
    }
    return rows;
  }
  void click(const Destination& destination) {
    const QModelIndex index = sidebar().indexOf(destination);
    // ASSERT_TRUE in a void helper only returns from the helper, so the calling test carries on
    // after a failed lookup.
    ASSERT_TRUE(index.isValid());
    QTreeView& list = *sidebar().list();
    // Scrolling first keeps the row's visual rectangle inside the viewport, so the click lands on
    // it.
    list.scrollTo(index);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(index).center());
    // Settling lets the queued page change and deletions finish before the caller inspects the
    // view.
    settleWindow();
  }
  // Yields null whenever the detail is any other page, so EXPECT_FALSE on it means a real page is
  // shown.
  EmptyState* emptyState() { return qobject_cast<EmptyState*>(view->detail()); }
};

TEST_F(MainViewTest, TheSidebarListsThePlacesAndOnlyOwnersAndAdminsGetNewProject) {
  open();
  EXPECT_EQ(section("You"), QStringList{"My settings"});
  // Projects are listed by name, so api comes before web even though web was added first.
  EXPECT_EQ(section("acme"), (QStringList{"Settings", "Members", "api", "web", "[New project in acme]"}));
  EXPECT_EQ(section("beta & co"), (QStringList{"Settings", "Members"}));
  EXPECT_EQ(section("Connections"), (QStringList{"GitHub accounts", "Account"}));
  EXPECT_EQ(sidebar().width(), MainView::sidebarWidth);
  // My settings is the row selected when the view first opens.
  EXPECT_TRUE(sidebar().indexOf(Destination::mySettings()) == sidebar().list()->currentIndex());

  for (int i = 0; i < 3; ++i) {
    // The Invitations row only appears once there are received invitations and the workspace has
    // reloaded.
    memory->addReceivedInvitation(ReceivedInvitation{UUID::random(), "Org " + std::to_string(i), std::nullopt,
                                                     MemberRole::editor, "bo", Date(std::chrono::hours(500000))});
  }
  QCoro::waitFor(app->workspace()->reload());
  EXPECT_EQ(section("You"), (QStringList{"My settings", "Invitations"}));
  const QModelIndex invitations = sidebar().indexOf(Destination::invitations());
  // The count badge lives in column 1 of the Invitations row, inside whatever widget that cell
  // holds.
  QWidget* countCell = sidebar().list()->indexWidget(invitations.siblingAtColumn(1));
  ASSERT_TRUE(countCell);
  auto* badge = countCell->findChild<Badge*>();
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->text(), "3");
  savePicture(*view, "shell-main-view");
  click(Destination::invitations());
  EXPECT_EQ(navigation.destination(), Destination::invitations());
  EXPECT_TRUE(qobject_cast<InvitationsPage*>(view->detail()));

  // The count keeps off the column's edge, and the chosen row's symbol shows on its highlight.
  QTreeView& list = *sidebar().list();
  // The badge's right edge, mapped into list coordinates, must sit at least 8 pixels inside the
  // viewport.
  EXPECT_LE(badge->mapTo(&list, QPoint(badge->width(), 0)).x(), list.viewport()->width() - 8);
  savePicture(*view, "shell-invitations");
  const QImage rows = list.viewport()->grab().toImage();
  const QRect row = list.visualRect(invitations);
  const QColor onAccent = Tokens::Colors::onAccent.current();
  int symbolPixels = 0;
  // Scans 26 columns, from 8 to 33 pixels into the row, over its full height, counting pixels
  // within 40 of the on-accent colour; more than 10 means the symbol is drawn on the highlight.
  for (int x = row.left() + 8; x < row.left() + 34; ++x) {
    for (int y = row.top(); y <= row.bottom(); ++y) symbolPixels += near(rows.pixelColor(x, y), onAccent, 40) ? 1 : 0;
  }
  EXPECT_GT(symbolPixels, 10);
  // A pixel 40 across and 3 down, past the symbol, must show the accent highlight itself.
  EXPECT_TRUE(near(rows.pixelColor(row.left() + 40, row.top() + 3), Tokens::Colors::accent.current()));
}

TEST_F(MainViewTest, ChoosingAPlaceClearsTheRepositoryAndChoosingTheProjectAgainShowsTheProject) {
  open();
  navigation.show(Destination::project(web.id));
  navigation.setRepository(site.id);
  auto* stack = qobject_cast<ProjectStack*>(view->detail());
  ASSERT_TRUE(stack);
  // QPointer turns null once the widget is deleted, which is how the check below sees the project
  // page go away.
  const QPointer<QWidget> page = view->detail();

  click(Destination::members(acme.id));
  EXPECT_EQ(navigation.destination(), Destination::members(acme.id));
  EXPECT_EQ(navigation.repository(), std::nullopt);
  EXPECT_TRUE(qobject_cast<MembersPage*>(view->detail()));
  // The project's page went as the program's event loop deletes it.
  EXPECT_FALSE(page);
  savePicture(*view, "shell-members");
  QWidget* members = view->detail();
  // Clicking the selected row changes nothing and keeps the page.
  QSignalSpy changed(&navigation, &ObservableModel::changed);
  click(Destination::members(acme.id));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(view->detail(), members);

  click(Destination::project(web.id));
  stack = qobject_cast<ProjectStack*>(view->detail());
  ASSERT_TRUE(stack);
  // Exactly one stack means returning to the project built a fresh page and left no earlier one
  // behind.
  EXPECT_EQ(view->findChildren<ProjectStack*>().size(), 1);
  // The repository was cleared on leaving, so the stack opens on the project rather than the
  // repository.
  EXPECT_EQ(stack->shown(), ProjectStack::Shown::project);
}

TEST_F(MainViewTest, AReloadThatDropsTheShownOrganizationSaysItIsNotThereAnyMore) {
  open();
  click(Destination::organizationSettings(beta.id));
  EXPECT_FALSE(emptyState());
  // The person left beta: the workspace the next check loads lists acme alone.
  auto left = InMemoryBackend::create(*app->account(), ana);
  left->addOrganization(acme, {Member{ana, MemberRole::owner}});
  auto reloaded = std::make_shared<WorkspaceModel>(left, tasks);
  QCoro::waitFor(reloaded->reload());
  // Swapping the workspace while beta's settings are shown must keep the destination but replace
  // the page with an empty state.
  app->setWorkspace(reloaded);
  ASSERT_TRUE(emptyState());
  EXPECT_EQ(emptyState()->titleView()->text(), "This is not there any more");
  EXPECT_EQ(emptyState()->textView()->text(), "It was removed, or you left it. Choose another place in the sidebar.");
  EXPECT_EQ(navigation.destination(), Destination::organizationSettings(beta.id));
  savePicture(*view, "shell-removed");

  // With no destination at all, the empty state changes to its nothing-chosen wording.
  navigation.setDestination(std::nullopt);
  ASSERT_TRUE(emptyState());
  EXPECT_EQ(emptyState()->titleView()->text(), "Nothing chosen");
  EXPECT_EQ(emptyState()->textView()->text(), "Choose a place in the sidebar.");
}

TEST_F(MainViewTest, ARepositoryChosenBeforeItsListIsLoadedLoadsItOnceAndAFailureSaysWhy) {
  open();
  backend->fail("listRepositories", BackendError::unexpected("down"));
  navigation.show(Destination::project(web.id));
  // The project page, shown first, loads the list itself.
  std::size_t loads = backend->calls("listRepositories").size();
  navigation.setRepository(site.id);
  auto* stack = qobject_cast<ProjectStack*>(view->detail());
  ASSERT_TRUE(stack);
  // The short wait lets the asynchronous load run and fail before the stack is inspected.
  QTest::qWait(20);
  EXPECT_EQ(stack->shown(), ProjectStack::Shown::loading);
  EXPECT_EQ(backend->calls("listRepositories").size(), loads + 1);
  ASSERT_TRUE(stack->noticeBanner()->notice());
  // The banner shows the same notice object the workspace holds, not a copy of its text.
  EXPECT_EQ(stack->noticeBanner()->notice(), app->workspace()->notice());
  savePicture(*view, "shell-repository-load-failed");

  // Shown anew, the list arrives and the page shows.
  backend->fail(std::nullopt);
  // Visiting api first makes showing web a fresh project page that loads the list again.
  navigation.show(Destination::project(api.id));
  loads = backend->calls("listRepositories").size();
  // The project page's own load brings the list, so the repository shows without another.
  navigation.show(Destination::project(web.id));
  navigation.setRepository(site.id);
  stack = qobject_cast<ProjectStack*>(view->detail());
  QTest::qWait(20);
  EXPECT_EQ(stack->shown(), ProjectStack::Shown::repository);
  EXPECT_FALSE(stack->noticeBanner()->notice());
  // One load in all: web's project page brings the list, and choosing site adds no second call.
  EXPECT_EQ(backend->calls("listRepositories").size(), loads + 1);

  // A repository no longer in the project, and the way back.
  navigation.setRepository(UUID::random());
  EXPECT_EQ(stack->shown(), ProjectStack::Shown::notInProject);
  auto* state = qobject_cast<EmptyState*>(stack->content());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->titleView()->text(), "This repository is not in the project any more");
  EXPECT_EQ(state->textView()->text(), "It was removed from web.");
  EXPECT_EQ(stack->backButton()->text(), "Back to web");
  savePicture(*view, "shell-not-in-project");
  QTest::mouseClick(stack->backButton(), Qt::LeftButton);
  // The back button clears only the repository; the destination stays on web.
  EXPECT_EQ(navigation.repository(), std::nullopt);
  EXPECT_EQ(stack->shown(), ProjectStack::Shown::project);
}

TEST_F(MainViewTest, CreatingAnOrganizationOpensItsSettingsAndCancellingLeavesThePlace) {
  open();
  click(Destination::project(web.id));
  navigation.setRepository(site.id);
  QTest::mouseClick(sidebar().newOrganizationButton(), Qt::LeftButton);
  EXPECT_EQ(navigation.sheet(), Sheet::newOrganization());
  NewOrganizationSheet* sheet = sidebar().newOrganizationSheet();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->isVisible());
  // The sheet is window modal, blocking the main window while it is open.
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
  QTest::qWait(20);
  // Closing the sheet clears only the sheet, leaving the destination and the repository as they
  // were.
  EXPECT_EQ(navigation.sheet(), std::nullopt);
  EXPECT_EQ(navigation.destination(), Destination::project(web.id));
  EXPECT_EQ(navigation.repository(), site.id);

  // Setting the sheet on navigation opens it the same way the button does.
  navigation.setSheet(Sheet::newOrganization());
  sheet = sidebar().newOrganizationSheet();
  ASSERT_TRUE(sheet);
  QTest::keyClicks(sheet->form()->fields()->nameField()->lineEdit(), QStringLiteral("Gamma"));
  QTest::mouseClick(sheet->form()->submitButton(), Qt::LeftButton);
  QTest::qWait(50);
  const auto& organizations = app->workspace()->organizations();
  const auto gamma = std::ranges::find(organizations, std::string("Gamma"), &Organization::name);
  ASSERT_NE(gamma, organizations.end());
  // After creation the new organization's settings are shown, and the repository chosen earlier is
  // cleared.
  EXPECT_EQ(navigation.destination(), Destination::organizationSettings(gamma->id));
  EXPECT_EQ(navigation.repository(), std::nullopt);
  EXPECT_EQ(navigation.sheet(), std::nullopt);
  EXPECT_FALSE(sidebar().newOrganizationSheet());
}

TEST_F(MainViewTest, TheNewProjectSheetFollowsItsOrganizationInTheWorkspace) {
  open();
  QPushButton* newProject = sidebar().newProjectButton(acme.id);
  ASSERT_TRUE(newProject);
  // beta is only edited, so it has no New project button.
  EXPECT_FALSE(sidebar().newProjectButton(beta.id));
  QTest::mouseClick(newProject, Qt::LeftButton);
  NewProjectSheet* sheet = sidebar().newProjectSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->titleView()->text(), "New project in acme");
  QTest::keyClicks(sheet->fields()->nameField()->lineEdit(), QStringLiteral("docs"));
  QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
  QTest::qWait(50);
  // at() throws if acme has no project list, failing the test instead of reading past it.
  const auto docs = app->workspace()->projects().at(acme.id);
  const auto created = std::ranges::find(docs, std::string("docs"), &Project::name);
  ASSERT_NE(created, docs.end());
  EXPECT_EQ(navigation.destination(), Destination::project(created->id));
  EXPECT_EQ(navigation.sheet(), std::nullopt);

  // An organization the person no longer belongs to shows no sheet and the value stays.
  const Sheet gone = Sheet::newProject(UUID::random());
  // A sheet for an unknown organization leaves navigation holding the value but shows no sheet.
  navigation.setSheet(gone);
  EXPECT_FALSE(sidebar().newProjectSheet());
  EXPECT_EQ(navigation.sheet(), gone);
}

TEST_F(MainViewTest, ANewSheetOpensInItsNameFieldAndReturnCreatesOnlyOnceANameIsTyped) {
  open();
  // Each case supplies how to open its sheet, find it and its fields, and count what it has made.
  struct Case {
    std::string what;
    std::function<void()> open;
    std::function<SheetFrame*()> sheet;
    std::function<NameAndSlugFields*()> fields;
    std::function<std::size_t()> made;
  };
  const std::vector<Case> cases{
      {"organization", [this] { QTest::mouseClick(sidebar().newOrganizationButton(), Qt::LeftButton); },
       [this] { return sidebar().newOrganizationSheet(); },
       [this] { return sidebar().newOrganizationSheet()->form()->fields(); },
       [this] { return app->workspace()->organizations().size(); }},
      {"project", [this] { QTest::mouseClick(sidebar().newProjectButton(acme.id), Qt::LeftButton); },
       [this] { return sidebar().newProjectSheet(); }, [this] { return sidebar().newProjectSheet()->fields(); },
       [this] { return app->workspace()->projects().at(acme.id).size(); }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    each.open();
    // Processing events lets the sheet be created and shown before it is looked up.
    QCoreApplication::processEvents();
    // Held weakly, so the checks below can tell a deleted sheet from a hidden one.
    QPointer<SheetFrame> sheet = each.sheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QLineEdit* name = each.fields()->nameField()->lineEdit();
    // The sheet must put focus in its name field as soon as it opens.
    EXPECT_EQ(QApplication::focusWidget(), name);

    // Return with nothing typed: the sheet stays and nothing is made; nor from Cancel.
    const std::size_t before = each.made();
    // Return with an empty name must not submit, and the sheet must stay open.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::qWait(20);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // Return on the focused close button must not dismiss the sheet either.
    sheet->closeButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sheet->closeButton(), Qt::Key_Return);
    QTest::qWait(20);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(each.made(), before);
    EXPECT_TRUE(navigation.sheet().has_value());

    // Return in the name field once a name is typed makes it, once, and the sheet goes.
    name->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(name, QStringLiteral("Gamma"));
    QTest::keyClick(name, Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_EQ(each.made(), before + 1);
    // Passes whether the sheet was deleted or only hidden.
    EXPECT_FALSE(sheet && sheet->isVisible());
    EXPECT_EQ(navigation.sheet(), std::nullopt);
  }
}

}  // namespace
