#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "backend/in_memory_backend.hpp"
#include "features/support/recording_backend.hpp"
#include "kit/text_width.hpp"
#include "members/members_page.hpp"
#include "runtime/tasks.hpp"
#include "support/forwarding_backend.hpp"
#include "support/keyboard_walk.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;
using namespace std::chrono;

namespace {

class EnglishUTC : public ::testing::Environment {
 public:
  void SetUp() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
  }
};
const auto* const englishUTC = ::testing::AddGlobalTestEnvironment(new EnglishUTC);

// Every invitation gets a token of its own, as the service gives them.
class TokenBackend final : public test::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  BackendResult<CreatedInvitation> sendInvitation(const InvitationRecipient& recipient, MemberRole role,
                                                  const UUID& organizationId,
                                                  const std::optional<Project>& project) override {
    auto made = inner->sendInvitation(recipient, role, organizationId, project);
    if (made) made->token = std::string(120, static_cast<char>('a' + made_++ % 26));
    return made;
  }

 private:
  int made_ = 0;
};

// From the moment a list is given here, reads of the members, of the sent invitations or of the
// projects give it: what changed between two reads.
class SecondReadDiffers final : public test::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  std::optional<std::vector<Member>> members;
  std::optional<std::vector<SentInvitation>> invitations;
  std::optional<std::vector<Project>> projects;

  BackendResult<std::vector<Member>> listMembers(const UUID& organizationId) override {
    if (members) return *members;
    return inner->listMembers(organizationId);
  }
  BackendResult<std::vector<SentInvitation>> listSentInvitations(const UUID& organizationId) override {
    if (invitations) return *invitations;
    return inner->listSentInvitations(organizationId);
  }
  BackendResult<std::vector<Project>> listProjects(const UUID& organizationId) override {
    if (projects) return *projects;
    return inner->listProjects(organizationId);
  }
};

Profile profile(std::string username, std::optional<std::string> displayName = std::nullopt) {
  return {UUID::random(), std::move(username), std::move(displayName), std::nullopt};
}

// Acme: the person (ana) with `own`, the owner olga, the editor mo (no display name) and a viewer
// whose display name is markup; the project web; an invitation by e-mail to web and one by
// username to the whole organization.
struct Acme {
  std::shared_ptr<InMemoryBackend> memory = InMemoryBackend::signedIn("ana");
  std::shared_ptr<RecordingBackend> recording = std::make_shared<RecordingBackend>(memory);
  std::shared_ptr<TokenBackend> backend = std::make_shared<TokenBackend>(recording);
  Organization acme{UUID::random(), "acme", "Acme"};
  Project web{UUID::random(), acme.id, "web", "Web"};
  Profile me = **memory->readProfile();
  Member olga{profile("olga", "Olga"), MemberRole::owner};
  Member mo{profile("mo"), MemberRole::editor};
  Member tags{profile("bx", "<b>x</b>"), MemberRole::viewer};

  // `more` members join after those.
  Acme(MemberRole own, Tasks& tasks, std::vector<Member> more = {}) {
    std::vector<Member> members{olga, Member{me, own}, mo, tags};
    members.insert(members.end(), more.begin(), more.end());
    memory->addOrganization(acme, members);
    memory->addProject(web);
    SentInvitation byMail{UUID::random(), acme.id, web.id, "kim@example.org", std::nullopt, MemberRole::editor,
                          sys_days{year{2099} / January / 5}, std::nullopt, std::nullopt};
    SentInvitation byName{UUID::random(), acme.id, std::nullopt, std::nullopt, UUID::random(), MemberRole::viewer,
                          sys_days{year{2099} / March / 1}, std::nullopt, std::nullopt};
    memory->addSentInvitation(byMail);
    memory->addSentInvitation(byName);
    memory->setInvitationEmail(InvitationEmail::limited);
    session = std::make_shared<SessionModel>(backend, tasks);
    QCoro::waitFor(session->start());
    workspace = std::make_shared<WorkspaceModel>(backend, tasks);
    QCoro::waitFor(workspace->reload());
    model = std::make_shared<MembersModel>(acme, own, backend,
                                           QUrl(QStringLiteral("https://quorvalent.example/a/rather/long/base/")), tasks);
  }

  std::shared_ptr<SessionModel> session;
  std::shared_ptr<WorkspaceModel> workspace;
  std::shared_ptr<MembersModel> model;
};

MemberRow* rowOf(const MembersPage& page, const QString& name) {
  for (MemberRow* row : page.memberRows()) {
    if (row->nameView()->text() == name) return row;
  }
  return nullptr;
}

QStringList options(QComboBox* picker) {
  QStringList texts;
  for (int i = 0; i < picker->count(); ++i) texts << picker->itemText(i);
  return texts;
}


// What a row shows a person, in no order: each avatar, text, picker and button shown in it, with
// its accessible name and whether it can be used.
QStringList shownIn(QWidget& row) {
  QStringList shown;
  for (QWidget* widget : row.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&row)) continue;
    QString text;
    if (auto* avatar = qobject_cast<Avatar*>(widget)) {
      text = avatar->initial();
    } else if (auto* label = qobject_cast<ElidedLabel*>(widget)) {
      text = label->fullText();
    } else if (auto* picker = qobject_cast<QComboBox*>(widget)) {
      text = picker->currentText() + " of " + options(picker).join('/');
    } else if (const QVariant property = widget->property("text"); property.isValid()) {
      text = property.toString();
    } else {
      continue;
    }
    shown << QString::fromUtf8(widget->metaObject()->className()) + " \"" + text + "\" named \"" +
                 widget->accessibleName() + (widget->isEnabled() ? "\"" : "\" disabled");
  }
  shown.sort();
  return shown;
}

// What each member row and each row of an invitation that waits shows, by username and recipient.
std::map<std::string, std::vector<std::string>> shownRows(const MembersPage& page) {
  std::map<std::string, std::vector<std::string>> rows;
  const auto add = [&rows](const QString& key, QWidget& row) {
    std::vector<std::string>& shown = rows[key.toStdString()];
    for (const QString& each : shownIn(row)) shown.push_back(each.toStdString());
  };
  for (MemberRow* row : page.memberRows()) add(row->usernameView()->fullText(), *row);
  for (SentInvitationRow* row : page.invitationRows()) add(row->recipientView()->fullText(), *row);
  return rows;
}

