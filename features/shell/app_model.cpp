#include "shell/app_model.hpp"

#include <QTimer>

#include <algorithm>
#include <chrono>

#include "ci/ci_sync_service.hpp"
#include "context/context_read_service.hpp"
#include "platform/process_runner.hpp"
#include "repository/live_repository_sync_service.hpp"
#include "runtime/task_group.hpp"
#include "runtime/task_handle.hpp"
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
      auto reading = app->tasks().run([reaching, asked] { return reaching->files(*asked); });
      auto files = co_await reading;
      co_return reachedOrNone(std::move(files));
    }
    case SettingsScope::project: {
      const std::optional<Project> project = workspace.project(target.id);
      if (!project) break;
      const Project* asked = &*project;
      auto reading = app->tasks().run([reaching, asked] { return reaching->files(*asked); });
      auto files = co_await reading;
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
      auto reading = app->tasks().run([reaching, asked, holder] { return reaching->files(*asked, *holder); });
      auto file = co_await reading;
      co_return reachedOrNone(std::move(file));
    }
  }
  co_return std::vector<ReachedFile>{};
}

}  // namespace

AppModel::AppModel(std::shared_ptr<Backend> backend, GitHubClient gitHub, SecretStore& secrets, std::string clientID,
                   std::string appName, DeviceStore device, SettingsFileStore files, QUrl site,
                   std::filesystem::path settingsFile, GitCheckouts git, ThisDevice thisDevice,
                   RepositorySyncServices repositorySyncServices, Clock now, Tasks& tasks)
    : tasks_(tasks),
      site_(std::move(site)),
      settingsFile_(std::move(settingsFile)),
      backend_(std::move(backend)),
      gitHub_(std::move(gitHub)),
      device_(std::move(device)),
      files_(std::move(files)),
      git_(std::move(git)),
      thisDevice_(std::move(thisDevice)),
      repositorySyncServices_(std::move(repositorySyncServices)),
      now_(std::move(now)) {
  session_ = std::make_shared<SessionModel>(backend_, tasks_);
  workspace_ = std::make_shared<WorkspaceModel>(backend_, tasks_);
  gitHubAccounts_ = std::make_shared<GitHubAccountsModel>(gitHub_, secrets, std::move(clientID), std::move(appName),
                                                          now_, *wait_, tasks_);
}

