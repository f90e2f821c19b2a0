#pragma once
// A project's repositories side by side, as the last review of each read them on GitHub: their
// .claude/settings.json and their statusline configuration, grouped by the values they share
// and marked where the organization's or the project's layers give them already. Values can be
// taken into the project's settings layer, after which every repository is reviewed again. It
// reads the repositories only through their sync models, never GitHub itself.
//
// Held by `std::shared_ptr`; read and changed on the user-interface thread only. Operations
// never fail to their caller: a failure becomes the problem notice. No operation refuses to
// start while another runs. Comparisons are worked out on every read.

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "backend/account_records.hpp"
#include "backend/backend.hpp"
#include "editor/layer_editor_model.hpp"
#include "repository/repository_sync_model.hpp"
#include "runtime/observable_model.hpp"
#include "runtime/tasks.hpp"
#include "settings/repository_comparison.hpp"
#include "settings/settings_catalog.hpp"
#include "wording/notice.hpp"

namespace qv {

class RepositoriesComparisonModel final : public ObservableModel,
                                          public std::enable_shared_from_this<RepositoriesComparisonModel> {
  Q_OBJECT

 public:
  // The project's repository models in the order the workspace lists them; empty when there are
  // none or the application is gone. Called afresh by every operation and read.
  using Repositories = std::function<std::vector<std::shared_ptr<RepositorySyncModel>>()>;

  static constexpr std::string_view unsavedChangesText =
      "The settings of the project have changes that are not saved. Save them or put them back first.";

  // `editor` edits the project's settings layer. `tasks` must outlive the model.
  RepositoriesComparisonModel(Project project, std::shared_ptr<LayerEditorModel> editor,
                              std::shared_ptr<Backend> backend, SettingsCatalog catalog, Repositories repositories,
                              Tasks& tasks);

  const Project& project() const { return project_; }
  const std::shared_ptr<LayerEditorModel>& editor() const { return editor_; }
  // The project's repository models now, whose reviews the comparisons are made from.
  std::vector<std::shared_ptr<RepositorySyncModel>> repositories() const { return repositories_(); }
  // The organization's and the project's layers merged, the project's values winning; none
  // until the first successful load.
  const std::optional<JSONObject>& settingsLayers() const { return settingsLayers_; }
  const std::optional<JSONObject>& statuslineLayers() const { return statuslineLayers_; }
  bool isWorking() const { return isWorking_; }
  const std::optional<Notice>& notice() const { return notice_; }
  // Each stores its value and emits changed() only when it differs from the stored one.
  void setSettingsLayers(std::optional<JSONObject> layers) { set(settingsLayers_, std::move(layers)); }
  void setStatuslineLayers(std::optional<JSONObject> layers) { set(statuslineLayers_, std::move(layers)); }
  void setIsWorking(bool working) { set(isWorking_, working); }
  void setNotice(std::optional<Notice> notice) { replace(notice_, std::move(notice)); }

  // ---- Worked out on every read ----
  // The reviewed repositories' .claude/settings.json (a missing file compares as empty); none
  // before the layers are loaded.
  std::optional<RepositoryComparison> settingsDifferences() const;
  // The reviewed repositories' statusline configuration files.
  std::optional<RepositoryComparison> statuslineDifferences() const;
  // The settings comparison kept to "statusLine".
  std::optional<RepositoryComparison> statusLineSettingDifferences() const;
  // Some repository has no review yet and has not failed.
  bool isReading() const;
  // Full names of the repositories without a review whose reading failed.
  std::vector<std::string> unreadRepositories() const;
  // Full names of the repositories holding a review.
  std::vector<std::string> readRepositories() const;

  // Loads both merged layers; a failure keeps the ones loaded before.
  QCoro::Task<void> load();
  // Takes the entries the layers do not give yet into the project's settings layer, then
  // reloads the editor and the layers and reviews every repository again. Refused while the
  // editor holds unsaved text.
  QCoro::Task<bool> takeIntoProject(std::vector<RepositoryComparison::Entry> entries);

 private:
  // The four layers read at once and merged; nothing is stored unless all four were read.
  QCoro::Task<BackendResult<void>> loadLayers();
  // The busy frame around an operation that gives a task of a `std::expected`: the notice
  // cleared, a failure worded into it. `perform` gives whether the operation failed;
  // `performReturning` its value or none. Callers keep `operation` alive
  // until the task ends (g++ 12 may destroy a temporary in an awaited call twice).
  template <typename Operation>
  QCoro::Task<bool> perform(Operation& operation);
  template <typename Operation>
  QCoro::Task<std::optional<typename WorkingOutcome<Operation>::value_type>> performReturning(Operation& operation);
  std::optional<RepositoryComparison> differences(
      const std::optional<JSONObject>& layers, const MergeRules& rules,
      const std::function<std::optional<std::string>(const RepositorySyncModel::Review&)>& text) const;

  Project project_;
  std::shared_ptr<LayerEditorModel> editor_;
  std::optional<JSONObject> settingsLayers_;
  std::optional<JSONObject> statuslineLayers_;
  bool isWorking_ = false;
  std::optional<Notice> notice_;
  std::shared_ptr<Backend> backend_;
  SettingsCatalog catalog_;
  Repositories repositories_;
  Tasks& tasks_;
};

}  // namespace qv