void showPage(QWidget& page, QSize size = {760, 1100}) {
  page.resize(size);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  settleLayouts();
}

void look(QWidget& page, const std::string& name) {
  settleLayouts();
  savePicture(page, name);
}

// Acme grown to `size` members: the person (ana, admin), the owner olga and the rest editors.
struct LargeAcme {
  std::shared_ptr<InMemoryBackend> memory = InMemoryBackend::signedIn("ana");
  Organization acme{UUID::random(), "acme", "Acme"};
  std::vector<Member> members;
  std::shared_ptr<SessionModel> session;
  std::shared_ptr<WorkspaceModel> workspace;
  std::shared_ptr<MembersModel> model;

  LargeAcme(int size, Tasks& tasks) {
    members.push_back({profile("olga", "Olga"), MemberRole::owner});
    members.push_back({**memory->readProfile(), MemberRole::admin});
    for (int n = static_cast<int>(members.size()); n < size; ++n) {
      members.push_back({profile("member" + std::to_string(n)), MemberRole::editor});
    }
    memory->addOrganization(acme, members);
    for (int n = 0; n < size / 5; ++n) {
      memory->addSentInvitation({UUID::random(), acme.id, std::nullopt, "person" + std::to_string(n) + "@example.org",
                                 std::nullopt, MemberRole::editor, sys_days{year{2099} / January / 5}, std::nullopt,
                                 std::nullopt});
    }
    session = std::make_shared<SessionModel>(memory, tasks);
    QCoro::waitFor(session->start());
    workspace = std::make_shared<WorkspaceModel>(memory, tasks);
    QCoro::waitFor(workspace->reload());
    model = std::make_shared<MembersModel>(acme, MemberRole::admin, memory, QUrl(QStringLiteral("https://q.example/")),
                                           tasks);
  }
};

// The rows the page's scrolling area shows now, wholly or in part.
std::vector<MemberRow*> rowsInView(const MembersPage& page) {
  std::vector<MemberRow*> seen;
  const QRect viewport = page.viewport()->rect();
  for (MemberRow* row : page.memberRows()) {
    const QRect place(row->mapTo(page.viewport(), QPoint(0, 0)), row->size());
    if (row->isVisible() && place.intersects(viewport)) seen.push_back(row);
  }
  return seen;
}

// Turns the mouse wheel over the page by `notches` (down when negative), one notch at a time.
void turnWheel(MembersPage& page, int notches) {
  QWidget* viewport = page.viewport();
  const QPoint at = viewport->rect().center();
  for (int notch = 0; notch < std::abs(notches); ++notch) {
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, notches < 0 ? -120 : 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    settleLayouts();
  }
}

// Half way down the page with the wheel and back up, then to the end with the scroll bar and back
// to the top: the rows of the top, the middle and the end are made, those between them not.
void scrollAbout(MembersPage& page) {
  QScrollBar* bar = page.verticalScrollBar();
  while (bar->value() < bar->maximum() / 2) turnWheel(page, -1);
  while (bar->value() > 0) turnWheel(page, 1);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  settleLayouts();
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  settleLayouts();
}

// Where the focus stands in the member list: the member's place in the model's list, and whether it is
// the role picker (else the row's button).
struct FocusInRows {
  std::size_t member;
  bool picker;
  bool operator==(const FocusInRows&) const = default;
  friend void PrintTo(const FocusInRows& focus, std::ostream* out) {
    *out << focus.member << (focus.picker ? " picker" : " button");
  }
};

// Presses `key` until the focus leaves the member rows, and gives where it stood after each press.
// Every control it comes to is in view: the page follows the focus.
std::vector<FocusInRows> tabThroughRows(MembersPage& page, const LargeAcme& acme, Qt::Key key) {
  return qv::testing::tabThroughRows<MemberRow>(*page.viewport(), key, [&acme](MemberRow& row, QWidget& focused) {
    const std::string username = row.usernameView()->fullText().mid(1).toStdString();
    const auto& members = acme.model->members();
    const auto member = std::ranges::find(members, username, [](const Member& each) { return each.profile.username; });
    return FocusInRows{static_cast<std::size_t>(member - members.begin()), &focused == row.rolePicker()};
  });
}

// The members page of Acme as the person with `own` role sees it, shown, over a backend whose
// reads give what it is handed.
template <MemberRole own>
struct PageOverChangingReads {
  InlineTasks tasks;
  Acme acme{own, tasks};
  std::shared_ptr<SecondReadDiffers> backend = std::make_shared<SecondReadDiffers>(acme.backend);
  std::shared_ptr<MembersModel> model = std::make_shared<MembersModel>(
      acme.acme, own, backend, QUrl(QStringLiteral("https://quorvalent.example/")), tasks);
  MembersPage page{model, acme.workspace, acme.session};

  PageOverChangingReads() { showPage(page); }
};
using AdminPageOverChangingReads = PageOverChangingReads<MemberRole::admin>;

// An admin's members page of Acme, shown, whose model's work waits until the test lets it go.
struct AdminPageWithHeldWork {
  InlineTasks setUp;
  Acme admin{MemberRole::admin, setUp};
  HeldTasks tasks;
  std::shared_ptr<MembersModel> model = std::make_shared<MembersModel>(
      admin.acme, MemberRole::admin, admin.backend, QUrl(QStringLiteral("https://quorvalent.example/")), tasks);
  MembersPage page{model, admin.workspace, admin.session};

  AdminPageWithHeldWork() { showPage(page); }
};

}  // namespace

