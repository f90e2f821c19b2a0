#pragma once
// The root model of the application: the services start-up built, the sign-in session and the
// connected GitHub accounts for the whole run, the workspace of the signed-in person, and one
// cache of page models per kind. A page never builds its own model: it asks a factory here,
// which hands back the one model held for that layer target, person, organization, project or
// repository, so every place that shows a subject shares its model with everything it loaded.
//
// A cached model is reused by its kind's rule: always (the person's own settings model and the
// eight models of a layer target, whatever else is asked with them); while its record equals
// the one asked for (repository and project models); while the person's role is the one it was
// built with (members); while it holds the repository's current CI model (CI configuration).
// Otherwise a new model takes its place, and one still held by a view lives on there. Factories
// build, never load; caches notify nobody. Views learn of a new `workspace` from changed().
//
// Held by `std::shared_ptr`; lives on the user-interface thread. The operations handed to the
// models it builds hold it weakly and answer an empty list or none once it is gone.

#include <QUrl>
#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "accounts/github_accounts_model.hpp"
#include "backend/account_records.hpp"
#include "backend/backend.hpp"
#include "checkouts/checkouts_model.hpp"
#include "choices/agents_model.hpp"
#include "choices/hooks_model.hpp"
#include "choices/mcp_model.hpp"
#include "choices/plugins_model.hpp"
#include "choices/rules_model.hpp"
#include "choices/skills_model.hpp"
#include "ci/ci_config_model.hpp"
#include "ci/ci_repository_model.hpp"
#include "ci/project_ci_model.hpp"
#include "context/context_model.hpp"
#include "context/project_context_model.hpp"
#include "device/device_store.hpp"
#include "device/git_checkouts.hpp"
#include "editor/layer_editor_model.hpp"
#include "overview/overview.hpp"
#include "github/github_client.hpp"
#include "platform/secret_store.hpp"
#include "repository/project_write_model.hpp"
#include "repository/repositories_comparison_model.hpp"
#include "repository/repository_sync_model.hpp"
#include "repository/repository_sync_service.hpp"
#include "runtime/observable_model.hpp"
#include "runtime/task_handle.hpp"
#include "runtime/tasks.hpp"
#include "runtime/wait.hpp"
#include "session/session_model.hpp"
#include "settings/settings_file_store.hpp"
#include "statusline/statusline_builder_model.hpp"
#include "usersettings/user_settings_model.hpp"
#include "wording/repository_token.hpp"
#include "workspace/members_model.hpp"
#include "workspace/workspace_model.hpp"
#include "writes/user_settings_sync.hpp"

namespace qv {

class AppModel final : public ObservableModel, public std::enable_shared_from_this<AppModel> {
  Q_OBJECT

 public:
  using Clock = GitHubTokenSource::Clock;
  using RepositoryInProject = std::pair<ManagedRepository, Project>;
  // Makes the settings sync service of each repository model built here.
  using RepositorySyncServices = std::function<std::shared_ptr<RepositorySyncService>()>;

  // Loads nothing and starts nothing. `secrets`, `clientID` and `appName` go to the GitHub
  // accounts model and its token source only. `secrets` and `tasks` must outlive the model.
  AppModel(std::shared_ptr<Backend> backend, GitHubClient gitHub, SecretStore& secrets, std::string clientID,
           std::string appName, DeviceStore device, SettingsFileStore files, QUrl site,
           std::filesystem::path settingsFile, GitCheckouts git, ThisDevice thisDevice,
           RepositorySyncServices repositorySyncServices, Clock now, Tasks& tasks);

  // The services the application uses: each reads and writes through `backend` and `gitHub`
  // with the shipped catalogs.
  static RepositorySyncServices liveRepositorySyncServices(std::shared_ptr<Backend> backend, GitHubClient gitHub);

