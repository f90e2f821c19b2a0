#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/recording_backend.hpp"
#include "backend/backend_date.hpp"
#include "runtime/tasks.hpp"
#include "workspace/members_model.hpp"

using namespace qv;
using qv::testing::RecordingBackend;
using namespace std::chrono_literals;

namespace {

const Date now = *parseBackendDate("2026-06-01T12:00:00Z");
const std::string token(64, '0');  // the in-memory backend's one token

Member member(std::string username, MemberRole role) { return {Profile{UUID::random(), std::move(username)}, role}; }

SentInvitation sent(const UUID& organization, std::string email, Date expiresAt) {
  return {UUID::random(), organization, std::nullopt, std::move(email), std::nullopt, MemberRole::editor, expiresAt};
}

std::string roleText(MemberRole role) { return std::to_string(static_cast<int>(role)); }

// An organization of three members and five sent invitations, of which the first two still wait.
template <typename Executor = InlineTasks>
struct Page {
  Organization acme{UUID::random(), "acme", "Acme"};
  Project web{UUID::random(), acme.id, "web", "Web"};
  std::vector<Member> people{member("ana", MemberRole::owner), member("bo", MemberRole::admin),
                             member("cy", MemberRole::viewer)};
  std::vector<SentInvitation> invitations{
      sent(acme.id, "new@example.org", now + 48h),
      sent(acme.id, "old@example.org", now + 1s),
      sent(acme.id, "expired@example.org", now),
      sent(acme.id, "accepted@example.org", now + 48h),
      sent(acme.id, "revoked@example.org", now + 48h),
  };
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>(InMemoryBackend::signedIn("bo"));
  Executor tasks;
  std::shared_ptr<MembersModel> model;

  explicit Page(std::optional<MemberRole> ownRole = MemberRole::admin,
                QUrl site = QUrl(QStringLiteral("https://q.test/base/"))) {
    invitations[3].acceptedAt = now - 1h;
    invitations[4].revokedAt = now - 1h;
    backend->inner->addOrganization(acme, people);
    backend->inner->addProject(web);
    for (const auto& invitation : invitations) backend->inner->addSentInvitation(invitation);
    backend->inner->setInvitationEmail(InvitationEmail::notConfigured);
    model = std::make_shared<MembersModel>(acme, ownRole, backend, std::move(site), tasks, [] { return now; });
  }
  std::vector<SentInvitation> pending() const { return {invitations[0], invitations[1]}; }
  std::string noticeText() const { return model->notice() ? model->notice()->text : "(none)"; }
};

}  // namespace

TEST(MembersModel, LoadReadsPendingInvitationsOnlyForAnAdminOrOwner) {
  for (const auto role : {MemberRole::admin, MemberRole::owner}) {
    Page page(role);
    QCoro::waitFor(page.model->load());
    EXPECT_EQ(page.model->members(), page.people);
    EXPECT_EQ(page.model->invitations(), page.pending()) << "accepted, revoked and expired are left out";
    EXPECT_EQ(page.backend->calls(), (std::vector<std::string>{"listMembers " + page.acme.id.text(),
                                                                "listSentInvitations " + page.acme.id.text()}));
    EXPECT_FALSE(page.model->isWorking());
    EXPECT_FALSE(page.model->notice());
  }
  for (const auto role : {std::optional(MemberRole::viewer), std::optional(MemberRole::editor),
                          std::optional<MemberRole>()}) {
    Page page(role);
    QCoro::waitFor(page.model->load());
    EXPECT_EQ(page.model->members(), page.people);
    EXPECT_TRUE(page.model->invitations().empty());
    EXPECT_EQ(page.backend->calls(), std::vector<std::string>{"listMembers " + page.acme.id.text()});
  }
}

TEST(MembersModel, LoadStopsWhereItFailsAndKeepsWhatItRead) {
  Page page;
  QCoro::waitFor(page.model->load());
  page.backend->inner->addOrganization(page.acme, {page.people[0]});
  page.backend->fail("listSentInvitations", BackendError::of(BackendError::Case::offline));
  QCoro::waitFor(page.model->load());

  EXPECT_EQ(page.model->members(), std::vector<Member>{page.people[0]});
  EXPECT_EQ(page.model->invitations(), page.pending()) << "the invitations keep their previous value";
  EXPECT_EQ(page.noticeText(), "There is no connection. Check the network and try again.");
  EXPECT_FALSE(page.model->isWorking());

  page.backend->fail(std::nullopt);
  QCoro::waitFor(page.model->load());
  EXPECT_FALSE(page.model->notice()) << "the next operation clears the notice";
}