TEST(MembersPage, AfterAnyScrollTabAndShiftTabMeetTheMembersInTheListsOrderAndThePageFollows) {
  InlineTasks tasks;
  LargeAcme acme(200, tasks);
  // olga, an owner, has no control an admin may use; ana, the person, has the picker and "Leave";
  // every other member the picker and "Remove".
  std::vector<FocusInRows> forward;
  for (std::size_t member = 1; member < 200; ++member) {
    forward.push_back({member, true});
    forward.push_back({member, false});
  }
  {
    MembersPage page(acme.model, acme.workspace, acme.session);
    showPage(page, {760, 900});
    scrollAbout(page);
    // From the fifth member's picker on to the end of the list.
    rowOf(page, "member5")->rolePicker()->setFocus(Qt::MouseFocusReason);
    const std::vector<FocusInRows> met = tabThroughRows(page, acme, Qt::Key_Tab);
    EXPECT_EQ(met, std::vector<FocusInRows>(forward.begin() + 9, forward.end()));
    // Past the last member the focus goes on to the invitation form, and Shift+Tab comes back.
    EXPECT_TRUE(page.inviteForm()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), rowOf(page, "member199")->removeButton());
    look(page, "members-page-tabbed-back-to-the-last-member");
  }
  {
    MembersPage page(acme.model, acme.workspace, acme.session);
    showPage(page, {760, 900});
    scrollAbout(page);
    // Back from the invitation form: in at the last member, whose row was never in view, and on up
    // to the person's own row.
    page.inviteForm()->recipientField()->setFocus(Qt::MouseFocusReason);
    const std::vector<FocusInRows> met = tabThroughRows(page, acme, Qt::Key_Backtab);
    EXPECT_EQ(met, std::vector<FocusInRows>(forward.rbegin(), forward.rend()));
    // And forward again from the person's picker: the first member that Tab reaches.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), rowOf(page, "ana")->rolePicker());
  }
}

TEST(MembersPage, RowsAreMadeAsTheyScrollIntoViewAndTheLastIsThereAtTheEnd) {
  InlineTasks tasks;
  LargeAcme acme(300, tasks);
  MembersPage page(acme.model, acme.workspace, acme.session);
  showPage(page, {760, 900});
  const std::size_t madeAtFirst = page.memberRows().size();
  EXPECT_GT(madeAtFirst, 5U);
  EXPECT_LT(madeAtFirst, 40U);
  EXPECT_LT(page.invitationRows().size(), 60U);
  MemberRow* kept = rowOf(page, "member5");
  ASSERT_NE(kept, nullptr);

  // A role changed through a row: the row shows it, the other rows stay the same widgets.
  QComboBox* picker = kept->rolePicker();
  picker->setFocus();
  QTest::keyClick(picker, Qt::Key_Up);
  EXPECT_EQ(acme.model->members()[5].role, MemberRole::viewer);
  EXPECT_EQ(rowOf(page, "member5"), kept);
  EXPECT_EQ(kept->rolePicker()->currentText(), "Viewer");
  EXPECT_EQ(page.memberRows().size(), madeAtFirst);
  // The picker, off while the model worked, kept the focus: the page did not run to another field.
  EXPECT_TRUE(kept->rolePicker()->hasFocus());
  EXPECT_EQ(page.verticalScrollBar()->value(), 0);

  // Scrolled to the end as a person would: the last member's row and the last invitation are there.
  QScrollBar* bar = page.verticalScrollBar();
  while (bar->value() < bar->maximum()) {
    bar->setValue(bar->value() + bar->pageStep());
    settleLayouts();
  }
  const std::vector<SentInvitationRow*> waiting = page.invitationRows();
  ASSERT_EQ(waiting.size(), 60U);
  EXPECT_TRUE(waiting.back()->isVisible());
  ASSERT_EQ(page.memberRows().size(), 300U);
  bar->setValue(0);
  settleLayouts();
  MemberRow* last = rowOf(page, "member299");
  ASSERT_NE(last, nullptr);
  const int lastTop = last->mapTo(page.widget(), QPoint(0, 0)).y();
  bar->setValue(lastTop);
  settleLayouts();
  const std::vector<MemberRow*> seen = rowsInView(page);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), last);
  EXPECT_EQ(last->usernameView()->text(), "@member299");
  look(page, "members-page-scrolled-to-the-last-member");
}

TEST(MembersPage, RolePickersStandInOneColumnWhateverTheirButtonSays) {
  for (const bool dark : {false, true}) {
    ScopedLook appearance(dark);
    InlineTasks tasks;
    Acme owner(MemberRole::owner, tasks);
    MembersPage page(owner.model, owner.workspace, owner.session);
    showPage(page);
    std::set<int> lefts;
    std::set<int> rights;
    for (MemberRow* row : page.memberRows()) {
      ASSERT_NE(row->rolePicker(), nullptr);
      lefts.insert(row->rolePicker()->mapTo(&page, QPoint(0, 0)).x());
      rights.insert(row->removeButton()->mapTo(&page, QPoint(row->removeButton()->width(), 0)).x());
    }
    EXPECT_EQ(lefts.size(), 1U);
    EXPECT_EQ(rights.size(), 1U);
    EXPECT_EQ(rowOf(page, "ana")->removeButton()->text(), "Leave");
    EXPECT_EQ(rowOf(page, "mo")->removeButton()->text(), "Remove");
    // Every role shows whole in the picker of a row offering all four.
    FieldPicker* picker = rowOf(page, "Olga")->rolePicker();
    ASSERT_EQ(picker->count(), 4);
    for (int index = 0; index < picker->count(); ++index) {
      const QString role = picker->itemText(index);
      EXPECT_EQ(picker->fontMetrics().elidedText(role, Qt::ElideRight, picker->textRect().width()), role);
    }
    look(page, dark ? "members-page-owner-dark" : "members-page-owner-light");
  }
}

