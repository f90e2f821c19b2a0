#pragma once
// The members page of one organization: its members with their roles and the invitations it
// sent that still wait. An admin or owner invites by e-mail address or username (to the
// organization or one of its projects), copies the link of the invitation just made, revokes
// invitations, changes roles and removes members. The model checks no role itself: the backend
// refuses what the person may not do, and the refusal shows as the notice.

#include <QUrl>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.hpp"
#include "runtime/observable_model.hpp"
#include "runtime/tasks.hpp"
#include "wording/notice.hpp"

namespace qv {

class MembersModel final : public ObservableModel, public std::enable_shared_from_this<MembersModel> {
  Q_OBJECT

 public:
  using Clock = std::function<Date()>;

  // Hold the model by `std::shared_ptr`; `tasks` must outlive it. `site` is the address
  // invitation links are made from; `now` tells which sent invitations still wait.
  MembersModel(Organization organization, std::optional<MemberRole> ownRole, std::shared_ptr<Backend> backend,
               QUrl site, Tasks& tasks, Clock now = [] { return std::chrono::system_clock::now(); });

  const Organization& organization() const { return organization_; }
  std::optional<MemberRole> ownRole() const { return ownRole_; }
  const QUrl& site() const { return site_; }
  // In the backend's order: by role from owner down, then by username.
  const std::vector<Member>& members() const { return members_; }
  // Pending only, newest first as the backend gives them.
  const std::vector<SentInvitation>& invitations() const { return invitations_; }
  // The link of the invitation made last, and how its e-mail went, until dismissed or replaced.
  const std::optional<QUrl>& newLink() const { return newLink_; }
  std::optional<InvitationEmail> newLinkEmail() const { return newLinkEmail_; }
  bool isWorking() const { return isWorking_; }
  const std::optional<Notice>& notice() const { return notice_; }

  bool canManage() const;
  std::vector<MemberRole> assignableRoles() const;
  bool canChange(const Member& member) const;

  // The link an invitation's token opens: the site's path, one "/", "invitations/" and the
  // token, with no "/" at the end.
  static QUrl invitationLink(const QUrl& site, std::string_view token);

  // Reads the members and, for an admin or owner, the pending invitations.
  QCoro::Task<void> load();
  // A recipient holding "@" is an e-mail address, any other a username; both are sent trimmed
  // and in lower case. A blank recipient does nothing at all.
  QCoro::Task<void> invite(std::string recipient, MemberRole role, std::optional<Project> project);
  void dismissNewLink();
  QCoro::Task<void> revokeInvitation(UUID invitationId);
  QCoro::Task<void> changeRole(Member member, MemberRole role);
  QCoro::Task<void> removeMember(Member member);

 private:
  using Work = std::function<QCoro::Task<BackendResult<void>>()>;

  // One busy flag, no refusal: overlapping operations each set it at their start and clear it at
  // their end. Clears the notice, runs `work` and turns its failure into the notice; what `work`
  // stored before it failed stays. Gives whether it failed. `work` is a named object the caller
  // keeps until the task ends: g++ 12 may destroy a temporary in an awaited call twice.
  QCoro::Task<bool> perform(Work& work);
  // The sent invitations of the organization, pending at the clock's now.
  QCoro::Task<BackendResult<std::vector<SentInvitation>>> readPendingInvitations();
  // Replaces the members with the backend's list.
  QCoro::Task<BackendResult<void>> readMembers();

  void setNotice(std::optional<Notice> notice) { set(notice_, std::move(notice)); }
  void setWorking(bool working) { set(isWorking_, working); }

  const Organization organization_;
  const std::optional<MemberRole> ownRole_;
  std::shared_ptr<Backend> backend_;
  const QUrl site_;
  Tasks& tasks_;
  Clock now_;
  std::vector<Member> members_;
  std::vector<SentInvitation> invitations_;
  std::optional<QUrl> newLink_;
  std::optional<InvitationEmail> newLinkEmail_;
  bool isWorking_ = false;
  std::optional<Notice> notice_;
};

}  // namespace qv
