/*
 * Tests the main window and its root view over the shell fixture's offline application model: the
 * start-up failure page and how its text wraps, the window's first placement on a screen, the
 * application menu and quitting, the session's stages and their fades, where typing lands, how
 * sign-out resets navigation, the workspace's screens, and the menu bar setting kept between
 * launches. Most tests build a MainWindow from the fixture's outcome, navigation and services,
 * present it, then drive the session or workspace through QCoro::waitFor. Each awaited step has
 * finished before its checks run. Several tests also save a picture of the window under a name.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>

#include <map>

#include "kit/code_text.hpp"
#include "kit/notices.hpp"
#include "kit/tokens.hpp"
#include "organization/first_organization_view.hpp"
#include "shell/main_view.hpp"
#include "shell/main_window.hpp"
#include "shell/menu_bar_setting.hpp"
#include "shell_fixture.hpp"
#include "signin/choose_username_view.hpp"
#include "signin/confirmation_view.hpp"
#include "signin/sign_in_view.hpp"
#include "support/group_of_another_user.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Each test gets a fresh ShellFixture: a new in-memory backend signed in as "ana", a new app model
// and a new navigation. No state carries from one test to the next.
class RootViewTest : public ::testing::Test, public ShellFixture {
 protected:
  WorkspaceView* workspaceView(MainWindow& window) {
    // qobject_cast yields null when the session shows a page other than the workspace, so callers
    // assert on the result before using it.
    return qobject_cast<WorkspaceView*>(window.rootView()->sessionView()->page());
  }
};

// Parses build-info text for Startup's environment; every caller passes well-formed JSON, so
// value() is taken without a check.
JSONObject info(std::string_view text) { return JSONObject::parse(text).value(); }

TEST(RootViewFailure, TheStartUpFailureFillsTheSmallestWindowOnThePageBackground) {
  // Pins one look for the test's length, so the page background token read below is the colour the
  // window was drawn with.
  ScopedLook light(false);
  test::TemporaryFolder home;
  Startup::Environment environment;
  environment.info = info(R"({"QVTSupabaseKey":"k"})");
  environment.home = home.path();
  // Tasks run inline, so Startup's outcome is settled as soon as its constructor returns.
  environment.tasks = std::make_shared<InlineTasks>();
  environment.wait = std::make_shared<HeldWait>();
  Startup startup(std::move(environment));
  // The services are left empty: the failure page needs neither the wait nor an address opener.
  MainWindow window(startup.outcome(), startup.navigation(), {});
  EXPECT_EQ(window.objectName(), "main");
  EXPECT_EQ(window.windowTitle(), "Quorvalent");
  EXPECT_EQ(window.size(), QSize(1216, 768));
  present(window);

  // Asking for 500×300 is held at the least size. The width stays at 960 or more, and the
  // content's 576 includes the menu bar, so the central widget keeps at least 576 minus the bar's
  // height.
  window.resize(500, 300);
  QTest::qWait(20);
  EXPECT_GE(window.width(), 960);
  EXPECT_GE(window.centralWidget()->height(), 576 - window.menuBar()->height());
  // Back at the least size, the text is laid out at its narrowest, which is where a line break
  // inside an option would show.
  window.resize(960, 576);
  QTest::qWait(20);

  auto* failure = qobject_cast<EmptyState*>(window.rootView()->failure());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->titleView()->text(), "This build does not know its backend");
  // The command shows in the code font without its backticks, the rest in the body font; no
  // line ends inside an option.
  WrappingText* text = failure->textView();
  // The ellipses stand in the command as shown to the person; the expected message is built around
  // this exact text.
  const QString command = QString::fromUtf8("scripts/configure-build-info --supabase-url \u2026 --site-url \u2026");
  const QString message =
      "build-info.json has no value for QVTSupabaseURL, QVTSiteURL. Write the values of this computer with " +
      command + ", then build again.";
  EXPECT_EQ(text->text(), message);
  EXPECT_EQ(text->accessibleName(), message);
  // Drawn pieces are grouped by their top edge: each distinct top is one visual line, and the map
  // orders the lines from top to bottom.
  std::map<double, QString> lines;
  QString inCodeFont;
  for (const DrawnText& drawn : drawnTexts(*text)) {
    QString shown = drawn.text;
    // The view draws hyphens as U+2011, the non-breaking hyphen. Mapping them back to '-' lets
    // "‑‑site‑url" compare as "--site-url" against the command, and lets the check below catch a
    // line that ends on a hyphen.
    shown.replace(QChar(0x2011), QLatin1Char('-'));
    lines[drawn.place.top()] += shown;
    if (drawn.font.family() == codeFont().family()) inCodeFont += shown + ' ';  // a line's end is not drawn
  }
  // At least three lines proves the message wrapped at 960 wide, so the no-break check below has
  // line ends to test.
  EXPECT_GE(lines.size(), 3u);
  for (const auto& [top, line] : lines) EXPECT_FALSE(line.trimmed().endsWith(QLatin1Char('-'))) << line.toStdString();
  // simplified() collapses the spaces added between pieces and at their ends. The code-font
  // pieces, joined in drawing order, must then equal the command with no backticks.
  EXPECT_EQ(inCodeFont.simplified().toStdString(), command.toStdString());
  EXPECT_EQ(failure->size(), window.centralWidget()->size());
  const QImage picture = savePicture(window, "shell-startup-failure");
  const QColor background = Tokens::Colors::pageBackground.current();
  const int top = window.centralWidget()->y();
  // The corners sit 2 or 3 pixels in from the edges. The top ones are measured from the central
  // widget's y, so the menu bar is left out and only the page background is sampled.
  for (const QPoint corner : {QPoint(2, top + 2), QPoint(picture.width() - 3, top + 2),
                              QPoint(2, picture.height() - 3), QPoint(picture.width() - 3, picture.height() - 3)}) {
    EXPECT_TRUE(near(picture.pixelColor(corner), background)) << corner.x() << "," << corner.y();
  }
}

// The longest text of a store that did not open, naming a link by its whole path, shows whole
// in the smallest window, in either look: also under a home folder whose long name holds hyphens,
// which a path in the code font is never broken at.
TEST(RootViewFailure, AStoreThatDidNotOpenIsExplainedWholeInTheSmallestWindow) {
  // Two homes: a plain name, and a long one with hyphens that puts the link's path near the line
  // width.
  const struct {
    std::string home;
    std::string picture;
  } cases[] = {
      {"firstname.lastname", "shell-startup-store-link"},
      {"firstname-lastname-with-a-very-long-hyphenated-name", "shell-startup-store-link-long-home"},
  };
  for (const auto& [name, picture] : cases) {
    SCOPED_TRACE(name);
    test::TemporaryFolder root;
    const std::filesystem::path home = root.path() / name;
    const std::filesystem::path shared = root.path() / "shared-with-the-group";
    std::filesystem::create_directories(home / ".quorvalent");
    std::filesystem::create_directories(shared);
    // Its group holds another user; where the test cannot give it that group, it is open to all.
    std::filesystem::permissions(shared, std::filesystem::perms(test::giveGroupOfAnotherUser(shared) ? 0770 : 0777));
    // The store file is a link into the shared folder. The Failed assertion below confirms that
    // Startup refuses to open the store through it.
    std::filesystem::create_symlink(shared / "device.sqlite", home / ".quorvalent" / "device.sqlite");
    Startup::Environment environment;
    environment.info =
        info(R"({"QVTSupabaseURL":"https://q.test","QVTSupabaseKey":"k","QVTSiteURL":"https://s.test"})");
    environment.home = home;
    environment.tasks = std::make_shared<InlineTasks>();
    environment.wait = std::make_shared<HeldWait>();
    Startup startup(std::move(environment));
    ASSERT_TRUE(std::holds_alternative<Startup::Failed>(startup.outcome()));
    MainWindow window(startup.outcome(), startup.navigation(), {});
    present(window);
    window.resize(960, 576);
    QTest::qWait(20);
    auto* failure = qobject_cast<EmptyState*>(window.rootView()->failure());
    ASSERT_TRUE(failure);
    const QString link = QString::fromStdString((home / ".quorvalent" / "device.sqlite").string());
    // The whole path of the link appears in the accessible name, which holds the same text as the
    // page, so none of the path is cut.
    EXPECT_TRUE(failure->textView()->accessibleName().startsWith("The link " + link + " leads into"));
    savePicture(window, picture);
  }
}

TEST(MainWindowPlacement, TheFirstPlaceFitsTheScreensRoomAndKeepsTheLeastSizeWhereTheRoomAllows) {
  // The menu bar's 24-pixel height is taken from the content's least height. In the last row, the
  // content may be at most 500 − 24 = 476 pixels tall.
  const QSize menuBar(0, 24);
  const struct {
    QRect available;
    QRect geometry;
    QSize contentMinimum;
  } cases[] = {
      // Room to spare: the default size, centred.
      {QRect(0, 0, 1920, 1080), QRect(352, 156, 1216, 768), QSize(960, 576)},
      // A panel takes the top: centred in what is left.
      {QRect(0, 32, 1920, 1048), QRect(352, 172, 1216, 768), QSize(960, 576)},
      // A second screen, wide enough but less tall than the default.
      {QRect(1920, 0, 1280, 720), QRect(1952, 0, 1216, 720), QSize(960, 576)},
      // 1600×1000 at scale factor 2: the window takes the whole room, below its least size.
      {QRect(0, 0, 800, 500), QRect(0, 0, 800, 500), QSize(800, 476)},
  };
  // On failure, each row names the room it was given, so the message shows which case broke.
  for (const auto& [available, geometry, contentMinimum] : cases) {
    EXPECT_EQ(MainWindow::firstPlacement(available, menuBar), (MainWindow::Placement{geometry, contentMinimum}))
        << available.x() << "," << available.y() << " " << available.width() << "x" << available.height();
  }
}

TEST_F(RootViewTest, ShownFirstTheWindowLiesInsideAScreenSmallerThanItsDefault) {
  MainWindow window(outcome, navigation, services);
  // showFittedToScreen places the window by the screen's available geometry before it is exposed.
  // The checks below read the frame, not just the client area.
  window.showFittedToScreen();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect available = window.screen()->availableGeometry();
  // The offscreen screen is narrower than the default size: the window, frame and all, takes
  // its whole width.
  ASSERT_LT(available.width(), MainWindow::defaultSize.width());
  EXPECT_TRUE(available.contains(window.frameGeometry()))
      << window.frameGeometry().width() << "x" << window.frameGeometry().height();
  EXPECT_EQ(window.frameGeometry().width(), available.width());
}

TEST_F(RootViewTest, TheMenuOpensNoWindowAndQuitsWithCtrlQLikeClosingTheWindow) {
  MainWindow window(outcome, navigation, services);
  present(window);
  QStringList texts;
  for (QAction* action : window.applicationMenu()->actions()) texts << action->text();
  // The empty text is the separator between About and Quit. The bar holds only this one menu.
  EXPECT_EQ(texts, (QStringList{"About Quorvalent", "", "Quit Quorvalent"}));
  EXPECT_EQ(window.menuBar()->actions().size(), 1);

  QSignalSpy quit(&window, &MainWindow::quitRequested);
  QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
  // Ctrl+Q asks to quit through quitRequested. Closing the window then asks again, so both paths
  // are counted.
  EXPECT_EQ(quit.count(), 1);
  window.close();
  EXPECT_EQ(quit.count(), 2);

  // With the tray item there, closing hides the window and quits nothing.
  window.show();
  // With closing set to hide, close() hides the window without a quit request, and bringForward
  // shows it again.
  window.setClosingHides(true);
  window.close();
  EXPECT_EQ(quit.count(), 2);
  EXPECT_FALSE(window.isVisible());
  window.bringForward();
  EXPECT_TRUE(window.isVisible());
}

TEST(MainWindowAbout, NamesTheVersionAndTheBuildNumber) {
  // The build number is left out when empty. An empty version falls back to "0.0.0".
  EXPECT_EQ(MainWindow::aboutText("0.1.0", "12"), "Quorvalent 0.1.0 (build 12)");
  EXPECT_EQ(MainWindow::aboutText("0.1.0", ""), "Quorvalent 0.1.0");
  EXPECT_EQ(MainWindow::aboutText("", ""), "Quorvalent 0.0.0");
}

TEST_F(RootViewTest, TheStagesShowTheirPagesAndOnlyAChangeOfStageFades) {
  MainWindow window(outcome, navigation, services);
  present(window);
  SessionView& session = *window.rootView()->sessionView();
  // Before the session starts, the stage is "loading". Reaching each stage below must go through
  // the session's async calls.
  EXPECT_EQ(session.shownStage(), "loading");
  EXPECT_TRUE(qobject_cast<Loading*>(session.page()));
  savePicture(window, "shell-loading");

  QCoro::waitFor(app->session()->signOut());
  EXPECT_EQ(session.shownStage(), "signedOut");
  EXPECT_TRUE(qobject_cast<SignInView*>(session.page()));
  // Only a change of stage starts a fade, so the count rises by exactly one per change. It runs
  // for 200 ms with an OutCubic curve.
  EXPECT_EQ(session.fades(), 1);
  ASSERT_TRUE(session.fade());
  EXPECT_EQ(session.fade()->duration(), 200);
  EXPECT_EQ(session.fade()->easingCurve().type(), QEasingCurve::OutCubic);
  savePicture(window, "shell-signed-out");

  QCoro::waitFor(app->session()->signUp("one@example.com", "correct horse battery"));
  ASSERT_EQ(session.shownStage(), "awaitingConfirmation");
  EXPECT_EQ(session.fades(), 2);
  auto* first = qobject_cast<ConfirmationView*>(session.page());
  ASSERT_TRUE(first);
  // A second sign-up stays in awaitingConfirmation. The page is rebuilt with the new address, but
  // the fade count stays at 2.
  QCoro::waitFor(app->session()->signUp("two@example.com", "correct horse battery"));
  auto* second = qobject_cast<ConfirmationView*>(session.page());
  ASSERT_TRUE(second);
  EXPECT_NE(second->findChildren<QLabel*>().size(), 0);
  bool namesTheNewAddress = false;
  for (QLabel* label : second->findChildren<QLabel*>()) namesTheNewAddress |= label->text().contains("two@example.com");
  EXPECT_TRUE(namesTheNewAddress);
  EXPECT_EQ(session.fades(), 2);

  // Going back to sign-in is a change of stage, so it fades a third time.
  app->session()->backToSignIn();
  EXPECT_EQ(session.shownStage(), "signedOut");
  EXPECT_EQ(session.fades(), 3);
}

TEST_F(RootViewTest, TypingRightAfterASignInStageAppearsGoesIntoItsFirstField) {
  MainWindow window(outcome, navigation, services);
  present(window);
  // The window must be active, or the key clicks below reach no focused widget.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Keys as the person types them: to the window, wherever its focus is.
  const auto type = [&](const char* text) {
    // The keys go to the window handle, never to a widget. Each stage must therefore put focus on
    // its first field by itself as it appears.
    for (const char* key = text; *key != 0; ++key) QTest::keyClick(window.windowHandle(), *key);
  };

  QCoro::waitFor(app->session()->signOut());
  auto* signIn = qobject_cast<SignInView*>(window.rootView()->sessionView()->page());
  ASSERT_TRUE(signIn);
  type("ann@example.com");
  EXPECT_EQ(signIn->emailField()->lineEdit()->text(), "ann@example.com");
  // Tab moves focus from the email field to the password field. The email text must stay as typed.
  QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
  type("pw");
  EXPECT_EQ(signIn->passwordField()->lineEdit()->text(), "pw");
  EXPECT_EQ(signIn->emailField()->lineEdit()->text(), "ann@example.com");

  // Signed in without a profile: the username screen takes the typing next.
  QCoro::waitFor(app->session()->signIn("ana@example.com", "pw"));
  auto* username = qobject_cast<ChooseUsernameView*>(window.rootView()->sessionView()->page());
  ASSERT_TRUE(username);
  // The username field comes filled with a suggestion. Typed text lands after it, so the cursor
  // starts at its end: "ana" plus "ann" gives "anaann".
  const QString suggested = username->usernameField()->lineEdit()->text();
  type("ann");
  EXPECT_EQ(username->usernameField()->lineEdit()->text(), suggested + "ann");
  QTest::qWait(300);  // the fade between the stages
  savePicture(window, "shell-choose-username-focused");
}

TEST_F(RootViewTest, SigningOutPutsTheNavigationBackButTheLaunchesOwnSignInDoesNot) {
  MainWindow window(outcome, navigation, services);
  present(window);
  const Organization acme = addOrganization("acme");
  const Project web = addProject(acme, "web");
  navigation.show(Destination::project(web.id));
  navigation.setProjectTab(ProjectTab::gitHub);
  navigation.setOrganizationTab(OrganizationTab::rules);
  // Counts the navigation's changes from here on. The launch from loading to ready must cause
  // none.
  QSignalSpy changed(&navigation, &ObservableModel::changed);

  // Loading to ready at launch.
  QCoro::waitFor(app->session()->start());
  ASSERT_EQ(window.rootView()->sessionView()->shownStage(), "ready");
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(navigation.destination(), Destination::project(web.id));

  // An open sheet is set first, so the sign-out's reset is seen clearing it.
  navigation.setSheet(Sheet::newOrganization());
  QCoro::waitFor(app->session()->signOut());
  // Sign-out puts the destination back to My Settings and the project tab back to repositories,
  // and clears the sheet. The organization tab keeps its value.
  EXPECT_EQ(navigation.destination(), Destination::mySettings());
  EXPECT_EQ(navigation.projectTab(), ProjectTab::repositories);
  EXPECT_EQ(navigation.organizationTab(), OrganizationTab::rules);
  EXPECT_EQ(navigation.sheet(), std::nullopt);

  // Signing in again lands on choosing a username, with navigation as sign-out left it.
  QCoro::waitFor(app->session()->signIn("ana@example.com", "pw"));
  EXPECT_EQ(window.rootView()->sessionView()->shownStage(), "choosingUsername");
  EXPECT_EQ(navigation.destination(), Destination::mySettings());
  EXPECT_EQ(navigation.organizationTab(), OrganizationTab::rules);
}

TEST_F(RootViewTest, ALoadedWorkspaceShowsTheFirstOrganizationPageOrTheMainView) {
  // Two received invitations and no organization: after the reload, the workspace shows the
  // first-organization page, not the main view.
  for (int i = 0; i < 2; ++i) {
    memory->addReceivedInvitation(ReceivedInvitation{UUID::random(), "Org " + std::to_string(i), std::nullopt,
                                                     MemberRole::editor, "bo", Date(std::chrono::hours(500000))});
  }
  MainWindow window(outcome, navigation, services);
  present(window);
  QCoro::waitFor(app->session()->start());
  WorkspaceView* workspace = workspaceView(window);
  ASSERT_TRUE(workspace);
  // Until the workspace reloads, it shows its loading screen even though the session is ready.
  EXPECT_EQ(workspace->screen(), WorkspaceView::Screen::loading);

  QCoro::waitFor(app->workspace()->reload());
  EXPECT_EQ(workspace->screen(), WorkspaceView::Screen::firstOrganization);
  EXPECT_TRUE(qobject_cast<FirstOrganizationView*>(workspace->content()));
  savePicture(window, "shell-first-organization");

  // Once an organization exists, the same view swaps its content for the main view.
  addOrganization("acme");
  QCoro::waitFor(app->workspace()->reload());
  EXPECT_EQ(workspace->screen(), WorkspaceView::Screen::main);
  EXPECT_TRUE(qobject_cast<MainView*>(workspace->content()));
}

TEST_F(RootViewTest, AFailedLoadOffersTryAgainWhichChecksAgain) {
  MainWindow window(outcome, navigation, services);
  present(window);
  QCoro::waitFor(app->session()->start());
  // The backend's organization listing fails from here on, until fail(std::nullopt) clears it.
  backend->fail("listOrganizations");
  QCoro::waitFor(app->workspace()->reload());
  WorkspaceView* workspace = workspaceView(window);
  ASSERT_EQ(workspace->screen(), WorkspaceView::Screen::loadFailed);
  auto* state = qobject_cast<EmptyState*>(workspace->content());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->titleView()->text(), "Could not load your organizations");
  ASSERT_TRUE(app->workspace()->notice());
  // The failure page shows the workspace's notice text word for word.
  EXPECT_EQ(state->textView()->text().toStdString(), app->workspace()->notice()->text);
  savePicture(window, "shell-load-failed");

  // Another failure: the text is the new notice's.
  backend->fail("listOrganizations", BackendError::refused("The server is down for maintenance."));
  QCoro::waitFor(app->workspace()->reload());
  ASSERT_EQ(workspace->screen(), WorkspaceView::Screen::loadFailed);
  state = qobject_cast<EmptyState*>(workspace->content());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->textView()->text().toStdString(), app->workspace()->notice()->text);
  EXPECT_NE(state->textView()->text().toStdString().find("The server is down for maintenance."), std::string::npos);

  // While the app is checking, Try again is disabled, so a second reload cannot be started.
  app->setIsChecking(true);
  EXPECT_FALSE(workspace->tryAgainButton()->isEnabled());
  app->setIsChecking(false);
  ASSERT_TRUE(workspace->tryAgainButton()->isEnabled());
  // With the failure cleared, clicking Try again reloads. The short wait lets the reload finish,
  // and with no organizations the first-organization page follows.
  backend->fail(std::nullopt);
  QTest::mouseClick(workspace->tryAgainButton(), Qt::LeftButton);
  QTest::qWait(20);
  EXPECT_EQ(workspace->screen(), WorkspaceView::Screen::firstOrganization);
}

TEST(MenuBarSettingTest, IsOnUntilTurnedOffAndKeepsItsValueForTheNextLaunch) {
  test::TemporaryFolder folder;
  const QString file = QString::fromStdString((folder.path() / "settings.conf").string());
  {
    MenuBarSetting setting(std::make_unique<QSettings>(file, QSettings::IniFormat));
    EXPECT_TRUE(setting.value());
    setting.setValue(false);
  }
  MenuBarSetting next(std::make_unique<QSettings>(file, QSettings::IniFormat));
  EXPECT_FALSE(next.value());
  QSignalSpy changed(&next, &MenuBarSetting::changed);
  // Setting the same value twice emits changed once. A value that is already held emits nothing.
  next.setValue(true);
  next.setValue(true);
  EXPECT_EQ(changed.count(), 1);
}

}  // namespace