TEST(MembersPage, AnAdminManagesUpToAdminsAViewerSeesBadgesOnly) {
  InlineTasks tasks;
  Acme admin(MemberRole::admin, tasks);
  MembersPage page(admin.model, admin.workspace, admin.session);
  showPage(page);
  ASSERT_EQ(page.memberRows().size(), 4U);

  MemberRow* olga = rowOf(page, "Olga");
  ASSERT_NE(olga, nullptr);
  EXPECT_EQ(olga->rolePicker(), nullptr);
  EXPECT_EQ(olga->roleBadge()->text(), "Owner");
  EXPECT_EQ(olga->removeButton(), nullptr);
  MemberRow* mo = rowOf(page, "mo");
  ASSERT_NE(mo, nullptr);
  EXPECT_EQ(options(mo->rolePicker()), (QStringList{"Viewer", "Editor", "Admin"}));
  EXPECT_EQ(mo->rolePicker()->currentText(), "Editor");
  EXPECT_EQ(mo->rolePicker()->accessibleName(), "Role of mo");
  EXPECT_EQ(mo->removeButton()->text(), "Remove");
  EXPECT_EQ(mo->removeButton()->accessibleName(), "Remove mo");
  EXPECT_EQ(mo->avatar()->initial(), "M");
  MemberRow* self = rowOf(page, "ana");
  ASSERT_NE(self, nullptr);
  ASSERT_NE(self->selfBadge(), nullptr);
  EXPECT_EQ(self->selfBadge()->text(), "You");
  EXPECT_EQ(self->usernameView()->text(), "@ana");
  EXPECT_EQ(self->removeButton()->text(), "Leave");
  EXPECT_EQ(self->removeButton()->accessibleName(), "Leave the organization");
  // Markup in a name is text, in the row and the picker's name.
  MemberRow* tags = rowOf(page, "<b>x</b>");
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(tags->nameView()->textFormat(), Qt::PlainText);
  EXPECT_EQ(tags->rolePicker()->accessibleName(), "Role of <b>x</b>");
  ASSERT_NE(page.inviteForm(), nullptr);
  EXPECT_EQ(page.invitationRows().size(), 2U);
  look(page, "members-page-admin");

  Acme viewer(MemberRole::viewer, tasks);
  MembersPage seen(viewer.model, viewer.workspace, viewer.session);
  showPage(seen);
  for (MemberRow* row : seen.memberRows()) {
    EXPECT_EQ(row->rolePicker(), nullptr);
    EXPECT_NE(row->roleBadge(), nullptr);
    EXPECT_EQ(row->removeButton() != nullptr, row->selfBadge() != nullptr);
  }
  EXPECT_EQ(seen.inviteForm(), nullptr);
  EXPECT_TRUE(seen.invitationRows().empty());
  look(seen, "members-page-viewer");
}

TEST(MembersPage, ALongNameEndsInAnEllipsisBeforeThePickerAndIsSaidWholeAtANarrowWidth) {
  const QString longName =
      QStringLiteral("Maximiliana Wilhelmina Konstantinopoulou-Vandenberghe de la Cruz y Montenegro");
  for (const bool dark : {false, true}) {
    ScopedLook appearance(dark);
    InlineTasks tasks;
    Acme admin(MemberRole::admin, tasks, {Member{profile("max", longName.toStdString()), MemberRole::editor}});
    MembersPage page(admin.model, admin.workspace, admin.session);
    showPage(page, {520, 900});
    MemberRow* row = nullptr;
    for (MemberRow* each : page.memberRows()) {
      if (each->usernameView()->fullText() == "@max") row = each;
    }
    ASSERT_NE(row, nullptr);

    // The name shows its beginning in whole letters, then "…", inside the room it has.
    QLabel* name = row->nameView();
    const QString shown = name->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(longName.startsWith(shown.chopped(1)));
    EXPECT_GT(shown.size(), 10);
    EXPECT_LE(name->fontMetrics().horizontalAdvance(shown), name->contentsRect().width());
    // It ends before the picker; picker and button stand whole in the row, in the column of
    // every other row's.
    EXPECT_LE(name->mapTo(row, QPoint(name->width(), 0)).x(), row->rolePicker()->x());
    EXPECT_TRUE(row->rect().contains(row->rolePicker()->geometry()));
    EXPECT_TRUE(row->rect().contains(row->removeButton()->geometry()));
    EXPECT_GE(row->removeButton()->width(), row->removeButton()->sizeHint().width());
    std::set<int> lefts;
    std::set<int> rights;
    for (MemberRow* each : page.memberRows()) {
      if (each->rolePicker() == nullptr) continue;
      lefts.insert(each->rolePicker()->mapTo(&page, QPoint(0, 0)).x());
      rights.insert(each->removeButton()->mapTo(&page, QPoint(each->removeButton()->width(), 0)).x());
    }
    EXPECT_EQ(lefts.size(), 1U);
    EXPECT_EQ(rights.size(), 1U);
    // The whole name is there for the mouse and for assistive technology.
    EXPECT_EQ(name->toolTip(), longName);
    EXPECT_EQ(name->accessibleName(), longName);
    EXPECT_EQ(row->rolePicker()->accessibleName(), "Role of " + longName);
    // The picture's check of cut texts finds this name shortened, nothing else.
    const std::vector<std::string> found =
        failuresOf([&] { look(page, dark ? "members-page-long-name-dark" : "members-page-long-name-light"); });
    ASSERT_EQ(found.size(), 1U) << ::testing::PrintToString(found);
    EXPECT_THAT(found[0], ::testing::HasSubstr("ElidedLabel \"Maximiliana Wilhelmina Konstantinopoulou-Vandenberghe "
                                               "de la Cruz y Montenegro\" is elided"));
  }
}

TEST(MembersPage, RemovalIsConfirmedCancelChangesNothingAndARefusedRoleChangeKeepsTheOldRole) {
  InlineTasks tasks;
  Acme admin(MemberRole::admin, tasks);
  MembersPage page(admin.model, admin.workspace, admin.session);
  showPage(page);

  QTest::mouseClick(rowOf(page, "mo")->removeButton(), Qt::LeftButton);
  ASSERT_NE(page.confirmation(), nullptr);
  EXPECT_EQ(page.confirmation()->text(), "Remove mo from Acme?");
  EXPECT_EQ(page.confirmation()->informativeText(), "They lose access to the organization and its projects.");
  EXPECT_EQ(page.confirmation()->textFormat(), Qt::PlainText);
  ASSERT_TRUE(page.removing());
  look(*page.confirmation(), "members-page-confirm-remove");
  QTest::mouseClick(page.confirmation()->button(QMessageBox::Cancel), Qt::LeftButton);
  EXPECT_FALSE(page.removing());
  EXPECT_EQ(page.memberRows().size(), 4U);
  EXPECT_TRUE(admin.recording->calls("removeMember").empty());

  // A refused role change: the picker shows the old role again, and the notice says why.
  admin.recording->fail("changeMemberRole");
  QComboBox* picker = rowOf(page, "mo")->rolePicker();
  picker->setFocus();
  QTest::keyClick(picker, Qt::Key_Down);
  EXPECT_EQ(admin.recording->calls("changeMemberRole").size(), 1U);
  EXPECT_EQ(rowOf(page, "mo")->rolePicker()->currentText(), "Editor");
  ASSERT_NE(page.noticeBanner()->banner(), nullptr);
  // Choosing the role the member has calls nothing.
  admin.recording->fail(std::nullopt);
  picker->setCurrentIndex(0);
  Q_EMIT picker->activated(picker->findText("Editor"));
  EXPECT_EQ(admin.recording->calls("changeMemberRole").size(), 1U);
  look(page, "members-page-refused-role");

  // Removing the tagged name: the dialog shows the tags as typed; confirmed, the member goes.
  QTest::mouseClick(rowOf(page, "<b>x</b>")->removeButton(), Qt::LeftButton);
  EXPECT_EQ(page.confirmation()->text(), "Remove <b>x</b> from Acme?");
  QTest::mouseClick(page.confirmation()->buttons()[0] == page.confirmation()->button(QMessageBox::Cancel)
                        ? page.confirmation()->buttons()[1]
                        : page.confirmation()->buttons()[0],
                    Qt::LeftButton);
  EXPECT_FALSE(page.removing());
  EXPECT_EQ(rowOf(page, "<b>x</b>"), nullptr);
}