TEST(MembersModel, InviteSendsTheTrimmedLowerCasedRecipientAndKeepsTheLink) {
  struct Case {
    std::string typed;
    bool toProject;
    std::string recipient;
  };
  const std::vector<Case> cases{
      {" Bo\t", true, "username:bo"},
      {"\u2003Ana@Example.ORG\u2028", false, "email:ana@example.org"},
      {"\n@Bo Smith\r\n", false, "email:@bo smith"},
  };
  for (const auto& [typed, toProject, recipient] : cases) {
    Page page;
    QCoro::waitFor(page.model->invite(typed, MemberRole::editor, toProject ? std::optional(page.web) : std::nullopt));

    EXPECT_EQ(page.backend->calls("sendInvitation"),
              std::vector<std::string>{recipient + "|" + roleText(MemberRole::editor) + "|" + page.acme.id.text() + "|" +
                                       (toProject ? page.web.id.text() : "none")})
        << typed;
    EXPECT_EQ(page.model->newLink(), QUrl(QString::fromStdString("https://q.test/base/invitations/" + token)));
    EXPECT_EQ(page.model->newLinkEmail(), InvitationEmail::notConfigured);
    ASSERT_EQ(page.model->invitations().size(), 3u) << "the invitations are read again, with the new one";
    EXPECT_EQ(page.model->invitations()[0], page.invitations[0]);
    EXPECT_FALSE(page.model->isWorking());
    EXPECT_FALSE(page.model->notice());
  }
}

TEST(MembersModel, InviteRereadsInvitationsWhateverTheOwnRole) {
  Page page(MemberRole::viewer);
  QCoro::waitFor(page.model->invite("cy", MemberRole::viewer, std::nullopt));
  EXPECT_EQ(page.backend->calls("listSentInvitations"), std::vector<std::string>{page.acme.id.text()});
  EXPECT_EQ(page.model->invitations().size(), 3u);
}

TEST(MembersModel, ABlankRecipientDoesNothingAtAll) {
  Page page;
  QCoro::waitFor(page.model->invite("bo", MemberRole::viewer, std::nullopt));
  page.backend->fail("revokeInvitation", BackendError::notAllowed());
  QCoro::waitFor(page.model->revokeInvitation(page.invitations[0].id));
  const auto noticeBefore = page.model->notice();
  const auto linkBefore = page.model->newLink();
  page.backend->clearCalls();

  QCoro::waitFor(page.model->invite(" \t\n\u3000\u2029", MemberRole::viewer, std::nullopt));
  EXPECT_TRUE(page.backend->calls().empty());
  ASSERT_TRUE(noticeBefore);
  EXPECT_EQ(page.model->notice()->id, noticeBefore->id) << "the notice is the same one, not set again";
  EXPECT_EQ(page.model->newLink(), linkBefore);
  EXPECT_FALSE(page.model->isWorking());
}

TEST(MembersModel, AFailedRereadKeepsTheNewLinkAndAFailedSendKeepsTheEarlierOne) {
  Page page;
  page.backend->fail("listSentInvitations");
  QCoro::waitFor(page.model->invite("bo", MemberRole::admin, std::nullopt));
  const QUrl link(QString::fromStdString("https://q.test/base/invitations/" + token));
  EXPECT_EQ(page.model->newLink(), link);
  EXPECT_EQ(page.model->newLinkEmail(), InvitationEmail::notConfigured);
  EXPECT_EQ(page.noticeText(), "Something went wrong on our side. Try again.");
  EXPECT_FALSE(page.model->isWorking());

  page.backend->fail("sendInvitation", BackendError::alreadyTaken());
  page.backend->inner->setInvitationEmail(InvitationEmail::sent);
  QCoro::waitFor(page.model->invite("cy@example.org", MemberRole::viewer, std::nullopt));
  EXPECT_EQ(page.model->newLink(), link);
  EXPECT_EQ(page.model->newLinkEmail(), InvitationEmail::notConfigured);
  EXPECT_EQ(page.noticeText(), "This is taken already. Choose another.");

  page.model->dismissNewLink();
  EXPECT_FALSE(page.model->newLink());
  EXPECT_FALSE(page.model->newLinkEmail());
}

TEST(MembersModel, InvitationLinksJoinTheSitePathWithOneSlash) {
  struct Case {
    const char* site;
    std::string token;
    const char* link;
  };
  const std::vector<Case> cases{
      {"https://q.test/base/", "abc", "https://q.test/base/invitations/abc"},
      {"https://q.test/base", "abc", "https://q.test/base/invitations/abc"},
      {"https://q.test", "abc", "https://q.test/invitations/abc"},
      {"https://q.test/", "abc", "https://q.test/invitations/abc"},
      {"http://127.0.0.1:8080/a%20b/", "abc", "http://127.0.0.1:8080/a%20b/invitations/abc"},
      // The token stays one segment of the path.
      {"https://q.test/base", "../x?y#z", "https://q.test/base/invitations/..%2Fx%3Fy%23z"},
  };
  for (const auto& [site, token, link] : cases) {
    const QUrl made = MembersModel::invitationLink(QUrl(QString::fromUtf8(site)), token);
    EXPECT_EQ(made.toString(QUrl::FullyEncoded).toStdString(), link) << site;
    EXPECT_TRUE(made.isValid()) << site;
  }
}

