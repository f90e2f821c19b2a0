#pragma once
// What the signed-in person reaches in the backend: the organizations the person belongs to with
// the person's own role in each, their projects, the managed repositories of each project and
// the invitations addressed to the person. Every list is a copy of what the backend last said,
// kept in line with the changes made through this model; nothing is stored on disk. One model
// exists per signed-in person.
//
// Every operation runs its backend work under `perform`, the busy frame shared by the whole
// model: it refuses nothing and keeps one flag, not a count, so of two overlapping operations
// the first to end turns `isWorking` off, and each one's failure replaces the other's notice.
// Only `load` hands its failure to its caller.

#include <QCoro/QCoroTask>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/backend.hpp"
#include "runtime/observable_model.hpp"
#include "runtime/tasks.hpp"
#include "wording/notice.hpp"

namespace qv {

class WorkspaceModel final : public ObservableModel, public std::enable_shared_from_this<WorkspaceModel> {
  Q_OBJECT

 public:
  template <typename T>
  using OperationOf = std::function<QCoro::Task<BackendResult<T>>()>;
  using Operation = OperationOf<void>;

  // Hold the model by `std::shared_ptr`; `tasks` must outlive it.
  WorkspaceModel(std::shared_ptr<Backend> backend, Tasks& tasks);

  const std::vector<Organization>& organizations() const { return organizations_; }
  // By organization id; no entry where the backend gave no role.
  const std::unordered_map<UUID, MemberRole>& roles() const { return roles_; }
  // By organization id, in the backend's order (by name).
  const std::unordered_map<UUID, std::vector<Project>>& projects() const { return projects_; }
  // By project id; a project has an entry once its repositories were read, or it was created,
  // here. Loads leave the entries as they are.
  const std::unordered_map<UUID, std::vector<ManagedRepository>>& repositories() const { return repositories_; }
  const std::vector<ReceivedInvitation>& invitations() const { return invitations_; }
  // True from the first load that completed every step on.
  bool isLoaded() const { return isLoaded_; }
  bool isWorking() const { return isWorking_; }
  const std::optional<Notice>& notice() const { return notice_; }
  const std::shared_ptr<Backend>& backend() const { return backend_; }

  // The busy frame: turns `isWorking` on and clears the notice, runs `operation`, and turns a
  // failure into the notice. Gives whether the operation failed. `operation` must stay alive
  // until the returned task ends (pass a named object: g++ 12 may destroy a temporary in an
  // awaited call twice).
  QCoro::Task<bool> perform(const Operation& operation);
  // The same for an operation with a value: the value, or none when the operation failed.
  template <typename T>
    requires(!std::same_as<T, void>)
  QCoro::Task<std::optional<T>> perform(const OperationOf<T>& operation);

  // Reads the organizations, the person's role in each and their projects one after the other,
  // and the received invitations alongside; fails with the first error. Organizations, roles and
  // projects are replaced together or not at all; a failure of the invitations after them leaves
  // them replaced and `invitations` and `isLoaded` as they were.
  QCoro::Task<BackendResult<void>> load();
  // `load` under the busy frame.
  QCoro::Task<void> reload();
  QCoro::Task<void> loadRepositories(Project project);
  // The name loses white space at both ends; the slug goes to the backend as it was typed, which
  // refuses what it does not accept. The person owns the new organization. None when it failed.
  QCoro::Task<std::optional<Organization>> createOrganization(std::string name, std::string slug);
  QCoro::Task<std::optional<Project>> createProject(std::string name, std::string slug, Organization organization);
  // Accepting reloads everything when it went through; the invitation leaves the list by that.
  QCoro::Task<void> acceptInvitation(ReceivedInvitation invitation);
  QCoro::Task<void> declineInvitation(ReceivedInvitation invitation);
  // `token` is the access token of a connected GitHub account that reaches `repository`; it goes
  // to the backend as it is.
  QCoro::Task<std::optional<ManagedRepository>> addRepository(GitHubRepository repository, Project project,
                                                              std::string token);
  QCoro::Task<void> removeRepository(ManagedRepository repository);
  // Stores the strategy, then shows the project's repositories as read back.
  QCoro::Task<void> setSyncStrategy(SyncStrategy strategy, ManagedRepository repository);

  // Lookups over the fields; they change nothing and call no service.
  bool hasNoOrganization() const { return isLoaded_ && organizations_.empty(); }
  // The first project with that id among the lists of all organizations.
  std::optional<Project> project(const UUID& id) const;
  std::optional<MemberRole> roleInOrganization(const UUID& organizationId) const;
  std::optional<Organization> organizationOfProject(const Project& project) const;

 private:
  // Turns the busy frame on; `finish` turns it off with the outcome's notice. A notice equal to
  // the one shown (same kind and text) replaces it without `changed()`.
  void begin();
  void finish(const std::optional<BackendError>& failure);

  std::shared_ptr<Backend> backend_;
  Tasks& tasks_;
  std::vector<Organization> organizations_;
  std::unordered_map<UUID, MemberRole> roles_;
  std::unordered_map<UUID, std::vector<Project>> projects_;
  std::unordered_map<UUID, std::vector<ManagedRepository>> repositories_;
  std::vector<ReceivedInvitation> invitations_;
  bool isLoaded_ = false;
  bool isWorking_ = false;
  std::optional<Notice> notice_;
};

template <typename T>
  requires(!std::same_as<T, void>)
QCoro::Task<std::optional<T>> WorkspaceModel::perform(const OperationOf<T>& operation) {
  auto self = shared_from_this();
  begin();
  auto result = co_await operation();
  finish(result ? std::nullopt : std::optional<BackendError>(result.error()));
  if (!result) co_return std::nullopt;
  co_return std::move(*result);
}

}  // namespace qv