// Removing and withdrawing from the keyboard: the focus goes to the same control of the row that
// takes the gone one's place, else of the row above, in view; never on to the next field of the
// page.
TEST(MembersPage, AfterARemovalOrAWithdrawalFromTheKeyboardTheFocusStaysInItsListInView) {
  AdminPageWithHeldWork shown;
  auto& [setUp, admin, tasks, model, page] = shown;
  tasks.releaseAll();
  page.resize(760, 700);
  settleLayouts();

  rowOf(page, "mo")->rolePicker()->setFocus(Qt::MouseFocusReason);
  tabStep(page, true);
  ASSERT_EQ(QApplication::focusWidget(), rowOf(page, "mo")->removeButton());
  QTest::keyClick(page.windowHandle(), Qt::Key_Space);
  // Confirmed as a person does: the keys go to the confirmation, Tab to its Remove, and Space.
  QMessageBox* confirmation = page.confirmation();
  ASSERT_NE(confirmation, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([confirmation] { return confirmation->isAncestorOf(QApplication::focusWidget()); }));
  for (int press = 0; press < 4 && QApplication::focusWidget()->property("text") != "Remove"; ++press) {
    tabStep(*confirmation, true);
  }
  ASSERT_EQ(QApplication::focusWidget()->property("text").toString(), "Remove");
  QTest::keyClick(confirmation->windowHandle(), Qt::Key_Space);
  // The dialog has closed and given the window back before the removal ends.
  ASSERT_TRUE(activeAgain(page));
  ASSERT_EQ(QApplication::focusWidget(), rowOf(page, "mo")) << "the row holds the focus while the removal runs";
  tasks.releaseAll();
  settleLayouts();
  ASSERT_EQ(rowOf(page, "mo"), nullptr);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), rowOf(page, "<b>x</b>")->removeButton())
      << stopName(*QApplication::focusWidget());
  EXPECT_TRUE(inView(*QApplication::focusWidget()));

  std::vector<SentInvitationRow*> waiting = page.invitationRows();
  ASSERT_EQ(waiting.size(), 2U);
  const QString second = waiting[1]->recipientView()->fullText();
  waiting[0]->withdrawButton()->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(waiting[0]->withdrawButton(), Qt::Key_Space);
  ASSERT_TRUE(model->isWorking());
  tasks.releaseAll();
  settleLayouts();
  waiting = page.invitationRows();
  ASSERT_EQ(waiting.size(), 1U);
  ASSERT_EQ(waiting[0]->recipientView()->fullText(), second);
  EXPECT_EQ(QApplication::focusWidget(), waiting[0]->withdrawButton());
  EXPECT_TRUE(inView(*waiting[0]->withdrawButton()));
}

TEST(MembersPage, ALeaveReloadsTheWorkspaceOnlyWhenItWentThrough) {
  InlineTasks tasks;
  Acme admin(MemberRole::admin, tasks);
  MembersPage page(admin.model, admin.workspace, admin.session);
  showPage(page);
  auto leave = [&] {
    QTest::mouseClick(rowOf(page, "ana")->removeButton(), Qt::LeftButton);
    EXPECT_EQ(page.confirmation()->text(), "Leave Acme?");
    EXPECT_EQ(page.confirmation()->informativeText(), "You lose access to the organization and its projects.");
    for (QAbstractButton* button : page.confirmation()->buttons()) {
      if (button->text() == "Leave") QTest::mouseClick(button, Qt::LeftButton);
    }
  };
  admin.recording->fail("removeMember");
  admin.recording->clearCalls();
  leave();
  EXPECT_NE(page.noticeBanner()->banner(), nullptr);
  EXPECT_TRUE(admin.recording->calls("listOrganizations").empty());

  admin.recording->fail(std::nullopt);
  leave();
  EXPECT_EQ(admin.recording->calls("listOrganizations").size(), 1U);
  EXPECT_EQ(rowOf(page, "ana"), nullptr);
}