TEST(MembersModel, RolesDecideWhatThePageOffers) {
  using enum MemberRole;
  struct Case {
    std::optional<MemberRole> own;
    bool manage;
    std::vector<MemberRole> assignable;
    std::vector<MemberRole> changeable;
  };
  const std::vector<Case> cases{
      {std::nullopt, false, {}, {}},
      {viewer, false, {}, {}},
      {editor, false, {}, {}},
      {admin, true, {viewer, editor, admin}, {viewer, editor, admin}},
      {owner, true, {viewer, editor, admin, owner}, {viewer, editor, admin, owner}},
  };
  for (const auto& [own, manage, assignable, changeable] : cases) {
    const Page page(own);
    EXPECT_EQ(page.model->canManage(), manage);
    EXPECT_EQ(page.model->assignableRoles(), assignable);
    for (const auto role : {viewer, editor, admin, owner}) {
      const bool expected = std::find(changeable.begin(), changeable.end(), role) != changeable.end();
      EXPECT_EQ(page.model->canChange(member("dee", role)), expected) << static_cast<int>(role);
    }
  }
}

TEST(MembersModel, RevokeAndRemoveActLocallyAndChangeRoleReadsTheMembersAgain) {
  Page page(MemberRole::owner);
  QCoro::waitFor(page.model->load());
  page.backend->clearCalls();

  QCoro::waitFor(page.model->revokeInvitation(page.invitations[0].id));
  EXPECT_EQ(page.model->invitations(), std::vector<SentInvitation>{page.invitations[1]});
  QCoro::waitFor(page.model->removeMember(page.people[1]));
  EXPECT_EQ(page.model->members(), (std::vector<Member>{page.people[0], page.people[2]}));
  EXPECT_EQ(page.backend->calls(),
            (std::vector<std::string>{"revokeInvitation " + page.invitations[0].id.text(),
                                      "removeMember " + page.people[1].id().text() + "|" + page.acme.id.text()}));

  // The backend's order, whatever the model held before.
  page.backend->inner->addOrganization(page.acme, {page.people[2], page.people[0]});
  page.backend->clearCalls();
  QCoro::waitFor(page.model->changeRole(page.people[2], MemberRole::editor));
  EXPECT_EQ(page.backend->calls(), (std::vector<std::string>{"changeMemberRole " + roleText(MemberRole::editor) + "|" +
                                                                 page.people[2].id().text() + "|" + page.acme.id.text(),
                                                             "listMembers " + page.acme.id.text()}));
  auto cy = page.people[2];
  cy.role = MemberRole::editor;
  EXPECT_EQ(page.model->members(), (std::vector<Member>{cy, page.people[0]}));
  EXPECT_FALSE(page.model->notice());
}

TEST(MembersModel, ARefusedChangeLeavesTheListsAndShowsTheRefusal) {
  Page page;
  QCoro::waitFor(page.model->load());
  page.backend->fail("removeMember", BackendError::notAllowed());
  QCoro::waitFor(page.model->removeMember(page.people[0]));
  EXPECT_EQ(page.model->members(), page.people);
  EXPECT_EQ(page.noticeText(), "Your role does not allow this.");

  page.backend->fail("changeMemberRole", BackendError::notAllowed());
  page.backend->clearCalls();
  QCoro::waitFor(page.model->changeRole(page.people[0], MemberRole::viewer));
  EXPECT_TRUE(page.backend->calls("listMembers").empty()) << "a failure stops the operation there";
  EXPECT_EQ(page.model->members(), page.people);
  EXPECT_FALSE(page.model->isWorking());
}

TEST(MembersModel, OverlappingOperationsShareOneFlagAndEachWritesItsResult) {
  Page<HeldTasks> page;
  auto loading = page.model->load();
  auto revoking = page.model->revokeInvitation(page.invitations[1].id);
  EXPECT_TRUE(page.model->isWorking());
  ASSERT_EQ(page.tasks.started(), 2u);

  ASSERT_TRUE(page.tasks.release(1));
  EXPECT_FALSE(page.model->isWorking()) << "the first to end clears the one flag";
  ASSERT_TRUE(page.tasks.release(0));  // the members
  EXPECT_EQ(page.model->members(), page.people);
  page.tasks.releaseAll();  // the invitations, read after the revocation
  EXPECT_EQ(page.model->invitations(), std::vector<SentInvitation>{page.invitations[0]});
  EXPECT_FALSE(page.model->isWorking());
}
