#include "workspace/workspace_model.hpp"

#include <algorithm>
#include <utility>

#include "text/unicode_text.hpp"

namespace qv {

namespace {

// The list with `added` appended and all sorted by name as Unicode text, case-sensitive; the
// sort is stable, so the new record comes after every record of the same name.
template <typename Record>
std::vector<Record> withAddedSortedByName(std::vector<Record> list, Record added) {
  list.push_back(std::move(added));
  std::stable_sort(list.begin(), list.end(),
                   [](const Record& a, const Record& b) { return text::canonicalOrder(a.name, b.name) < 0; });
  return list;
}

std::string trimmedName(std::string_view name) { return std::string(text::trimWhitespaceAndNewlines(name)); }

}  // namespace

WorkspaceModel::WorkspaceModel(std::shared_ptr<Backend> backend, Tasks& tasks)
    : backend_(std::move(backend)), tasks_(tasks) {}

void WorkspaceModel::begin() {
  set(isWorking_, true);
  replace(notice_, std::nullopt);
}

void WorkspaceModel::finish(const std::optional<BackendError>& failure) {
  if (failure) replace(notice_, Notice::fromError(*failure));
  set(isWorking_, false);
}

QCoro::Task<bool> WorkspaceModel::perform(const Operation& operation) {
  auto self = shared_from_this();
  begin();
  const auto result = co_await operation();
  finish(result ? std::nullopt : std::optional<BackendError>(result.error()));
  co_return !result;
}

QCoro::Task<BackendResult<void>> WorkspaceModel::load() {
  auto self = shared_from_this();
  Backend* backend = backend_.get();
  // Runs alongside the reads below and is awaited on every path, also after a failure: a
  // backend call cannot be stopped midway.
  auto invitationsRead = tasks_.run([backend] { return backend->listReceivedInvitations(); });

  auto listingOrganizations = tasks_.run([backend] { return backend->listOrganizations(); });
  const auto organizations = co_await listingOrganizations;
  if (!organizations) {
    [[maybe_unused]] const auto dropped = co_await invitationsRead;
    co_return std::unexpected(organizations.error());
  }
  // One read at a time, organization after organization.
  std::unordered_map<UUID, MemberRole> roles;
  std::unordered_map<UUID, std::vector<Project>> projects;
  for (const Organization& organization : *organizations) {
    auto fetchingRole = tasks_.run([&] { return backend->fetchMyRole(organization.id); });
    const auto role = co_await fetchingRole;
    if (!role) {
      [[maybe_unused]] const auto dropped = co_await invitationsRead;
      co_return std::unexpected(role.error());
    }
    if (*role) roles[organization.id] = **role;
    auto listingProjects = tasks_.run([&] { return backend->listProjects(organization.id); });
    const auto list = co_await listingProjects;
    if (!list) {
      [[maybe_unused]] const auto dropped = co_await invitationsRead;
      co_return std::unexpected(list.error());
    }
    projects[organization.id] = *list;
  }
  set(organizations_, *organizations);
  set(roles_, std::move(roles));
  set(projects_, std::move(projects));

  const auto invitations = co_await invitationsRead;
  if (!invitations) co_return std::unexpected(invitations.error());
  set(invitations_, *invitations);
  set(isLoaded_, true);
  co_return BackendResult<void>();
}

QCoro::Task<void> WorkspaceModel::reload() {
  const Operation work = [this] { return load(); };
  co_await perform(work);
}

QCoro::Task<void> WorkspaceModel::loadRepositories(Project project) {
  const Operation work = [this, &project]() -> QCoro::Task<BackendResult<void>> {
    auto listing = tasks_.run([&, backend = backend_.get()] { return backend->listRepositories(project.id); });
    const auto list = co_await listing;
    if (!list) co_return std::unexpected(list.error());
    change(repositories_, [&](auto& repositories) { repositories[project.id] = *list; });
    co_return BackendResult<void>();
  };
  co_await perform(work);
}

QCoro::Task<std::optional<Organization>> WorkspaceModel::createOrganization(std::string name, std::string slug) {
  const OperationOf<Organization> work = [this, &name, &slug]() -> QCoro::Task<BackendResult<Organization>> {
    const std::string trimmed = trimmedName(name);
    auto creating = tasks_.run([&, backend = backend_.get()] { return backend->createOrganization(slug, trimmed); });
    auto created = co_await creating;
    if (!created) co_return created;
    set(organizations_, withAddedSortedByName(organizations_, *created));
    change(roles_, [&](auto& roles) { roles[created->id] = MemberRole::owner; });
    change(projects_, [&](auto& projects) { projects[created->id] = {}; });
    co_return created;
  };
  co_return co_await perform(work);
}

QCoro::Task<std::optional<Project>> WorkspaceModel::createProject(std::string name, std::string slug,
                                                                  Organization organization) {
  const OperationOf<Project> work = [this, &name, &slug, &organization]() -> QCoro::Task<BackendResult<Project>> {
    const std::string trimmed = trimmedName(name);
    auto creating =
        tasks_.run([&, backend = backend_.get()] { return backend->createProject(slug, trimmed, organization.id); });
    auto created = co_await creating;
    if (!created) co_return created;
    // Read afresh after the call: another operation may have replaced the lists meanwhile.
    const auto held = projects_.find(organization.id);
    auto sorted = withAddedSortedByName(held == projects_.end() ? std::vector<Project>() : held->second, *created);
    change(projects_, [&](auto& projects) { projects[organization.id] = std::move(sorted); });
    change(repositories_, [&](auto& repositories) { repositories[created->id] = {}; });
    co_return created;
  };
  co_return co_await perform(work);
}

QCoro::Task<void> WorkspaceModel::acceptInvitation(ReceivedInvitation invitation) {
  auto self = shared_from_this();
  const Operation accept = [this, &invitation]() -> QCoro::Task<BackendResult<void>> {
    auto accepting = tasks_.run([&, backend = backend_.get()] { return backend->acceptInvitation(invitation.id); });
    co_return co_await accepting;
  };
  if (co_await perform(accept)) co_return;
  const Operation reread = [this] { return load(); };
  co_await perform(reread);
}

QCoro::Task<void> WorkspaceModel::declineInvitation(ReceivedInvitation invitation) {
  const Operation work = [this, &invitation]() -> QCoro::Task<BackendResult<void>> {
    auto declining = tasks_.run([&, backend = backend_.get()] { return backend->declineInvitation(invitation.id); });
    const auto declined = co_await declining;
    if (!declined) co_return declined;
    change(invitations_, [&](auto& invitations) {
      std::erase_if(invitations, [&](const ReceivedInvitation& held) { return held.id == invitation.id; });
    });
    co_return declined;
  };
  co_await perform(work);
}

QCoro::Task<std::optional<ManagedRepository>> WorkspaceModel::addRepository(GitHubRepository repository,
                                                                            Project project, std::string token) {
  const OperationOf<ManagedRepository> work = [this, &repository, &project,
                                               &token]() -> QCoro::Task<BackendResult<ManagedRepository>> {
    auto adding = tasks_.run(
        [&, backend = backend_.get()] { return backend->registerRepository(repository, project.id, token); });
    auto added = co_await adding;
    if (!added) co_return added;
    const auto held = repositories_.find(project.id);
    auto sorted = withAddedSortedByName(
        held == repositories_.end() ? std::vector<ManagedRepository>() : held->second, *added);
    change(repositories_, [&](auto& repositories) { repositories[project.id] = std::move(sorted); });
    co_return added;
  };
  co_return co_await perform(work);
}

QCoro::Task<void> WorkspaceModel::removeRepository(ManagedRepository repository) {
  const Operation work = [this, &repository]() -> QCoro::Task<BackendResult<void>> {
    auto removing = tasks_.run([&, backend = backend_.get()] { return backend->removeRepository(repository.id); });
    const auto removed = co_await removing;
    if (!removed) co_return removed;
    if (repositories_.contains(repository.projectId)) {
      change(repositories_, [&](auto& repositories) {
        std::erase_if(repositories[repository.projectId],
                      [&](const ManagedRepository& held) { return held.id == repository.id; });
      });
    }
    co_return removed;
  };
  co_await perform(work);
}

QCoro::Task<void> WorkspaceModel::setSyncStrategy(SyncStrategy strategy, ManagedRepository repository) {
  const Operation work = [this, strategy, &repository]() -> QCoro::Task<BackendResult<void>> {
    Backend* backend = backend_.get();
    auto storing = tasks_.run([&] { return backend->setSyncStrategy(strategy, repository.id); });
    const auto stored = co_await storing;
    if (!stored) co_return stored;
    // The list read back is what shows, not a local patch of the one repository.
    auto listing = tasks_.run([&] { return backend->listRepositories(repository.projectId); });
    const auto list = co_await listing;
    if (!list) co_return std::unexpected(list.error());
    change(repositories_, [&](auto& repositories) { repositories[repository.projectId] = *list; });
    co_return BackendResult<void>();
  };
  co_await perform(work);
}

std::optional<Project> WorkspaceModel::project(const UUID& id) const {
  for (const auto& [organization, list] : projects_) {
    for (const Project& project : list) {
      if (project.id == id) return project;
    }
  }
  return std::nullopt;
}

std::optional<MemberRole> WorkspaceModel::roleInOrganization(const UUID& organizationId) const {
  const auto role = roles_.find(organizationId);
  if (role == roles_.end()) return std::nullopt;
  return role->second;
}

std::optional<Organization> WorkspaceModel::organizationOfProject(const Project& project) const {
  const auto found = std::find_if(organizations_.begin(), organizations_.end(), [&](const Organization& organization) {
    return organization.id == project.organizationId;
  });
  if (found == organizations_.end()) return std::nullopt;
  return *found;
}

}  // namespace qv