TEST(MembersPage, AnInvitationShowsItsLinkARefusedOneKeepsTheTextAndCopyingTakesTheWholeLink) {
  InlineTasks tasks;
  Acme admin(MemberRole::admin, tasks);
  MembersPage page(admin.model, admin.workspace, admin.session);
  showPage(page, {560, 1300});
  InviteForm& form = *page.inviteForm();
  EXPECT_EQ(options(form.rolePicker()), (QStringList{"Viewer", "Editor", "Admin"}));
  EXPECT_EQ(form.rolePicker()->currentText(), "Editor");
  EXPECT_EQ(form.roleDescriptionView()->text(), "Changes settings, adds and removes repositories.");
  EXPECT_EQ(options(form.projectPicker()), (QStringList{"The whole organization", "Web"}));
  QTest::keyClicks(form.recipientField(), "  \t ");
  EXPECT_FALSE(form.inviteButton()->isEnabled());
  form.recipientField()->clear();

  // Made: the text goes, the role and "For" stay, the panel shows the link.
  form.projectPicker()->setCurrentIndex(1);
  QTest::keyClicks(form.recipientField(), "Kai@Example.org");
  QTest::mouseClick(form.inviteButton(), Qt::LeftButton);
  ASSERT_NE(page.newLink(), nullptr);
  EXPECT_TRUE(form.recipientField()->text().isEmpty());
  EXPECT_EQ(form.projectPicker()->currentText(), "Web");
  EXPECT_EQ(form.rolePicker()->currentText(), "Editor");
  NewLink& panel = *page.newLink();
  EXPECT_EQ(panel.firstLineView()->text(), "The invitation is made, but no email was sent.");
  EXPECT_EQ(panel.secondLineView()->text(),
            "You invited many people in the last hour. Send this link to the person yourself.");
  // The link is longer than two lines: cut in the middle on screen, copied whole.
  const QString link = admin.model->newLink()->toString(QUrl::FullyEncoded);
  QCoreApplication::processEvents();
  EXPECT_NE(panel.linkView()->toPlainText(), link);
  EXPECT_TRUE(panel.linkView()->toPlainText().contains(QChar(0x2026)));
  QTest::mouseClick(panel.copyButton(), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), link);
  EXPECT_EQ(panel.copyButton()->text(), "Copied");
  // The picture's check finds the link shortened, as it is on purpose, in each look, and nothing else.
  const std::vector<std::string> found = failuresOf([&] { look(page, "members-page-new-link"); });
  ASSERT_EQ(found.size(), 3U) << ::testing::PrintToString(found);
  for (const std::string& finding : found) {
    EXPECT_THAT(finding, ::testing::AllOf(::testing::HasSubstr(": QPlainTextEdit \""), ::testing::HasSubstr("\" shows only \""),
                                          ::testing::HasSubstr("\u2026")));
  }

  // Refused beside the earlier link: what was typed stays.
  admin.recording->fail("sendInvitation");
  QTest::keyClicks(form.recipientField(), "lee");
  QTest::keyClick(form.recipientField(), Qt::Key_Return);
  EXPECT_EQ(form.recipientField()->text(), "lee");
  ASSERT_NE(page.noticeBanner()->banner(), nullptr);
  EXPECT_EQ(panel.copyButton()->text(), "Copied");

  // A second link while the panel stays: nothing of it was copied yet.
  admin.recording->fail(std::nullopt);
  QTest::keyClick(form.recipientField(), Qt::Key_Return);
  EXPECT_TRUE(form.recipientField()->text().isEmpty());
  EXPECT_NE(admin.model->newLink()->toString(QUrl::FullyEncoded), link);
  EXPECT_EQ(panel.copyButton()->text(), "Copy the link");

  QTest::mouseClick(panel.doneButton(), Qt::LeftButton);
  EXPECT_EQ(page.newLink(), nullptr);
}

TEST(MembersPage, InvitationsThatWaitSayForWhatAndUntilWhenAndAWithdrawnOneGoes) {
  InlineTasks tasks;
  Acme admin(MemberRole::admin, tasks);
  MembersPage page(admin.model, admin.workspace, admin.session);
  showPage(page);
  const auto rows = page.invitationRows();
  ASSERT_EQ(rows.size(), 2U);
  std::vector<QString> lines;
  for (SentInvitationRow* row : rows) lines.push_back(row->recipientView()->fullText() + " | " + row->detailView()->fullText());
  EXPECT_NE(std::ranges::find(lines, "kim@example.org | For Web, open until Jan 5, 2099."), lines.end());
  EXPECT_NE(std::ranges::find(lines, "Someone with an account | For the whole organization, open until Mar 1, 2099."),
            lines.end());
  QTest::mouseClick(rows[0]->withdrawButton(), Qt::LeftButton);
  EXPECT_EQ(page.invitationRows().size(), 1U);
}

// A project renamed elsewhere: the invitations that wait name it as the workspace holds it now,
// though nothing of the members or invitations changed.
TEST(MembersPage, AnInvitationThatWaitsNamesItsProjectAsTheWorkspaceHoldsItNow) {
  InlineTasks tasks;
  Acme admin(MemberRole::admin, tasks);
  auto backend = std::make_shared<SecondReadDiffers>(admin.backend);
  auto workspace = std::make_shared<WorkspaceModel>(backend, tasks);
  QCoro::waitFor(workspace->reload());
  MembersPage page(admin.model, workspace, admin.session);
  showPage(page);
  const auto details = [&page] {
    std::vector<std::string> texts;
    for (SentInvitationRow* row : page.invitationRows()) texts.push_back(row->detailView()->fullText().toStdString());
    return texts;
  };
  EXPECT_THAT(details(), ::testing::Contains("For Web, open until Jan 5, 2099."));

  Project renamed = admin.web;
  renamed.name = "Web shop";
  backend->projects = {renamed};
  QCoro::waitFor(workspace->reload());
  settleLayouts();
  EXPECT_THAT(details(), ::testing::Contains("For Web shop, open until Jan 5, 2099."));
}