  const std::shared_ptr<SessionModel>& session() const { return session_; }
  const std::shared_ptr<GitHubAccountsModel>& gitHubAccounts() const { return gitHubAccounts_; }
  const std::shared_ptr<WorkspaceModel>& workspace() const { return workspace_; }
  const QUrl& site() const { return site_; }
  const std::filesystem::path& settingsFile() const { return settingsFile_; }
  bool isChecking() const { return isChecking_; }
  // The end of the last complete check.
  const std::optional<GitHubTime>& checkedAt() const { return checkedAt_; }
  const std::shared_ptr<Backend>& backend() const { return backend_; }
  const GitHubClient& gitHub() const { return gitHub_; }
  const DeviceStore& device() const { return device_; }
  const SettingsFileStore& files() const { return files_; }
  const GitCheckouts& git() const { return git_; }
  const ThisDevice& thisDevice() const { return thisDevice_; }
  const Clock& now() const { return now_; }
  Tasks& tasks() const { return tasks_; }

  // Each emits changed() only on a real change: another workspace object, another flag,
  // another time.
  void setWorkspace(std::shared_ptr<WorkspaceModel> workspace) { set(workspace_, std::move(workspace)); }
  void setIsChecking(bool checking) { set(isChecking_, checking); }
  void setCheckedAt(std::optional<GitHubTime> time) { set(checkedAt_, time); }

  // ---- Read from the session and the workspace ----
  // The account of the stage `ready`; none in every other stage.
  std::optional<Account> account() const;
  // Every managed repository the workspace holds with its project: organizations, their
  // projects and their repositories, each in list order.
  std::vector<RepositoryInProject> allRepositories() const;
  // What the signed-in person may do at the target: owner of their own layers, else their role
  // in the organization the target belongs to; none where the workspace does not tell.
  std::optional<MemberRole> role(const LayerTarget& target) const;

  // The lines of the system tray item: the own settings, then every repository in workspace
  // order; empty while nobody is ready. Models missing from the caches are made on the way.
  std::vector<Overview::Line> overviewLines();

  // ---- Start, change of person and the periodic check ----
  // Repository reviews of a check run this many at a time.
  static constexpr std::size_t reviewsAtOnce = 4;

  // Starts the session, reacts to its stage once and follows its changes, then checks at once
  // and `interval` seconds after each check ended. Ends when `stop` is requested or the wait
  // fails; never fails itself. `wait` must outlive the task.
  QCoro::Task<void> start(std::int64_t interval, Wait& wait, std::stop_token stop = {});
  // Follows the session's stage: the stage changes of one turn of the event loop give one
  // reaction, on the stage as it then is. Holds the model weakly; connects once.
  void watchSession();
  // When the person changes, nothing of the previous one stays: every cache is emptied, the
  // workspace is a new one and the last check's time is dropped (not on the first sign-in).
  // A ready person whose workspace is not loaded gets a check at once, unless one runs.
  void sessionChanged();
  // Everything the person keeps in line, looked at: the GitHub accounts beside the workspace,
  // the own settings, each project's repositories, every repository's review (four at a time)
  // and the local checkouts; each model reports its own failure. Does nothing unless the
  // person is ready, or while a check runs. Stops as soon as the person changed, and starts a
  // check for the new one when they are ready and their workspace is not loaded.
  QCoro::Task<void> check();

  // ---- Page models ----
  std::shared_ptr<UserSettingsModel> userSettingsModel(const UUID& person);
  std::shared_ptr<LayerEditorModel> layerEditorModel(const LayerTarget& target);
  std::shared_ptr<StatuslineBuilderModel> statuslineBuilderModel(const LayerTarget& target);
  // `lower` counts only when the model is built.
  std::shared_ptr<SkillsModel> skillsModel(const LayerTarget& target, std::vector<LayerTarget> lower);
  std::shared_ptr<AgentsModel> agentsModel(const LayerTarget& target, std::vector<LayerTarget> lower);
  std::shared_ptr<HooksModel> hooksModel(const LayerTarget& target, std::vector<LayerTarget> lower);
  std::shared_ptr<RulesModel> rulesModel(const LayerTarget& target, std::vector<LayerTarget> lower);
  std::shared_ptr<McpModel> mcpModel(const LayerTarget& target, std::vector<LayerTarget> lower);
  std::shared_ptr<PluginsModel> pluginsModel(const LayerTarget& target, std::vector<LayerTarget> lower);
  std::shared_ptr<MembersModel> membersModel(const Organization& organization);
  // `project` counts only when the model is built.
  std::shared_ptr<RepositorySyncModel> repositorySyncModel(const ManagedRepository& repository,
                                                           const Project& project);
  std::shared_ptr<CheckoutsModel> checkoutsModel(const ManagedRepository& repository);
  std::shared_ptr<ContextModel> contextModel(const ManagedRepository& repository);
  // A new one drops the repository's CI configuration model.
  std::shared_ptr<CIRepositoryModel> ciRepositoryModel(const ManagedRepository& repository, const Project& project);
  // Always over the repository's current CI model, asked first.
  std::shared_ptr<CIConfigModel> ciConfigModel(const ManagedRepository& repository, const Project& project);
  std::shared_ptr<RepositoriesComparisonModel> comparisonModel(const Project& project);
  std::shared_ptr<ProjectWriteModel> projectWriteModel(const Project& project);
  std::shared_ptr<ProjectContextModel> projectContextModel(const Project& project);
  std::shared_ptr<ProjectCIModel> projectCIModel(const Project& project);

