#include "shell/app_model.hpp"

#include <algorithm>
#include <chrono>

#include "ci/ci_sync_service.hpp"
#include "context/context_read_service.hpp"
#include "platform/process_runner.hpp"
#include "repository/live_repository_sync_service.hpp"
#include "writes/statusline_reach.hpp"

namespace qv {

namespace {

// The cached model while `fresh` says it may serve; otherwise the one `build` makes, in its place.
template <typename Key, typename Model, typename Fresh, typename Build>
std::shared_ptr<Model> lookUp(std::unordered_map<Key, std::shared_ptr<Model>>& cache, const Key& key, Fresh fresh,
                              Build build) {
  if (const auto found = cache.find(key); found != cache.end() && fresh(*found->second)) return found->second;
  std::shared_ptr<Model> model = build();
  cache.insert_or_assign(key, model);
  return model;
}

constexpr auto always = [](const auto&) { return true; };

AgentCatalog agentCatalog() { return AgentCatalog{AgentCatalog::shared()}; }

McpCatalog mcpCatalog() {
  McpCatalog catalog;
  catalog.servers = McpCatalog::shared();
  return catalog;
}

RepositorySettingsSync::Catalogs repositoryCatalogs() {
  return {SettingsCatalog::shared(), SkillCatalog::shared(), agentCatalog(),           HookCatalog::shared(),
          RuleCatalog::shared(),     mcpCatalog(),           PluginCatalog::shared()};
}

// The models `make` gives for each repository the workspace lists under the project, in that
// order; none once the application model is gone or while the project has no entry.
template <typename Model, typename Make>
std::optional<std::vector<std::shared_ptr<Model>>> projectModels(const std::weak_ptr<AppModel>& weak,
                                                                 const Project& project, Make make) {
  const auto app = weak.lock();
  if (!app) return std::nullopt;
  const auto& byProject = app->workspace()->repositories();
  const auto found = byProject.find(project.id);
  if (found == byProject.end()) return std::nullopt;
  std::vector<std::shared_ptr<Model>> models;
  models.reserve(found->second.size());
  for (const auto& repository : found->second) models.push_back(make(*app, repository));
  return models;
}

const ManagedRepository* findRepository(const WorkspaceModel& workspace, const UUID& id) {
  for (const auto& [project, list] : workspace.repositories()) {
    const auto found = std::ranges::find(list, id, &ManagedRepository::id);
    if (found != list.end()) return &*found;
  }
  return nullptr;
}

using ReachedFiles = std::optional<std::vector<ReachedFile>>;

template <typename Files>
ReachedFiles reachedOrNone(BackendResult<Files> files) {
  if (!files) return std::nullopt;
  if constexpr (std::is_same_v<Files, ReachedFile>) {
    return std::vector<ReachedFile>{std::move(*files)};
  } else {
    return std::move(*files);
  }
}

// The reach of a settings editor: an empty list for the person's own layers, for a target the
// workspace does not know and once the application model is gone; none when the backend
// fails (the editor then keeps what it had).
QCoro::Task<ReachedFiles> reachFiles(std::weak_ptr<AppModel> weak, LayerTarget target) {
  const auto app = weak.lock();
  if (!app) co_return std::vector<ReachedFile>{};
  const StatuslineReach reach{app->backend()};
  const StatuslineReach* reaching = &reach;
  const WorkspaceModel& workspace = *app->workspace();
  switch (target.scope) {
    case SettingsScope::user: break;
    case SettingsScope::organization: {
      const auto& organizations = workspace.organizations();
      const auto found = std::ranges::find(organizations, target.id, &Organization::id);
      if (found == organizations.end()) break;
      const Organization organization = *found;
      const Organization* asked = &organization;
      auto files = co_await app->tasks().run([reaching, asked] { return reaching->files(*asked); });
      co_return reachedOrNone(std::move(files));
    }
    case SettingsScope::project: {
      const std::optional<Project> project = workspace.project(target.id);
      if (!project) break;
      const Project* asked = &*project;
      auto files = co_await app->tasks().run([reaching, asked] { return reaching->files(*asked); });
      co_return reachedOrNone(std::move(files));
    }
    case SettingsScope::repository: {
      const ManagedRepository* found = findRepository(workspace, target.id);
      if (!found) break;
      const ManagedRepository repository = *found;
      const std::optional<Project> project = workspace.project(repository.projectId);
      if (!project) break;
      const ManagedRepository* asked = &repository;
      const Project* holder = &*project;
      auto file = co_await app->tasks().run([reaching, asked, holder] { return reaching->files(*asked, *holder); });
      co_return reachedOrNone(std::move(file));
    }
  }
  co_return std::vector<ReachedFile>{};
}

}  // namespace

AppModel::AppModel(std::shared_ptr<Backend> backend, GitHubClient gitHub, SecretStore& secrets, std::string clientID,
                   std::string appName, DeviceStore device, SettingsFileStore files, QUrl site,
                   std::filesystem::path settingsFile, GitCheckouts git, ThisDevice thisDevice, Clock now, Tasks& tasks)
    : tasks_(tasks),
      site_(std::move(site)),
      settingsFile_(std::move(settingsFile)),
      backend_(std::move(backend)),
      gitHub_(std::move(gitHub)),
      device_(std::move(device)),
      files_(std::move(files)),
      git_(std::move(git)),
      thisDevice_(std::move(thisDevice)),
      now_(std::move(now)) {
  session_ = std::make_shared<SessionModel>(backend_, tasks_);
  workspace_ = std::make_shared<WorkspaceModel>(backend_, tasks_);
  gitHubAccounts_ = std::make_shared<GitHubAccountsModel>(gitHub_, secrets, std::move(clientID), std::move(appName),
                                                          now_, *wait_, tasks_);
}

// ---- Read from the session and the workspace ----

std::optional<Account> AppModel::account() const {
  if (const auto* ready = std::get_if<SessionModel::Ready>(&session_->stage())) return ready->account;
  return std::nullopt;
}

std::vector<AppModel::RepositoryInProject> AppModel::allRepositories() const {
  std::vector<RepositoryInProject> all;
  const auto& projects = workspace_->projects();
  const auto& repositories = workspace_->repositories();
  for (const Organization& organization : workspace_->organizations()) {
    const auto projectList = projects.find(organization.id);
    if (projectList == projects.end()) continue;
    for (const Project& project : projectList->second) {
      const auto repositoryList = repositories.find(project.id);
      if (repositoryList == repositories.end()) continue;
      for (const ManagedRepository& repository : repositoryList->second) all.emplace_back(repository, project);
    }
  }
  return all;
}

std::optional<MemberRole> AppModel::role(const LayerTarget& target) const {
  const WorkspaceModel& workspace = *workspace_;
  switch (target.scope) {
    case SettingsScope::user: return MemberRole::owner;
    case SettingsScope::organization: return workspace.roleInOrganization(target.id);
    case SettingsScope::project: {
      const auto project = workspace.project(target.id);
      if (!project) return std::nullopt;
      return workspace.roleInOrganization(project->organizationId);
    }
    case SettingsScope::repository: {
      const ManagedRepository* repository = findRepository(workspace, target.id);
      if (!repository) return std::nullopt;
      // The project of the list that holds it, which may be one the workspace does not list.
      const auto project = workspace.project(repository->projectId);
      if (!project) return std::nullopt;
      return workspace.roleInOrganization(project->organizationId);
    }
  }
  return std::nullopt;
}

// ---- Page models ----

std::shared_ptr<UserSettingsModel> AppModel::userSettingsModel(const UUID& person) {
  return lookUp(userSettings_, person, always, [&] {
    // The sync dates its backups and receipts by the system clock.
    UserSettingsSync sync{backend_,
                          files_,
                          device_,
                          SettingsCatalog::shared(),
                          settingsFile_,
                          thisDevice_,
                          [] { return std::chrono::time_point_cast<SystemTime::duration>(std::chrono::system_clock::now()); }};
    return UserSettingsModel::create(LayerTarget::user(person), backend_, std::move(sync), tasks_);
  });
}

std::shared_ptr<LayerEditorModel> AppModel::layerEditorModel(const LayerTarget& target) {
  return lookUp(editors_, target, always, [&] {
    return std::make_shared<LayerEditorModel>(target, SettingsKind::settings, backend_, tasks_,
                                              SettingsCatalog::shared(), reachedFiles(target));
  });
}

std::shared_ptr<StatuslineBuilderModel> AppModel::statuslineBuilderModel(const LayerTarget& target) {
  return lookUp(statuslines_, target, always, [&] {
    auto editor = std::make_shared<LayerEditorModel>(target, SettingsKind::statusline, backend_, tasks_,
                                                     SettingsCatalog::shared());
    return std::make_shared<StatuslineBuilderModel>(std::move(editor), Statusline::Target::repository,
                                                    StatuslinePreview(std::make_shared<ProcessRunner>()), tasks_);
  });
}

std::shared_ptr<SkillsModel> AppModel::skillsModel(const LayerTarget& target, std::vector<LayerTarget> lower) {
  return lookUp(skills_, target, always, [&] {
    return std::make_shared<SkillsModel>(target, std::move(lower), backend_, tasks_, SkillCatalog::shared());
  });
}

std::shared_ptr<AgentsModel> AppModel::agentsModel(const LayerTarget& target, std::vector<LayerTarget> lower) {
  return lookUp(agents_, target, always, [&] {
    return std::make_shared<AgentsModel>(target, std::move(lower), backend_, tasks_, agentCatalog(),
                                         HookCatalog::shared(), SkillCatalog::shared());
  });
}

std::shared_ptr<HooksModel> AppModel::hooksModel(const LayerTarget& target, std::vector<LayerTarget> lower) {
  return lookUp(hooks_, target, always, [&] {
    return std::make_shared<HooksModel>(target, std::move(lower), backend_, tasks_, HookCatalog::shared(),
                                        agentCatalog(), SkillCatalog::shared());
  });
}

std::shared_ptr<RulesModel> AppModel::rulesModel(const LayerTarget& target, std::vector<LayerTarget> lower) {
  return lookUp(rules_, target, always, [&] {
    return std::make_shared<RulesModel>(target, std::move(lower), backend_, tasks_, RuleCatalog::shared(),
                                        agentCatalog(), SkillCatalog::shared());
  });
}

std::shared_ptr<McpModel> AppModel::mcpModel(const LayerTarget& target, std::vector<LayerTarget> lower) {
  return lookUp(mcp_, target, always, [&] {
    return std::make_shared<McpModel>(target, std::move(lower), backend_, tasks_, mcpCatalog(), agentCatalog(),
                                      SkillCatalog::shared());
  });
}

std::shared_ptr<PluginsModel> AppModel::pluginsModel(const LayerTarget& target, std::vector<LayerTarget> lower) {
  return lookUp(plugins_, target, always, [&] {
    return std::make_shared<PluginsModel>(target, std::move(lower), backend_, tasks_, PluginCatalog::shared(),
                                          agentCatalog(), SkillCatalog::shared());
  });
}

std::shared_ptr<MembersModel> AppModel::membersModel(const Organization& organization) {
  const std::optional<MemberRole> role = workspace_->roleInOrganization(organization.id);
  return lookUp(
      members_, organization.id, [&](const MembersModel& model) { return model.ownRole() == role; },
      [&] { return std::make_shared<MembersModel>(organization, role, backend_, site_, tasks_); });
}

std::shared_ptr<RepositorySyncModel> AppModel::repositorySyncModel(const ManagedRepository& repository,
                                                                   const Project& project) {
  return lookUp(
      syncs_, repository.id, [&](const RepositorySyncModel& model) { return model.repository() == repository; },
      [&] {
        auto sync = std::make_shared<LiveRepositorySyncService>(
            RepositorySettingsSync{backend_, gitHub_, repositoryCatalogs()});
        return std::make_shared<RepositorySyncModel>(repository, project, std::move(sync), repositoryToken(), tasks_);
      });
}

std::shared_ptr<CheckoutsModel> AppModel::checkoutsModel(const ManagedRepository& repository) {
  return lookUp(
      checkouts_, repository.id, [&](const CheckoutsModel& model) { return model.repository() == repository; },
      [&] { return std::make_shared<CheckoutsModel>(repository, device_, git_, tasks_); });
}

std::shared_ptr<ContextModel> AppModel::contextModel(const ManagedRepository& repository) {
  return lookUp(
      contexts_, repository.id, [&](const ContextModel& model) { return model.repository() == repository; },
      [&] {
        auto reader = std::make_shared<LiveContextReadService>(RepositoryContextReader(gitHub_));
        return std::make_shared<ContextModel>(repository, std::move(reader), repositoryToken(), tasks_);
      });
}

std::shared_ptr<CIRepositoryModel> AppModel::ciRepositoryModel(const ManagedRepository& repository,
                                                               const Project& project) {
  bool built = false;
  auto model = lookUp(
      cis_, repository.id, [&](const CIRepositoryModel& cached) { return cached.repository() == repository; },
      [&] {
        built = true;
        auto sync = std::make_shared<LiveCISyncService>(CISync{gitHub_, CITemplates::shared()});
        return std::make_shared<CIRepositoryModel>(repository, project, std::move(sync), repositoryToken(), tasks_);
      });
  // A configuration form always edits through the repository's current CI model.
  if (built) ciConfigs_.erase(repository.id);
  return model;
}

std::shared_ptr<CIConfigModel> AppModel::ciConfigModel(const ManagedRepository& repository, const Project& project) {
  const auto ci = ciRepositoryModel(repository, project);
  return lookUp(
      ciConfigs_, repository.id, [&](const CIConfigModel& model) { return model.repository() == ci; },
      [&] { return std::make_shared<CIConfigModel>(ci); });
}

std::shared_ptr<RepositoriesComparisonModel> AppModel::comparisonModel(const Project& project) {
  return lookUp(
      comparisons_, project.id, [&](const RepositoriesComparisonModel& model) { return model.project() == project; },
      [&] {
        // The project's settings tab and the comparison edit one text.
        return std::make_shared<RepositoriesComparisonModel>(project, layerEditorModel(LayerTarget::project(project.id)),
                                                             backend_, SettingsCatalog::shared(),
                                                             repositorySyncModels(project), tasks_);
      });
}

std::shared_ptr<ProjectWriteModel> AppModel::projectWriteModel(const Project& project) {
  return lookUp(
      writes_, project.id, [&](const ProjectWriteModel& model) { return model.project() == project; },
      [&] { return std::make_shared<ProjectWriteModel>(project, repositorySyncModels(project)); });
}

std::shared_ptr<ProjectContextModel> AppModel::projectContextModel(const Project& project) {
  return lookUp(
      projectContexts_, project.id, [&](const ProjectContextModel& model) { return model.project() == project; },
      [&] { return std::make_shared<ProjectContextModel>(project, contextModels(project)); });
}

std::shared_ptr<ProjectCIModel> AppModel::projectCIModel(const Project& project) {
  return lookUp(
      projectCIs_, project.id, [&](const ProjectCIModel& model) { return model.project() == project; },
      [&] { return std::make_shared<ProjectCIModel>(project, ciRepositoryModels(project)); });
}

// ---- Operations handed to the models built here ----

LayerEditorModel::Reach AppModel::reachedFiles(const LayerTarget& target) {
  return [weak = weak_from_this(), target] { return reachFiles(weak, target); };
}

RepositoryTokenFunction AppModel::repositoryToken() const {
  // The wait goes along: the accounts model waits on it.
  return [accounts = gitHubAccounts_, wait = wait_](const ManagedRepository& repository) {
    return accounts->tokenForRepository(repository);
  };
}

std::function<std::vector<std::shared_ptr<RepositorySyncModel>>()> AppModel::repositorySyncModels(
    const Project& project) {
  return [weak = weak_from_this(), project] {
    auto models = projectModels<RepositorySyncModel>(weak, project, [&project](AppModel& app, const auto& repository) {
      return app.repositorySyncModel(repository, project);
    });
    return models.value_or(std::vector<std::shared_ptr<RepositorySyncModel>>{});
  };
}

ProjectContextModel::Repositories AppModel::contextModels(const Project& project) {
  return [weak = weak_from_this(), project] {
    return projectModels<ContextModel>(
        weak, project, [](AppModel& app, const auto& repository) { return app.contextModel(repository); });
  };
}

ProjectCIModel::Repositories AppModel::ciRepositoryModels(const Project& project) {
  return [weak = weak_from_this(), project] {
    return projectModels<CIRepositoryModel>(weak, project, [&project](AppModel& app, const auto& repository) {
      return app.ciRepositoryModel(repository, project);
    });
  };
}

}  // namespace qv
