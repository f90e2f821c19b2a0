#include "workspace/members_model.hpp"

#include <algorithm>
#include <utility>

#include "text/unicode_text.hpp"

namespace qv {

MembersModel::MembersModel(Organization organization, std::optional<MemberRole> ownRole,
                           std::shared_ptr<Backend> backend, QUrl site, Tasks& tasks, Clock now)
    : organization_(std::move(organization)),
      ownRole_(ownRole),
      backend_(std::move(backend)),
      site_(std::move(site)),
      tasks_(tasks),
      now_(std::move(now)) {}

bool MembersModel::canManage() const { return ownRole_ && isAdminOrAbove(*ownRole_); }

std::vector<MemberRole> MembersModel::assignableRoles() const {
  if (!ownRole_) return {};
  return qv::assignableRoles(*ownRole_);
}

bool MembersModel::canChange(const Member& member) const { return canManage() && *ownRole_ >= member.role; }

QUrl MembersModel::invitationLink(const QUrl& site, std::string_view token) {
  QString path = site.path(QUrl::FullyEncoded);
  while (path.endsWith(u'/')) path.chop(1);
  // The token is one segment of the path: whatever it holds, it cannot reach another path,
  // a query or a fragment.
  const QByteArray segment = QUrl::toPercentEncoding(QString::fromUtf8(token.data(), qsizetype(token.size())));
  QUrl link = site;
  link.setPath(path + QStringLiteral("/invitations/") + QString::fromLatin1(segment), QUrl::StrictMode);
  return link;
}

QCoro::Task<bool> MembersModel::perform(Work& work) {
  auto self = shared_from_this();
  setWorking(true);
  setNotice(std::nullopt);
  const auto result = co_await work();
  if (!result) setNotice(Notice::fromError(result.error()));
  setWorking(false);
  co_return !result;
}

QCoro::Task<BackendResult<std::vector<SentInvitation>>> MembersModel::readPendingInvitations() {
  auto listing =
      tasks_.run([backend = backend_.get(), id = organization_.id] { return backend->listSentInvitations(id); });
  auto sent = co_await listing;
  if (!sent) co_return std::unexpected(sent.error());
  const Date now = now_();
  std::erase_if(*sent, [now](const SentInvitation& invitation) { return !invitation.isPendingAt(now); });
  co_return std::move(*sent);
}

QCoro::Task<BackendResult<void>> MembersModel::readMembers() {
  auto listing = tasks_.run([backend = backend_.get(), id = organization_.id] { return backend->listMembers(id); });
  auto members = co_await listing;
  if (!members) co_return std::unexpected(members.error());
  set(members_, std::move(*members));
  co_return BackendResult<void>();
}

QCoro::Task<void> MembersModel::load() {
  Work work = [this]() -> QCoro::Task<BackendResult<void>> {
    const auto read = co_await readMembers();
    if (!read) co_return read;
    if (!canManage()) {
      set(invitations_, std::vector<SentInvitation>());
      co_return BackendResult<void>();
    }
    auto pending = co_await readPendingInvitations();
    if (!pending) co_return std::unexpected(pending.error());
    set(invitations_, std::move(*pending));
    co_return BackendResult<void>();
  };
  co_await perform(work);
}

QCoro::Task<void> MembersModel::invite(std::string recipient, MemberRole role, std::optional<Project> project) {
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(recipient);
  if (trimmed.empty()) co_return;
  const bool byEmail = trimmed.find('@') != std::string_view::npos;
  std::string lowered = text::lowercased(trimmed);
  Work work = [this, to = byEmail ? InvitationRecipient::email(std::move(lowered))
                                  : InvitationRecipient::username(std::move(lowered)),
               role, project = std::move(project)]() -> QCoro::Task<BackendResult<void>> {
    auto sending = tasks_.run(
        [&, backend = backend_.get()] { return backend->sendInvitation(to, role, organization_.id, project); });
    const auto created = co_await sending;
    if (!created) co_return std::unexpected(created.error());
    set(newLink_, std::optional<QUrl>(invitationLink(site_, created->token)));
    set(newLinkEmail_, std::optional<InvitationEmail>(created->email));
    // Read again whatever the own role: the new invitation is among them.
    auto pending = co_await readPendingInvitations();
    if (!pending) co_return std::unexpected(pending.error());
    set(invitations_, std::move(*pending));
    co_return BackendResult<void>();
  };
  co_await perform(work);
}

void MembersModel::dismissNewLink() {
  set(newLink_, std::nullopt);
  set(newLinkEmail_, std::nullopt);
}

QCoro::Task<void> MembersModel::revokeInvitation(UUID invitationId) {
  Work work = [this, invitationId]() -> QCoro::Task<BackendResult<void>> {
    auto revoking =
        tasks_.run([backend = backend_.get(), invitationId] { return backend->revokeInvitation(invitationId); });
    const auto revoked = co_await revoking;
    if (!revoked) co_return revoked;
    change(invitations_, [&](auto& invitations) {
      std::erase_if(invitations, [&](const SentInvitation& invitation) { return invitation.id == invitationId; });
    });
    co_return BackendResult<void>();
  };
  co_await perform(work);
}

QCoro::Task<void> MembersModel::changeRole(Member member, MemberRole role) {
  Work work = [this, userId = member.id(), role]() -> QCoro::Task<BackendResult<void>> {
    auto changing = tasks_.run([backend = backend_.get(), role, userId, id = organization_.id] {
      return backend->changeMemberRole(role, userId, id);
    });
    const auto changed = co_await changing;
    if (!changed) co_return changed;
    const auto read = co_await readMembers();
    co_return read;
  };
  co_await perform(work);
}

QCoro::Task<void> MembersModel::removeMember(Member member) {
  Work work = [this, userId = member.id()]() -> QCoro::Task<BackendResult<void>> {
    auto removing = tasks_.run(
        [backend = backend_.get(), userId, id = organization_.id] { return backend->removeMember(userId, id); });
    const auto removed = co_await removing;
    if (!removed) co_return removed;
    change(members_, [&](auto& members) {
      std::erase_if(members, [&](const Member& held) { return held.id() == userId; });
    });
    co_return BackendResult<void>();
  };
  co_await perform(work);
}

}  // namespace qv