  // ---- Operations handed to the models built here ----
  // The files whose statusline the target's layer reaches, for its settings editor.
  LayerEditorModel::Reach reachedFiles(const LayerTarget& target);
  // A token of the first connected GitHub account that reaches the repository.
  RepositoryTokenFunction repositoryToken() const;
  // The project's models of each kind, in the order the workspace lists its repositories.
  // Without an entry for the project: an empty list of sync models, none of the others.
  std::function<std::vector<std::shared_ptr<RepositorySyncModel>>()> repositorySyncModels(const Project& project);
  ProjectContextModel::Repositories contextModels(const Project& project);
  ProjectCIModel::Repositories ciRepositoryModels(const Project& project);

 private:
  enum class CheckEnd { complete, notLoaded, personChanged };
  // The looks of a check for `person` over `workspace`, in turn; how they ended.
  QCoro::Task<CheckEnd> runCheck(UUID person, std::shared_ptr<WorkspaceModel> workspace);
  // A check nobody awaits; the task keeps the model alive until it ends.
  void startCheck();
  void emptyCaches();

  template <typename Model>
  using Cache = std::unordered_map<UUID, std::shared_ptr<Model>>;
  template <typename Model>
  using TargetCache = std::unordered_map<LayerTarget, std::shared_ptr<Model>>;

  // Made first: the models below hold references to them. The wait is shared with every
  // token function, which holds the GitHub accounts model that waits on it.
  Tasks& tasks_;
  std::shared_ptr<LiveWait> wait_ = std::make_shared<LiveWait>();

  std::shared_ptr<SessionModel> session_;
  std::shared_ptr<GitHubAccountsModel> gitHubAccounts_;
  std::shared_ptr<WorkspaceModel> workspace_;
  QUrl site_;
  std::filesystem::path settingsFile_;
  bool isChecking_ = false;
  std::optional<GitHubTime> checkedAt_;
  std::shared_ptr<Backend> backend_;
  GitHubClient gitHub_;
  DeviceStore device_;
  SettingsFileStore files_;
  GitCheckouts git_;
  ThisDevice thisDevice_;
  RepositorySyncServices repositorySyncServices_;
  Clock now_;
  // The person whose page models the caches hold.
  std::optional<UUID> person_;
  bool watching_ = false;
  bool reactionPending_ = false;
  // The last check started without an awaiting caller.
  std::optional<TaskHandle> checking_;

  Cache<UserSettingsModel> userSettings_;
  TargetCache<LayerEditorModel> editors_;
  TargetCache<StatuslineBuilderModel> statuslines_;
  TargetCache<SkillsModel> skills_;
  TargetCache<AgentsModel> agents_;
  TargetCache<HooksModel> hooks_;
  TargetCache<RulesModel> rules_;
  TargetCache<McpModel> mcp_;
  TargetCache<PluginsModel> plugins_;
  Cache<MembersModel> members_;
  Cache<RepositorySyncModel> syncs_;
  Cache<RepositoriesComparisonModel> comparisons_;
  Cache<ProjectWriteModel> writes_;
  Cache<CheckoutsModel> checkouts_;
  Cache<ContextModel> contexts_;
  Cache<ProjectContextModel> projectContexts_;
  Cache<CIRepositoryModel> cis_;
  Cache<ProjectCIModel> projectCIs_;
  Cache<CIConfigModel> ciConfigs_;
};

}  // namespace qv