AppModel::RepositorySyncServices AppModel::liveRepositorySyncServices(std::shared_ptr<Backend> backend,
                                                                      GitHubClient gitHub) {
  return [backend = std::move(backend), gitHub = std::move(gitHub)] {
    return std::make_shared<LiveRepositorySyncService>(RepositorySettingsSync{backend, gitHub, repositoryCatalogs()});
  };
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
        return std::make_shared<RepositorySyncModel>(repository, project, repositorySyncServices_(), repositoryToken(),
                                                     tasks_);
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

// ---- Overview ----

std::vector<Overview::Line> AppModel::overviewLines() {
  const auto ready = account();
  if (!ready) return {};
  std::vector<Overview::Line> lines;
  lines.push_back(Overview::ownSettingsLine(*userSettingsModel(ready->id)));
  for (const auto& [repository, project] : allRepositories()) {
    lines.push_back(Overview::repositoryLine(*repositorySyncModel(repository, project)));
  }
  return lines;
}

// ---- Start, change of person and the periodic check ----

QCoro::Task<void> AppModel::start(std::int64_t interval, Wait& wait, std::stop_token stop) {
  auto self = shared_from_this();
  co_await session_->start();
  sessionChanged();
  watchSession();
  while (!stop.stop_requested()) {
    co_await check();
    // The first reaction's check may be the one running: the pause starts when it has ended.
    if (checking_ && checking_->isRunning()) {
      QCoro::Task<void> ending = checking_->ended();
      co_await ending;
    }
    // The boot clock counts time asleep: an overdue check runs at once after waking up.
    const auto waited = co_await wait.wait(interval, stop);
    if (!waited) co_return;
  }
}

void AppModel::watchSession() {
  if (watching_) return;
  watching_ = true;
  std::weak_ptr<AppModel> weak = weak_from_this();
  QObject::connect(session_.get(), &SessionModel::stageChanged, this, [this, weak] {
    if (reactionPending_) return;
    reactionPending_ = true;
    // Queued: the changes of this turn are answered once, on the stage the next turn sees.
    QTimer::singleShot(0, this, [weak] {
      const auto app = weak.lock();
      if (!app) return;
      app->reactionPending_ = false;
      app->sessionChanged();
    });
  });
}

void AppModel::emptyCaches() {
  userSettings_.clear();
  editors_.clear();
  statuslines_.clear();
  skills_.clear();
  agents_.clear();
  hooks_.clear();
  rules_.clear();
  mcp_.clear();
  plugins_.clear();
  members_.clear();
  syncs_.clear();
  comparisons_.clear();
  writes_.clear();
  checkouts_.clear();
  contexts_.clear();
  projectContexts_.clear();
  cis_.clear();
  projectCIs_.clear();
  ciConfigs_.clear();
}

void AppModel::sessionChanged() {
  const auto& stage = session_->stage();
  std::optional<UUID> person;
  if (const auto* choosing = std::get_if<SessionModel::ChoosingUsername>(&stage)) person = choosing->account.id;
  if (const auto* ready = std::get_if<SessionModel::Ready>(&stage)) person = ready->account.id;
  if (person != person_) {
    const std::optional<UUID> previous = std::exchange(person_, person);
    if (previous) {
      // The statusline builders, comparisons and project writes go too: they hold the previous
      // person's unsaved texts and layers.
      emptyCaches();
      setWorkspace(std::make_shared<WorkspaceModel>(backend_, tasks_));
      setCheckedAt(std::nullopt);
    }
  }
  if (std::holds_alternative<SessionModel::Ready>(stage) && !workspace_->isLoaded() && !isChecking_) startCheck();
}

void AppModel::startCheck() {
  checking_ = TaskHandle::start([self = shared_from_this()](std::stop_token) -> QCoro::Task<void> {
    co_await self->check();
  });
}

QCoro::Task<void> AppModel::check() {
  auto self = shared_from_this();
  const std::optional<Account> ready = account();
  if (!ready || isChecking_) co_return;
  setIsChecking(true);
  QCoro::Task<CheckEnd> running = runCheck(ready->id, workspace_);
  const CheckEnd end = co_await running;
  if (end == CheckEnd::complete) setCheckedAt(now_());
  setIsChecking(false);
  // The reaction to the new person found this check running and started none.
  if (end == CheckEnd::personChanged && account() && !workspace_->isLoaded()) startCheck();
}

QCoro::Task<AppModel::CheckEnd> AppModel::runCheck(UUID person, std::shared_ptr<WorkspaceModel> workspace) {
  // Whether the check may go on for its person: the session still holds them, and no change of
  // person replaced the workspace meanwhile (a sign-out and back in).
  const auto samePerson = [this, &person, &workspace] {
    const auto ready = account();
    return ready && ready->id == person && workspace_ == workspace;
  };

  QCoro::Task<void> accounts = gitHubAccounts_->load();
  QCoro::Task<void> reload = workspace->reload();
  co_await reload;
  co_await accounts;
  if (!samePerson()) co_return CheckEnd::personChanged;
  if (!workspace->isLoaded()) co_return CheckEnd::notLoaded;

  const auto own = userSettingsModel(person);
  QCoro::Task<void> review = own->editor()->isLoaded() ? own->reload() : own->runReview();
  co_await review;
  if (!samePerson()) co_return CheckEnd::personChanged;

  std::vector<Project> projects;
  for (const Organization& organization : workspace->organizations()) {
    const auto found = workspace->projects().find(organization.id);
    if (found != workspace->projects().end()) projects.insert(projects.end(), found->second.begin(), found->second.end());
  }
  for (const Project& project : projects) {
    QCoro::Task<void> loading = workspace->loadRepositories(project);
    co_await loading;
    if (!samePerson()) co_return CheckEnd::personChanged;
  }

  std::vector<std::shared_ptr<RepositorySyncModel>> syncs;
  for (const auto& [repository, project] : allRepositories()) syncs.push_back(repositorySyncModel(repository, project));
  for (std::size_t start = 0; start < syncs.size(); start += reviewsAtOnce) {
    const std::size_t end = std::min(start + reviewsAtOnce, syncs.size());
    std::vector<QCoro::Task<void>> batch;
    batch.reserve(end - start);
    for (std::size_t index = start; index < end; ++index) batch.push_back(syncs[index]->refresh());
    co_await awaitAll(batch);
    if (!samePerson()) co_return CheckEnd::personChanged;
  }

  for (const auto& [repository, project] : allRepositories()) {
    const auto checkouts = checkoutsModel(repository);
    checkouts->reload();
    if (checkouts->entries().empty()) continue;
    QCoro::Task<void> looking = checkouts->lookAtCheckouts();
    co_await looking;
    if (!samePerson()) co_return CheckEnd::personChanged;
  }
  co_return CheckEnd::complete;
}

}  // namespace qv
