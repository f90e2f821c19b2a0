/*
 * Tests the add-repositories sheet against a ProjectWorld of fake GitHub, backend and navigation.
 * A Host window wires a SheetPresenter that builds the sheet whenever the navigation names it.
 * Each test opens the sheet through the navigation, then reads its groups, rows, buttons and
 * notices, and the request lines the fake GitHub recorded. Helpers read rows by name and state,
 * count installation listings per token, scroll the list, and walk the focus with Tab. The cases
 * cover keyboard order after scrolling, the no-account state, listing, narrowing and adding while
 * tasks are held, re-opening after a failed listing, and the install button's address.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "project/add_repository_sheet.hpp"
#include "project/sheet_presenter.hpp"
#include "project_world.hpp"

using namespace qv;
using namespace qv::testing;
using State = RepositoryChoiceRow::State;

namespace {

// Every message the program logs while it lives.
class CapturedLog {
 public:
  // Clears what an earlier instance captured, so each test sees only its own messages. The handler
  // is a captureless lambda so it converts to QtMessageHandler, which is why the storage sits
  // behind static functions rather than members.
  CapturedLog() {
    lines().clear();
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
      std::lock_guard lock(mutex());
      lines().push_back(message);
    });
  }
  // Puts back the handler that was active before, so later tests log as usual; the captured lines
  // stay readable until the next instance clears them.
  ~CapturedLog() { qInstallMessageHandler(previous_); }
  // Copies the lines under the mutex so a message logged while reading cannot change the returned
  // vector.
  static std::vector<QString> all() {
    std::lock_guard lock(mutex());
    return lines();
  }

 private:
  // A function-local static is shared by every instance and is reachable from the captureless
  // handler.
  static std::vector<QString>& lines() {
    static std::vector<QString> captured;
    return captured;
  }
  static std::mutex& mutex() {
    static std::mutex lock;
    return lock;
  }
  // The handler replaced in the constructor, restored in the destructor.
  QtMessageHandler previous_;
};

// The window the sheet comes up over, presenting the project's add-repositories sheet while
// the navigation names it; addresses opened are kept.
template <typename Executor>
struct Host {
  ProjectWorld<Executor>& world;
  QWidget window;
  SheetPresenter* presenter;
  std::vector<QUrl> opened;

  // The factory lambda captures this, so the Host must stay where it was built while the presenter
  // lives. Waiting for exposure gives the window real geometry before tests scroll, tab or
  // measure.
  explicit Host(ProjectWorld<Executor>& world) : world(world) {
    window.resize(800, 760);
    presenter = SheetPresenter::forValue(window, world.navigation, Sheet::addRepositories(world.web.id), [this] {
      return new AddRepositorySheet(this->world.web, this->world.app, this->world.navigation,
                                    [this](const QUrl& url) { opened.push_back(url); });
    });
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Naming the sheet in the navigation is what makes the presenter build it; the events are
  // processed so it exists before sheet() looks.
  AddRepositorySheet* open() {
    world.navigation.setSheet(Sheet::addRepositories(world.web.id));
    QCoreApplication::processEvents();
    return sheet();
  }
  // Null whenever the presenter shows no sheet, which is how tests check that the sheet closed.
  AddRepositorySheet* sheet() const { return qobject_cast<AddRepositorySheet*>(presenter->sheet()); }
};

// lee reaches acme/one, two and three of the project and, in a second installation, acme/api
// (addable), acme/site (archived), acme/docs (read only), acme/bare (no permissions) and
// "<b>x</b>/y"; kim reaches nothing.
template <typename Executor>
void twoAccounts(ProjectWorld<Executor>& world) {
  // Ids 201 to 205 are referred to later; 201 is reused to register acme/api in another project.
  world.github.add(ServedRepository{.id = 201, .name = "api", .isPrivate = true});
  world.github.add(ServedRepository{.id = 202, .name = "site", .archived = true});
  world.github.add(ServedRepository{.id = 203, .name = "docs", .push = false});
  world.github.add(ServedRepository{.id = 204, .name = "bare", .push = std::nullopt});
  world.github.add(ServedRepository{.id = 205, .owner = "<b>x</b>", .name = "y"});
  // The first list is lee's installation with the project's three repositories, the second the
  // installation with the others.
  world.connect(world.lee, {{"acme/one", "acme/two", "acme/three"}, {"acme/api", "acme/site", "acme/docs", "acme/bare",
                                                                     "<b>x</b>/y"}});
  // kim connects with no installations, so kim's group shows the installed-nowhere message instead
  // of rows.
  world.connect(GitHubUser{8, "kim", std::nullopt, std::nullopt}, {});
}

// Reads only rows the list has made so far, as name and state pairs in list order; rows never made
// are absent.
std::vector<std::pair<QString, State>> rowsOf(AccountGroup* group) {
  std::vector<std::pair<QString, State>> rows;
  for (const auto& [position, row] : group->list()->madeRows()) rows.emplace_back(row->nameView()->text(), row->state());
  return rows;
}

// Null when no made row shows that name, for instance when the search filtered it out.
RepositoryChoiceRow* rowNamed(AccountGroup* group, const QString& name) {
  for (const auto& [position, row] : group->list()->madeRows()) {
    if (row->nameView()->text() == name) return row;
  }
  return nullptr;
}

// Counts exact request lines for the installation listing with that token; each match adds the
// bool as 0 or 1.
std::size_t listings(const ServedGitHub& github, const std::string& token) {
  std::size_t count = 0;
  for (const std::string& line : github.lines()) count += line == "GET /user/installations " + token;
  return count;
}

// Half way down the list with the wheel and back up, then to the end with the scroll bar and back
// to the top: the rows of the top, the middle and the end are made, those between them not.
void scrollAbout(QScrollArea& list) {
  QScrollBar* bar = list.verticalScrollBar();
  QWidget* viewport = list.viewport();
  const QPoint at = viewport->rect().center();
  // Sends a synthetic wheel turn to the viewport's centre, then settles layouts so rows made by
  // the scroll exist before the loop checks the bar again; -120 is one notch down.
  const auto turn = [&](int delta) {
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    settleLayouts();
  };
  while (bar->value() < bar->maximum() / 2) turn(-120);
  while (bar->value() > 0) turn(120);
  // Jumping with the bar, not the wheel, skips the rows in between, so they stay unmade.
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  settleLayouts();
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  settleLayouts();
}

// Presses `key` until the focus leaves the repository rows, and gives the rows it stood in after
// each press, always at the row's "Add". Every control it comes to is in view: the list follows
// the focus.
std::vector<QString> tabThroughRows(QScrollArea& list, Qt::Key key) {
  // Each stop must be the row's Add button; the row's name is returned so the order can be
  // compared with the expected list.
  return qv::testing::tabThroughRows<RepositoryChoiceRow>(*list.viewport(), key, [](RepositoryChoiceRow& row, QWidget& focused) {
    EXPECT_EQ(&focused, row.addButton());
    return row.nameView()->text();
  });
}

}  // namespace

TEST(AddRepositorySheet, AfterAnyScrollTabAndShiftTabMeetTheRepositoriesInTheListsOrder) {
  // With InlineTasks the listing and loading run to completion inside the calls that start them.
  ProjectWorld<InlineTasks> world;
  // lee reaches the project's three and 64 more, of which every seventh is read only.
  std::vector<std::string> reached{"acme/one", "acme/two", "acme/three"};
  std::vector<QString> addable;
  for (int index = 0; index < 64; ++index) {
    // Names r000 to r063: the zero padding keeps name order equal to index order, which the
    // expected order relies on.
    const std::string name = QStringLiteral("r%1").arg(index, 3, 10, QLatin1Char('0')).toStdString();
    // Read only where index % 7 == 3: indices 3, 10, ..., 59, nine in all, so 55 of the 64 have an
    // Add to stop at.
    const bool push = index % 7 != 3;
    world.github.add(ServedRepository{.id = 300 + index, .name = name, .push = push});
    reached.push_back("acme/" + name);
    if (push) addable.push_back(QString::fromStdString("acme/" + name));
  }
  world.connect(world.lee, {reached});
  world.loadRepositories();
  Host host(world);

  AddRepositorySheet* sheet = host.open();
  ASSERT_NE(sheet, nullptr);
  QCoreApplication::processEvents();
  // Only lee is connected, so one group.
  ASSERT_EQ(sheet->groups().size(), 1u);
  // Scrolling first leaves unmade rows between made ones, which the tab walk must cross in order.
  scrollAbout(*sheet->list());
  // From the search field through every "Add" in turn.
  sheet->searchField()->lineEdit()->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(tabThroughRows(*sheet->list(), Qt::Key_Tab), addable);
  auto* after = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
  ASSERT_NE(after, nullptr);
  // The walk ended on a button outside the list, the control that follows it.
  EXPECT_FALSE(sheet->list()->isAncestorOf(after));
  // Kept by its text because the next sheet is built anew and this button goes with the old one.
  const QString afterText = after->text();
  // Shift-Tab from that control must land on the last addable row, r063 (63 % 7 is 0).
  QTest::keyClick(after, Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), rowNamed(sheet->groups()[0], addable.back())->addButton());
  look(*sheet, "add_repositories_tabbed_back_to_the_last_row");
  QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
  QCoreApplication::processEvents();

  // Back from what follows the list, in a sheet opened anew: in at the last "Add", whose row was
  // never in view, and up through every "Add" to the search field.
  sheet = host.open();
  ASSERT_NE(sheet, nullptr);
  QCoreApplication::processEvents();
  scrollAbout(*sheet->list());
  // The same control in the new sheet, the starting point for walking backwards.
  QWidget* following = findByText<QAbstractButton>(*sheet, afterText);
  ASSERT_NE(following, nullptr);
  following->setFocus(Qt::MouseFocusReason);
  // Backwards the walk meets the same 55 rows in reverse, including rows not yet made when it
  // starts.
  EXPECT_EQ(tabThroughRows(*sheet->list(), Qt::Key_Backtab), std::vector<QString>(addable.rbegin(), addable.rend()));
  EXPECT_EQ(QApplication::focusWidget(), sheet->searchField()->lineEdit());
}

TEST(AddRepositorySheet, WithoutAnAccountItLeadsToTheAccountsPage) {
  // Built with its third argument false, this world gives the sheet no connected account, as the
  // empty state checked below shows.
  ProjectWorld<InlineTasks> world(MemberRole::editor, 3, false);
  Host host(world);
  AddRepositorySheet* sheet = host.open();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->titleView()->text(), "Add repositories to Web");
  EXPECT_EQ(sheet->width(), 576);
  ASSERT_NE(sheet->emptyState(), nullptr);
  EXPECT_EQ(sheet->emptyState()->titleView()->text(), "No GitHub account connected");
  EXPECT_EQ(sheet->searchField(), nullptr);
  EXPECT_EQ(sheet->list(), nullptr);
  EXPECT_FALSE(sheet->lookAgainButton()->isVisible());
  EXPECT_EQ(sheet->installButton()->isVisible(), false);
  EXPECT_TRUE(sheet->doneButton()->isVisible());
  EXPECT_EQ(sheet->closeButton()->text(), "Cancel");
  // No account means no request reaches GitHub at all.
  EXPECT_TRUE(world.github.lines().empty());
  look(*sheet, "add_repositories_no_account");

  // The connect button closes the sheet and moves the navigation to the GitHub accounts page.
  QTest::mouseClick(sheet->connectButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(host.sheet(), nullptr);
  EXPECT_FALSE(world.navigation.sheet());
  EXPECT_EQ(world.navigation.destination(), Destination::gitHubAccounts());
}

TEST(AddRepositorySheet, ListsWhatEachAccountReachesNarrowedAsTypedAndAddsWithoutClosing) {
  CapturedLog log;
  // HeldTasks keeps started work queued until released, so states between start and finish can be
  // checked.
  ProjectWorld<HeldTasks> world;
  twoAccounts(world);
  world.loadRepositories();
  Host host(world);
  AddRepositorySheet* sheet = host.open();
  ASSERT_NE(sheet, nullptr);
  // Releasing runs both accounts' listings; each token is asked exactly once.
  world.tasks.releaseAll();
  QCoreApplication::processEvents();
  EXPECT_EQ(listings(world.github, "ghu_lee"), 1u);
  EXPECT_EQ(listings(world.github, "ghu_kim"), 1u);

  const auto groups = sheet->groups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]->headerView()->text(), "Through kim");
  EXPECT_TRUE(groups[0]->messageView()->isVisible());
  EXPECT_EQ(groups[0]->messageView()->text(),
            "The Quorvalent GitHub app is installed nowhere this account can reach. Install it for the repositories "
            "to manage, then look again.");
  EXPECT_EQ(groups[1]->headerView()->text(), "Through lee");
  // Rows sort by full name, so "<b>x</b>/y" comes first as '<' sorts before 'a'; in-project,
  // archived and read-only repositories are listed but have other states.
  EXPECT_EQ(rowsOf(groups[1]), (std::vector<std::pair<QString, State>>{{"<b>x</b>/y", State::addable},
                                                                        {"acme/api", State::addable},
                                                                        {"acme/bare", State::readOnly},
                                                                        {"acme/docs", State::readOnly},
                                                                        {"acme/one", State::inProject},
                                                                        {"acme/site", State::archived},
                                                                        {"acme/three", State::inProject},
                                                                        {"acme/two", State::inProject}}));
  RepositoryChoiceRow* api = rowNamed(groups[1], "acme/api");
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->privacyView()->accessibleName(), "Private");
  EXPECT_EQ(api->addButton()->accessibleName(), "Add acme/api");
  EXPECT_EQ(rowNamed(groups[1], "acme/one")->badge()->text(), "In this project");
  EXPECT_EQ(rowNamed(groups[1], "acme/site")->badge()->text(), "Archived");
  EXPECT_EQ(rowNamed(groups[1], "acme/docs")->badge()->text(), "Read only");
  // Plain text shows the owner's markup literally instead of rendering it.
  EXPECT_EQ(rowNamed(groups[1], "<b>x</b>/y")->nameView()->textFormat(), Qt::PlainText);
  look(*sheet, "add_repositories_listed");

  // Typing narrows as it goes; the installed-nowhere text stays whatever the search.
  QLineEdit* search = sheet->searchField()->lineEdit();
  EXPECT_EQ(search->placeholderText(), "Search by name");
  EXPECT_EQ(search->accessibleName(), "Search");
  search->setFocus();
  // "zz" matches nothing, so lee's group swaps its list for the no-match message while kim's
  // message is kept.
  QTest::keyClicks(search, "zz");
  EXPECT_EQ(groups[1]->messageView()->text(), "No repository matches.");
  EXPECT_FALSE(groups[1]->list()->isVisible());
  EXPECT_TRUE(groups[0]->messageView()->text().startsWith("The Quorvalent GitHub app is installed nowhere"));
  search->clear();
  // Two spaces and other case and order still narrow to acme/api alone: the words match regardless
  // of case and order.
  QTest::keyClicks(search, "API  Acme");
  EXPECT_EQ(rowsOf(groups[1]), (std::vector<std::pair<QString, State>>{{"acme/api", State::addable}}));
  look(*sheet, "add_repositories_search");

  // The registration is held: every "Add" waits.
  api = rowNamed(groups[1], "acme/api");
  QTest::mouseClick(api->addButton(), Qt::LeftButton);
  // The token comes; the registration starts and is held.
  while (!world.app->workspace()->isWorking()) ASSERT_TRUE(releaseFirst(world.tasks));
  search->clear();
  QTest::keyClicks(search, "acme");
  ASSERT_GE(groups[1]->list()->madeRows().size(), 2u);
  for (const auto& [position, row] : groups[1]->list()->madeRows()) {
    // Rows without an Add button, such as those already in the project, are skipped.
    if (row->addButton() != nullptr) {
      EXPECT_FALSE(row->addButton()->isEnabled()) << row->nameView()->text().toStdString();
    }
  }
  look(*sheet, "add_repositories_registering");
  search->clear();
  QTest::keyClicks(search, "API  Acme");
  // Releasing the rest finishes the registration; the sheet stays open with the search text and
  // focus as they were.
  world.tasks.releaseAll();
  QCoreApplication::processEvents();
  EXPECT_EQ(host.sheet(), sheet);
  EXPECT_EQ(rowsOf(groups[1]), (std::vector<std::pair<QString, State>>{{"acme/api", State::inProject}}));
  EXPECT_EQ(search->text(), "API  Acme");
  EXPECT_EQ(sheet->focusWidget(), search);
  // The added repository was fetched from GitHub once.
  EXPECT_EQ(world.github.count("GET /repos/acme/api"), 1u);
  const auto added = world.app->workspace()->repositories().at(world.web.id);
  // Four: the project's three and acme/api.
  ASSERT_EQ(added.size(), 4u);
  EXPECT_FALSE(world.app->repositorySyncModel(added.front(), world.web)->status().is<RepositorySyncModel::Status::unknown>());
  look(*sheet, "add_repositories_added");

  // The token went to the registration only.
  EXPECT_EQ(world.backend->tokens(), std::vector<std::string>{"ghu_lee"});
  for (QWidget* widget : sheet->findChildren<QWidget*>()) {
    EXPECT_FALSE(widget->toolTip().contains("ghu_")) << widget->metaObject()->className();
    EXPECT_FALSE(widget->accessibleName().contains("ghu_")) << widget->metaObject()->className();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      EXPECT_FALSE(label->text().contains("ghu_"));
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_FALSE(button->text().contains("ghu_"));
    }
  }
  for (const QString& line : CapturedLog::all()) EXPECT_FALSE(line.contains("ghu_")) << line.toStdString();
}

TEST(AddRepositorySheet, OpeningAgainAsksOnlyForMissingListsAndTheWorkspacesNoticeGoesFirst) {
  ProjectWorld<InlineTasks> world;
  twoAccounts(world);
  // kim's installation listing fails from now until turned off.
  world.github.failListing("ghu_kim", true);
  world.loadRepositories();
  Host host(world);
  AddRepositorySheet* sheet = host.open();
  ASSERT_NE(sheet, nullptr);
  QCoreApplication::processEvents();
  ASSERT_EQ(sheet->groups().size(), 2u);
  // kim's first listing failed: the indicator stays under the accounts model's notice.
  EXPECT_TRUE(sheet->groups()[0]->progressView()->isVisible());
  ASSERT_NE(sheet->noticeBanner()->banner(), nullptr);
  const std::optional<Notice> accountsNotice = world.app->gitHubAccounts()->notice();
  ASSERT_TRUE(accountsNotice);
  EXPECT_EQ(sheet->noticeBanner()->notice(), accountsNotice);

  // acme/api is registered in another project: adding it here too is refused by the backend.
  const Project other{UUID::random(), world.acme.id, "api", "API"};
  world.store->addProject(other);
  world.store->addRepository(ManagedRepository{UUID::random(), other.id, 201, "acme", "api", "main"});
  RepositoryChoiceRow* api = rowNamed(sheet->groups()[1], "acme/api");
  ASSERT_NE(api, nullptr);
  QTest::mouseClick(api->addButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  ASSERT_TRUE(world.app->workspace()->notice());
  // The workspace's notice replaces the accounts notice in the banner, and the refused row stays
  // addable.
  EXPECT_EQ(sheet->noticeBanner()->notice(), world.app->workspace()->notice());
  EXPECT_EQ(rowNamed(sheet->groups()[1], "acme/api")->state(), State::addable);
  EXPECT_TRUE(sheet->groups()[0]->progressView()->isVisible());
  look(*sheet, "add_repositories_notices");

  QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(host.sheet(), nullptr);
  // Listing works again; re-opening must ask only for kim's missing list.
  world.github.failListing("ghu_kim", false);
  sheet = host.open();
  ASSERT_NE(sheet, nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(listings(world.github, "ghu_lee"), 1u);
  // lee's listing was kept (still 1), kim's asked again (2), and kim's indicator is gone.
  EXPECT_EQ(listings(world.github, "ghu_kim"), 2u);
  EXPECT_FALSE(sheet->groups()[0]->progressView()->isVisible());

  EXPECT_EQ(sheet->lookAgainButton()->toolTip(), "Asks GitHub again where the GitHub app is installed");
  // Looking again asks both accounts anew: lee 2, kim 3.
  QTest::mouseClick(sheet->lookAgainButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(listings(world.github, "ghu_lee"), 2u);
  EXPECT_EQ(listings(world.github, "ghu_kim"), 3u);
}

TEST(AddRepositorySheet, InstallOnGitHubOpensTheAppsPageOnlyForAUsableAppName) {
  struct Case {
    std::string appName;
    std::optional<QString> address;
  };
  // Only the name without a dot or a space gives an address; the other two get no install button.
  const Case cases[] = {{"quorvalent-app", "/web/apps/quorvalent-app/installations/new"},
                        {"quorvalent.app", std::nullopt},
                        {"quorvalent app", std::nullopt}};
  for (const Case& c : cases) {
    // The fourth argument is the app name the world uses.
    ProjectWorld<InlineTasks> world(MemberRole::editor, 3, true, c.appName);
    Host host(world);
    AddRepositorySheet* sheet = host.open();
    ASSERT_NE(sheet, nullptr);
    // Looking again is offered whatever the app name.
    EXPECT_TRUE(sheet->lookAgainButton()->isVisible());
    if (!c.address) {
      EXPECT_EQ(sheet->installButton(), nullptr) << c.appName;
      continue;
    }
    ASSERT_NE(sheet->installButton(), nullptr);
    EXPECT_EQ(sheet->installButton()->toolTip(), "Opens the page of the Quorvalent GitHub app in the browser");
    QTest::mouseClick(sheet->installButton(), Qt::LeftButton);
    ASSERT_EQ(host.opened.size(), 1u);
    // Only the path is compared; the click hands the address to the Host's callback instead of a
    // browser.
    EXPECT_EQ(host.opened.front().path(), *c.address);
  }
}