// Between two reads olga got a display name and became admin (within the admin's reach: a picker
// and Remove), mo got one and became owner (beyond it: a badge and no Remove), the viewer was
// renamed (another initial) and became an editor, keeping picker and Remove, and the invitations
// that wait changed their project and role. Every kept row shows what a page made now shows, the
// focus stays where it was, and Remove asks about the member as they are now, on a row whose
// Remove the reload made and on one whose Remove it kept.
TEST(MembersPage, AfterAReloadEveryKeptRowShowsWhatAFreshPageShows) {
  AdminPageOverChangingReads shown;
  auto& [tasks, admin, backend, model, page] = shown;
  ASSERT_EQ(page.memberRows().size(), 4U);
  ASSERT_EQ(page.invitationRows().size(), 2U);
  MemberRow* tags = rowOf(page, "<b>x</b>");
  ASSERT_NE(tags, nullptr);
  tags->rolePicker()->setFocus(Qt::MouseFocusReason);

  Member olga = admin.olga;
  olga.profile.displayName = "Olga Ng";
  olga.role = MemberRole::admin;
  Member mo = admin.mo;
  mo.profile.displayName = "Maureen";
  mo.role = MemberRole::owner;
  Member viewer = admin.tags;
  viewer.profile.displayName = "Wen";
  viewer.role = MemberRole::editor;
  backend->members = {mo, olga, Member{admin.me, MemberRole::admin}, viewer};
  std::vector<SentInvitation> sent = *admin.backend->listSentInvitations(admin.acme.id);
  ASSERT_EQ(sent.size(), 2U);
  for (SentInvitation& invitation : sent) {
    const bool toWeb = invitation.projectId.has_value();
    invitation.projectId = toWeb ? std::nullopt : std::optional(admin.web.id);
    invitation.role = toWeb ? MemberRole::admin : MemberRole::editor;
  }
  backend->invitations = sent;
  QCoro::waitFor(model->load());
  settleLayouts();

  MemberRow* maureen = rowOf(page, "Maureen");
  ASSERT_NE(maureen, nullptr);
  EXPECT_EQ(maureen->rolePicker(), nullptr);
  ASSERT_NE(maureen->roleBadge(), nullptr);
  EXPECT_EQ(maureen->roleBadge()->text(), "Owner");
  EXPECT_EQ(maureen->removeButton(), nullptr);
  MemberRow* olgaNg = rowOf(page, "Olga Ng");
  ASSERT_NE(olgaNg, nullptr);
  ASSERT_NE(olgaNg->rolePicker(), nullptr);
  EXPECT_EQ(olgaNg->rolePicker()->currentText(), "Admin");
  ASSERT_NE(olgaNg->removeButton(), nullptr);
  EXPECT_EQ(olgaNg->removeButton()->accessibleName(), "Remove Olga Ng");
  EXPECT_EQ(rowOf(page, "Wen"), tags);
  EXPECT_EQ(tags->avatar()->initial(), "W");
  EXPECT_EQ(tags->rolePicker()->currentText(), "Editor");
  EXPECT_EQ(tags->removeButton()->accessibleName(), "Remove Wen");
  EXPECT_EQ(QApplication::focusWidget(), tags->rolePicker());
  std::vector<QString> details;
  for (SentInvitationRow* row : page.invitationRows()) {
    details.push_back(row->detailView()->fullText() + " | " + row->roleBadge()->text());
  }
  EXPECT_THAT(details, ::testing::UnorderedElementsAre("For the whole organization, open until Jan 5, 2099. | Admin",
                                                       "For Web, open until Mar 1, 2099. | Editor"));
  look(page, "members-page-after-reload");

  MembersPage fresh(model, admin.workspace, admin.session);
  showPage(fresh);
  const auto kept = shownRows(page);
  EXPECT_EQ(kept.size(), 6U);
  EXPECT_EQ(kept, shownRows(fresh));

  QTest::mouseClick(olgaNg->removeButton(), Qt::LeftButton);
  ASSERT_NE(page.confirmation(), nullptr);
  EXPECT_EQ(page.confirmation()->text(), "Remove Olga Ng from Acme?");
  ASSERT_TRUE(page.removing().has_value());
  EXPECT_EQ(*page.removing(), olga);
  page.confirmation()->reject();

  QTest::mouseClick(tags->removeButton(), Qt::LeftButton);
  ASSERT_NE(page.confirmation(), nullptr);
  EXPECT_EQ(page.confirmation()->text(), "Remove Wen from Acme?");
  ASSERT_TRUE(page.removing().has_value());
  EXPECT_EQ(*page.removing(), viewer);
  page.confirmation()->reject();
}

// On a viewer's page every role is a badge: a kept row's badge follows a role changed between two
// reads.
TEST(MembersPage, OnAViewersPageAKeptRowsBadgeShowsTheRoleOfTheLaterRead) {
  PageOverChangingReads<MemberRole::viewer> shown;
  auto& [tasks, viewer, backend, model, page] = shown;
  MemberRow* mo = rowOf(page, "mo");
  ASSERT_NE(mo, nullptr);
  ASSERT_NE(mo->roleBadge(), nullptr);
  EXPECT_EQ(mo->roleBadge()->text(), "Editor");

  Member admin = viewer.mo;
  admin.role = MemberRole::admin;
  backend->members = {viewer.olga, Member{viewer.me, MemberRole::viewer}, admin, viewer.tags};
  QCoro::waitFor(model->load());
  settleLayouts();

  ASSERT_EQ(rowOf(page, "mo"), mo);
  ASSERT_NE(mo->roleBadge(), nullptr);
  EXPECT_EQ(mo->roleBadge()->text(), "Admin");
  MembersPage fresh(model, viewer.workspace, viewer.session);
  showPage(fresh);
  EXPECT_EQ(shownRows(page), shownRows(fresh));
}

// A member's row that holds the focus draws its ring in the card's room around it.
constexpr int rowMarkMargin = 12;

// A control that goes from under the focus leaves it with its row, which shows it: Tab goes on
// to the next row's control, Shift+Tab back to the previous row's, as from the control itself.
TEST(MembersPage, WhenAReloadTakesTheFocusedControlTabAndShiftTabGoOnFromItsRow) {
  AdminPageOverChangingReads shown;
  auto& [tasks, admin, backend, model, page] = shown;
  MemberRow* ana = rowOf(page, "ana");
  MemberRow* mo = rowOf(page, "mo");
  MemberRow* tags = rowOf(page, "<b>x</b>");
  ASSERT_TRUE(ana != nullptr && mo != nullptr && tags != nullptr);
  ana->removeButton()->setFocus(Qt::MouseFocusReason);
  tabStep(page, true);
  tabStep(page, true);
  ASSERT_EQ(QApplication::focusWidget(), mo->removeButton());

  // Someone else made mo an owner, whom an admin may not manage: the picker and "Remove" go.
  Member owner = admin.mo;
  owner.role = MemberRole::owner;
  backend->members = {admin.olga, Member{admin.me, MemberRole::admin}, owner, admin.tags};
  QCoro::waitFor(model->load());
  settleLayouts();
  ASSERT_EQ(mo->removeButton(), nullptr);
  ASSERT_EQ(QApplication::focusWidget(), mo);
  EXPECT_TRUE(showsFocusMark(*mo, rowMarkMargin));
  look(page, "members-page-focus-kept-by-a-row");
  tabStep(page, true);
  EXPECT_EQ(QApplication::focusWidget(), tags->rolePicker());

  // Then the viewer too, from under the focus: back past mo, who has no control, to the person's row.
  Member secondOwner = admin.tags;
  secondOwner.role = MemberRole::owner;
  backend->members = {admin.olga, Member{admin.me, MemberRole::admin}, owner, secondOwner};
  QCoro::waitFor(model->load());
  settleLayouts();
  ASSERT_EQ(QApplication::focusWidget(), tags);
  EXPECT_TRUE(showsFocusMark(*tags, rowMarkMargin));
  tabStep(page, false);
  EXPECT_EQ(QApplication::focusWidget(), ana->removeButton());
}

