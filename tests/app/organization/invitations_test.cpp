/*
 * Checks the invitations list in two places: the invitations page and the invited block of the
 * first-organization screen. Each test builds an Invited person whose in-memory backend is seen
 * through a recorder and then a JoiningBackend, and loads a WorkspaceModel from that backend. It
 * then builds the view on the model. A click or key press on a row's join or decline button goes
 * through the model to the backend. With InlineTasks those calls finish inside the press; with
 * HeldTasks they wait for releaseAll, so a test can look at the page while an answer is still
 * running.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <chrono>
#include <memory>
#include <string>

#include "backend/in_memory_backend.hpp"
#include "features/support/recording_backend.hpp"
#include "organization/first_organization_view.hpp"
#include "organization/invitations.hpp"
#include "runtime/tasks.hpp"
#include "session/session_model.hpp"
#include "support/forwarding_backend.hpp"
#include "support/keyboard_walk.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;
using namespace std::chrono;

namespace {

// English dates in UTC for every test of the program.
class EnglishUTC : public ::testing::Environment {
 public:
  // Runs once before any test, so row subtitles format dates such as "Jan 5, 2027" in US English
  // and UTC whatever the machine's own settings are.
  void SetUp() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
  }
};
// Registering at static initialisation makes gtest run the environment before the first test;
// gtest takes ownership of the pointer.
const auto* const englishUTC = ::testing::AddGlobalTestEnvironment(new EnglishUTC);

ReceivedInvitation invitation(std::string organization, std::optional<std::string> project, MemberRole role,
                              std::optional<std::string> by, sys_days until) {
  // Each invitation gets a fresh random id, and its expiry is noon UTC of the given day, so the
  // shown date stays on that day: 2027-01-05 becomes 12:00 that day and reads "Jan 5, 2027".
  return {UUID::random(), std::move(organization), std::move(project), role, std::move(by), until + hours{12}};
}

// Joining makes the person a member of the invitation's organization, as the service does.
class JoiningBackend final : public test::ForwardingBackend {
 public:
  JoiningBackend(std::shared_ptr<RecordingBackend> recording, std::shared_ptr<InMemoryBackend> memory)
      : ForwardingBackend(recording), recording(std::move(recording)), memory(std::move(memory)) {}

  // The name is read from the in-memory list before forwarding, so it comes from the list as it
  // stood before the accept; an id not in the list leaves the name empty.
  BackendResult<void> acceptInvitation(const UUID& invitationId) override {
    std::string name;
    const auto received = memory->listReceivedInvitations();
    for (const auto& each : *received) {
      if (each.id == invitationId) name = each.organizationName;
    }
    // inner is the recorder, so a failure set with fail("acceptInvitation") is returned here and
    // the branch below adds nothing.
    auto accepted = inner->acceptInvitation(invitationId);
    // Only on success: the joined organization takes the invitation's organization name in both
    // its text fields and has the signed-in profile as its single member, a viewer.
    if (accepted) memory->addOrganization({UUID::random(), name, name}, {Member{**memory->readProfile(), MemberRole::viewer}});
    return accepted;
  }

  std::shared_ptr<RecordingBackend> recording;
  // Read for the invitation's name and written with the joined organization, apart from the
  // forwarded chain.
  std::shared_ptr<InMemoryBackend> memory;
};

// From the moment a list is given here, reads of the received invitations give it: what changed
// between two reads.
class ReceivedChanges final : public test::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  // Only reads are replaced: declines and joins still go to the backend below, so a list set here
  // does not shrink when rows are answered.
  std::optional<std::vector<ReceivedInvitation>> received;

  BackendResult<std::vector<ReceivedInvitation>> listReceivedInvitations() override {
    if (received) return *received;
    return inner->listReceivedInvitations();
  }
};

// A person in no organization with three invitations: to the project web of acme, to the whole
// of "<i>x</i>" (its date passed), and to globex.
struct Invited {
  std::shared_ptr<InMemoryBackend> memory = InMemoryBackend::signedIn("mo");
  // Members initialise in declaration order, and each of these three is built from the one above
  // it, so their order must stay.
  std::shared_ptr<RecordingBackend> recording = std::make_shared<RecordingBackend>(memory);
  // Views and models get this outermost backend, so every call passes JoiningBackend and then the
  // recorder, where failures can be set.
  std::shared_ptr<JoiningBackend> backend = std::make_shared<JoiningBackend>(recording, memory);

  Invited() {
    // Rows are expected in the order of adding: the project invitation, then the expired one with
    // no inviter and markup in its name, then the third.
    memory->addReceivedInvitation(invitation("acme", "web", MemberRole::admin, "lee", year{2027} / January / 5));
    memory->addReceivedInvitation(invitation("<i>x</i>", std::nullopt, MemberRole::viewer, std::nullopt,
                                             year{2020} / March / 1));
    memory->addReceivedInvitation(invitation("globex", std::nullopt, MemberRole::editor, "kim", year{2027} / June / 30));
  }

  // Waits for the whole reload; every caller passes InlineTasks, while the tests with HeldTasks
  // start the reload and call releaseAll themselves.
  std::shared_ptr<WorkspaceModel> workspace(Tasks& tasks) {
    auto model = std::make_shared<WorkspaceModel>(backend, tasks);
    QCoro::waitFor(model->reload());
    return model;
  }
};

// Row titles in display order, used to see which rows an answer left.
std::vector<QString> titles(const InvitationRows& rows) {
  std::vector<QString> texts;
  for (InvitationRow* row : rows.rows()) texts.push_back(row->titleView()->text());
  return texts;
}

// The ASSERT only returns from this helper, so a window that never shows fails the test while the
// caller carries on.
void showWidget(QWidget& widget, QSize size) {
  widget.resize(size);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
}

}  // namespace

TEST(InvitationsPage, ListsEachInvitationWithItsRoleInviterAndDateAsPlainText) {
  InlineTasks tasks;
  Invited person;
  auto workspace = person.workspace(tasks);
  ASSERT_TRUE(workspace->hasNoOrganization());
  InvitationsPage page(workspace);
  showWidget(page, {760, 520});

  ASSERT_NE(page.invitationRows(), nullptr);
  // With invitations present, the page has rows and no empty state.
  EXPECT_EQ(page.emptyState(), nullptr);
  const auto rows = page.invitationRows()->rows();
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0]->titleView()->text(), "web in acme");
  // The subtitle joins role, inviter and expiry; the inviter part is left out when there is none,
  // as the second row shows.
  EXPECT_EQ(rows[0]->subtitleView()->text(), "As admin, invited by lee, open until Jan 5, 2027.");
  // Nothing is filtered by date; markup in a name stays text.
  EXPECT_EQ(rows[1]->titleView()->text(), "<i>x</i>");
  EXPECT_EQ(rows[1]->titleView()->textFormat(), Qt::PlainText);
  EXPECT_EQ(rows[1]->subtitleView()->text(), "As viewer, open until Mar 1, 2020.");
  EXPECT_EQ(rows[2]->subtitleView()->text(), "As editor, invited by kim, open until Jun 30, 2027.");
  // Lets pending layout and paint events run before the picture is taken.
  QCoreApplication::processEvents();
  savePicture(page, "invitations-page");
}

// Between two reads acme was renamed and its invitation came to stand for the whole organization,
// as an editor, from kim; globex was renamed. The rows are kept, and show what a page made now
// shows.
TEST(InvitationsPage, AfterAReloadEveryKeptRowShowsWhatAFreshPageShows) {
  InlineTasks tasks;
  Invited person;
  // ReceivedChanges wraps the Invited backend, so joins still reach JoiningBackend while the list
  // read on the next reload can be swapped.
  auto backend = std::make_shared<ReceivedChanges>(person.backend);
  auto workspace = std::make_shared<WorkspaceModel>(backend, tasks);
  QCoro::waitFor(workspace->reload());
  InvitationsPage page(workspace);
  showWidget(page, {760, 520});
  ASSERT_EQ(page.invitationRows()->rows().size(), 3U);
  // A QPointer turns null if its row widget is deleted, so the checks below tell a kept row from
  // one rebuilt on reload.
  const QPointer<InvitationRow> first = page.invitationRows()->rows()[0];

  // Starting from the backend's own list keeps every id; only fields of the first and third
  // entries change.
  std::vector<ReceivedInvitation> changed = *person.memory->listReceivedInvitations();
  ASSERT_EQ(changed.size(), 3U);
  changed[0].organizationName = "Acme Corporation";
  // With no project, the title is the organization name alone, as for the second row in the first
  // test.
  changed[0].projectName.reset();
  changed[0].role = MemberRole::editor;
  changed[0].invitedByUsername = "kim";
  changed[2].organizationName = "Globex & Co";
  backend->received = changed;
  QCoro::waitFor(workspace->reload());

  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(page.invitationRows()->rows()[0], first.data());
  EXPECT_EQ(first->titleView()->text().toStdString(), "Acme Corporation");
  // Only the changed fields move: the expiry is untouched and still reads Jan 5, 2027.
  EXPECT_EQ(first->subtitleView()->text().toStdString(), "As editor, invited by kim, open until Jan 5, 2027.");
  // A page built after the reload is the reference; each line joins title and subtitle, and the
  // two pages must match line for line, in order.
  InvitationsPage fresh(workspace);
  showWidget(fresh, {760, 520});
  const auto shown = [](const InvitationsPage& shownPage) {
    std::vector<std::string> lines;
    for (InvitationRow* row : shownPage.invitationRows()->rows()) {
      lines.push_back(row->titleView()->text().toStdString() + " | " + row->subtitleView()->text().toStdString());
    }
    return lines;
  };
  EXPECT_EQ(shown(page), shown(fresh));
  QCoreApplication::processEvents();
  savePicture(page, "invitations-page-after-reload");
}

TEST(InvitationsPage, AHeldDeclineDisablesEveryRowThenItsRowGoesAndTheLastLeavesTheEmptyState) {
  // HeldTasks keeps each backend call waiting until releaseAll, which lets the page be looked at
  // mid-decline.
  HeldTasks tasks;
  Invited person;
  auto workspace = std::make_shared<WorkspaceModel>(person.backend, tasks);
  // The reload's result is kept in loading, and releaseAll runs the held reload so the page starts
  // with three rows.
  auto loading = workspace->reload();
  tasks.releaseAll();
  InvitationsPage page(workspace);
  showWidget(page, {760, 520});
  ASSERT_EQ(page.invitationRows()->rows().size(), 3U);

  // Declines the second row, the expired invitation.
  QTest::mouseClick(page.invitationRows()->rows()[1]->declineButton(), Qt::LeftButton);
  // While the decline is held, the buttons of every row are off, not only the clicked row's, so no
  // second answer can be pressed until it ends.
  ASSERT_TRUE(workspace->isWorking());
  for (InvitationRow* row : page.invitationRows()->rows()) {
    EXPECT_FALSE(row->joinButton()->isEnabled());
    EXPECT_FALSE(row->declineButton()->isEnabled());
  }
  QCoreApplication::processEvents();
  savePicture(page, "invitations-page-declining");
  // Releasing ends the decline: its row leaves and the remaining rows' buttons come back.
  tasks.releaseAll();
  EXPECT_EQ(titles(*page.invitationRows()), (std::vector<QString>{"web in acme", "globex"}));
  EXPECT_TRUE(page.invitationRows()->rows()[0]->joinButton()->isEnabled());

  // Declines the top row twice, releasing each time, until no invitation is left.
  for (int left = 2; left > 0; --left) {
    QTest::mouseClick(page.invitationRows()->rows()[0]->declineButton(), Qt::LeftButton);
    tasks.releaseAll();
  }
  // Once the last row is gone, the rows widget is removed and the empty state takes its place.
  ASSERT_NE(page.emptyState(), nullptr);
  EXPECT_EQ(page.emptyState()->titleView()->text(), "No invitations");
  EXPECT_EQ(page.emptyState()->textView()->text(), "When someone invites you, the invitation is shown here.");
  EXPECT_EQ(page.invitationRows(), nullptr);
  QCoreApplication::processEvents();
  savePicture(page, "invitations-page-empty");
}

// A person answering one invitation after another from the keyboard keeps their place: the focus
// goes to the same button of the row that takes the answered one's place, else of the row above,
// and to the page once none is left; never out of the page.
TEST(InvitationsPage, AfterAnAnswerFromTheKeyboardTheFocusStaysInTheListInView) {
  HeldTasks tasks;
  Invited person;
  auto workspace = std::make_shared<WorkspaceModel>(person.backend, tasks);
  auto loading = workspace->reload();
  tasks.releaseAll();
  InvitationsPage page(workspace);
  showWidget(page, {760, 420});
  const auto rows = [&page] { return page.invitationRows()->rows(); };
  ASSERT_EQ(rows().size(), 3U);
  // The tab order runs decline then join within a row, row after row, so one forward step from the
  // first row's join reaches the second row's decline.
  rows()[0]->joinButton()->setFocus(Qt::MouseFocusReason);
  tabStep(page, true);
  ASSERT_EQ(QApplication::focusWidget(), rows()[1]->declineButton());

  // While the answer runs every row is off; the list holds the focus.
  QTest::keyClick(rows()[1]->declineButton(), Qt::Key_Space);
  ASSERT_TRUE(workspace->isWorking());
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_TRUE(page.invitationRows()->isAncestorOf(QApplication::focusWidget()));
  tasks.releaseAll();
  // Lets the list lay out its remaining rows before focus and scrolling are checked.
  settleLayouts();
  ASSERT_EQ(titles(*page.invitationRows()), (std::vector<QString>{"web in acme", "globex"}));
  // The third row moved into the answered row's place, and focus is on the same button of it,
  // scrolled into view.
  EXPECT_EQ(QApplication::focusWidget(), rows()[1]->declineButton());
  EXPECT_TRUE(inView(*rows()[1]->declineButton()));

  // Joining the last reloads the whole workspace; the focus goes up to the row above.
  tabStep(page, true);
  ASSERT_EQ(QApplication::focusWidget(), rows()[1]->joinButton());
  // Joining the last row leaves none below it, so focus goes to the join button of the row above.
  QTest::keyClick(rows()[1]->joinButton(), Qt::Key_Space);
  tasks.releaseAll();
  settleLayouts();
  ASSERT_EQ(titles(*page.invitationRows()), (std::vector<QString>{"web in acme"}));
  EXPECT_EQ(QApplication::focusWidget(), rows()[0]->joinButton());
  EXPECT_TRUE(inView(*rows()[0]->joinButton()));

  // A refused answer keeps the row, and the focus on its button.
  person.recording->fail("declineInvitation");
  // One step back from the first row's join reaches its decline.
  tabStep(page, false);
  QTest::keyClick(rows()[0]->declineButton(), Qt::Key_Space);
  tasks.releaseAll();
  ASSERT_EQ(rows().size(), 1U);
  EXPECT_EQ(QApplication::focusWidget(), rows()[0]->declineButton());

  person.recording->fail(std::nullopt);
  QTest::keyClick(rows()[0]->declineButton(), Qt::Key_Space);
  tasks.releaseAll();
  settleLayouts();
  ASSERT_NE(page.emptyState(), nullptr);
  // With no row left, the page itself takes focus, so focus never leaves the page.
  EXPECT_EQ(QApplication::focusWidget(), &page);
}

TEST(InvitationsPage, ARefusedJoinShowsTheNoticeKeepsTheRowAndAddsNoOrganization) {
  InlineTasks tasks;
  Invited person;
  auto workspace = person.workspace(tasks);
  // Set after loading, so only the join is refused, not the reload.
  person.recording->fail("acceptInvitation");
  InvitationsPage page(workspace);
  showWidget(page, {760, 560});

  // The accept fails, so JoiningBackend adds no organization; the danger notice shows and all
  // three rows stay.
  QTest::mouseClick(page.invitationRows()->rows()[0]->joinButton(), Qt::LeftButton);
  ASSERT_NE(page.noticeBanner()->banner(), nullptr);
  EXPECT_EQ(page.noticeBanner()->banner()->tone(), Tone::danger);
  EXPECT_EQ(page.invitationRows()->rows().size(), 3U);
  EXPECT_TRUE(workspace->organizations().empty());
  QCoreApplication::processEvents();
  savePicture(page, "invitations-page-refused");
}

TEST(InvitedBlock, JoiningFromTheFirstOrganizationScreenBringsTheOrganizationAndTheBlockGoesWithTheLastInvitation) {
  InlineTasks tasks;
  Invited person;
  auto workspace = person.workspace(tasks);
  // The session model shares the joining backend, and the profile is the signed-in person's as
  // read from memory.
  FirstOrganizationView screen(workspace, std::make_shared<SessionModel>(person.backend, tasks),
                               **person.memory->readProfile());
  InvitedBlock* block = screen.invitedBlock();
  showWidget(screen, {600, 900});
  ASSERT_TRUE(block->isVisible());
  EXPECT_EQ(block->headingView()->text(), "You are invited");
  EXPECT_EQ(block->separatorView()->text(), "or create your own");
  // The words keep their whole width in the narrow screen.
  EXPECT_GE(block->separatorView()->width(), block->separatorView()->fontMetrics().horizontalAdvance("or create your own"));
  QCoreApplication::processEvents();
  savePicture(screen, "first-organization-invited");

  // Joins the third invitation: JoiningBackend adds an organization named after it, and the
  // workspace then holds exactly that one.
  QTest::mouseClick(block->invitationRows()->rows()[2]->joinButton(), Qt::LeftButton);
  EXPECT_FALSE(workspace->hasNoOrganization());
  ASSERT_EQ(workspace->organizations().size(), 1U);
  EXPECT_EQ(workspace->organizations()[0].name, "globex");
  // The block stays after the join while invitations remain, now without the joined one.
  EXPECT_EQ(titles(*block->invitationRows()), (std::vector<QString>{"web in acme", "<i>x</i>"}));

  // Declining both remaining invitations hides the block and leaves the creation form shown.
  for (int left = 2; left > 0; --left) {
    QTest::mouseClick(block->invitationRows()->rows()[0]->declineButton(), Qt::LeftButton);
  }
  EXPECT_FALSE(block->isVisible());
  EXPECT_TRUE(screen.form()->isVisible());
  QCoreApplication::processEvents();
  savePicture(screen, "first-organization-no-invitations");
}

TEST(InvitedBlock, WithoutInvitationsTheScreenHasNoHeadingAndNoSeparator) {
  InlineTasks tasks;
  // A signed-in person with no invitations added.
  auto backend = InMemoryBackend::signedIn("mo");
  auto workspace = std::make_shared<WorkspaceModel>(backend, tasks);
  QCoro::waitFor(workspace->reload());
  FirstOrganizationView screen(workspace, std::make_shared<SessionModel>(backend, tasks), **backend->readProfile());
  showWidget(screen, {600, 700});
  EXPECT_FALSE(screen.invitedBlock()->isVisible());
  EXPECT_FALSE(screen.invitedBlock()->headingView()->isVisible());
  EXPECT_FALSE(screen.invitedBlock()->separatorView()->isVisible());
}