// While the model works every row's controls are off and the row holds the focus: Tab and
// Shift+Tab leave the list for the controls after and before it.
TEST(MembersPage, WhileTheModelWorksTabAndShiftTabGoOnFromTheRowThatHoldsTheFocus) {
  AdminPageWithHeldWork shown;
  auto& [setUp, admin, tasks, model, page] = shown;
  tasks.releaseAll();
  // A link panel with controls of its own stands above the list.
  QTest::keyClicks(page.inviteForm()->recipientField(), "kai@example.org");
  QTest::mouseClick(page.inviteForm()->inviteButton(), Qt::LeftButton);
  tasks.releaseAll();
  ASSERT_NE(page.newLink(), nullptr);
  settleLayouts();

  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "Tab" : "Shift+Tab");
    MemberRow* mo = rowOf(page, "mo");
    ASSERT_NE(mo, nullptr);
    rowOf(page, "ana")->removeButton()->setFocus(Qt::MouseFocusReason);
    tabStep(page, true);
    ASSERT_EQ(QApplication::focusWidget(), mo->rolePicker());
    QTest::keyClick(mo->rolePicker(), forward ? Qt::Key_Up : Qt::Key_Down);
    ASSERT_TRUE(model->isWorking());
    ASSERT_EQ(QApplication::focusWidget(), mo);
    EXPECT_TRUE(showsFocusMark(*mo, rowMarkMargin));
    tabStep(page, forward);
    QWidget* reached = QApplication::focusWidget();
    ASSERT_NE(reached, nullptr);
    if (forward) {
      EXPECT_EQ(reached, page.inviteForm()->recipientField()) << stopName(*reached);
    } else {
      EXPECT_TRUE(page.newLink()->isAncestorOf(reached)) << stopName(*reached);
    }
    tasks.releaseAll();
  }
}

TEST(MembersPage, UntilTheMembersAreThereASmallIndicatorShowsAndWhileTheModelWorksNothingCanBeStarted) {
  AdminPageWithHeldWork shown;
  auto& [setUp, admin, tasks, model, page] = shown;
  EXPECT_TRUE(page.membersBusy()->isVisible());
  EXPECT_TRUE(page.memberRows().empty());
  tasks.releaseAll();
  EXPECT_FALSE(page.membersBusy()->isVisible());
  ASSERT_EQ(page.invitationRows().size(), 2U);

  QTest::mouseClick(page.invitationRows()[0]->withdrawButton(), Qt::LeftButton);
  ASSERT_TRUE(model->isWorking());
  for (MemberRow* row : page.memberRows()) {
    if (row->rolePicker() != nullptr) {
      EXPECT_FALSE(row->rolePicker()->isEnabled());
    }
    if (row->removeButton() != nullptr) {
      EXPECT_FALSE(row->removeButton()->isEnabled());
    }
  }
  for (SentInvitationRow* row : page.invitationRows()) EXPECT_FALSE(row->withdrawButton()->isEnabled());
  QTest::keyClicks(page.inviteForm()->recipientField(), "lee");
  EXPECT_FALSE(page.inviteForm()->inviteButton()->isEnabled());
  look(page, "members-page-working");
  tasks.releaseAll();
  EXPECT_EQ(page.invitationRows().size(), 1U);
  EXPECT_TRUE(page.inviteForm()->inviteButton()->isEnabled());
}

TEST(Avatar, TheFirstGraphemeUpperCasedOrNothing) {
  EXPECT_EQ(Avatar(QStringLiteral("mo")).initial(), "M");
  EXPECT_EQ(Avatar(QStringLiteral("e\u0301mile")).initial(), QStringLiteral("E\u0301"));
  EXPECT_EQ(Avatar(QString()).initial(), "");
}


// An owner's page in the room a window on a small screen (683 × 384) leaves it: the "For" picker
// shows "The whole organization" whole, the role's description wrapping beside it, and each
// invitation that waits its whole detail line; a long project name chosen is cut in the picker
// and said whole as its tooltip, without widening the page.
TEST(MembersPage, OnASmallScreenTheInviteFormAndTheInvitationsThatWaitShowWhole) {
  InlineTasks tasks;
  Acme owner(MemberRole::owner, tasks);
  MembersPage page(owner.model, owner.workspace, owner.session);
  showPage(page, {427, 1000});
  const int least = page.minimumSizeHint().width();
  InviteForm& form = *page.inviteForm();
  FieldPicker& picker = *form.projectPicker();
  ASSERT_EQ(picker.currentText(), "The whole organization");
  ASSERT_EQ(page.invitationRows().size(), 2U);
  look(page, "members-page-owner-small-screen");
  for (SentInvitationRow* row : page.invitationRows()) {
    EXPECT_FALSE(row->detailView()->isCut()) << row->detailView()->fullText().toStdString();
    EXPECT_TRUE(row->rect().contains(row->withdrawButton()->geometry()));
  }

  const std::string longName = "PaymentsPlatformMigrationWithDeveloperToolingForTheLedgerSettlement";
  owner.memory->addProject(Project{UUID::random(), owner.acme.id, "payments", longName});
  QCoro::waitFor(owner.workspace->reload());
  picker.setCurrentIndex(picker.findText(QString::fromStdString(longName)));
  settleLayouts();
  // The picture's check of cut texts finds only the long name shortened in the picker.
  for (const std::string& found : failuresOf([&] { look(page, "members-page-owner-small-screen-long-project"); })) {
    EXPECT_THAT(found, ::testing::HasSubstr("FieldPicker \"" + longName + "\" shows only"));
  }
  EXPECT_EQ(page.minimumSizeHint().width(), least);
  const QRect text = picker.textRect();
  EXPECT_LT(text.width(), textWidth(picker.font(), picker.currentText()));
  QHelpEvent hover(QEvent::ToolTip, text.center(), picker.mapToGlobal(text.center()));
  QApplication::sendEvent(&picker, &hover);
  EXPECT_EQ(QToolTip::text().toStdString(), longName);
  QToolTip::hideText();
}
