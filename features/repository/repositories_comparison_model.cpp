#include "repository/repositories_comparison_model.hpp"

#include <fmt/format.h>

#include "catalog/statusline.hpp"
#include "repository/layer_take.hpp"
#include "runtime/task_group.hpp"
#include "settings/layer_merge.hpp"
#include "wording/busy_frame.hpp"

namespace qv {

RepositoriesComparisonModel::RepositoriesComparisonModel(Project project, std::shared_ptr<LayerEditorModel> editor,
                                                         std::shared_ptr<Backend> backend, SettingsCatalog catalog,
                                                         Repositories repositories, Tasks& tasks)
    : project_(std::move(project)),
      editor_(std::move(editor)),
      backend_(std::move(backend)),
      catalog_(std::move(catalog)),
      repositories_(std::move(repositories)),
      tasks_(tasks) {}

template <typename Operation>
QCoro::Task<std::optional<typename WorkingOutcome<Operation>::value_type>> RepositoriesComparisonModel::performReturning(
    Operation& operation) {
  auto self = shared_from_this();
  auto outcome = co_await runBusy(*this, operation);
  if (!outcome) co_return std::nullopt;
  co_return std::move(*outcome);
}

template <typename Operation>
QCoro::Task<bool> RepositoriesComparisonModel::perform(Operation& operation) {
  auto self = shared_from_this();
  const auto outcome = co_await runBusy(*this, operation);
  co_return !outcome.has_value();
}

// ---- Comparisons and reading state ----

std::optional<RepositoryComparison> RepositoriesComparisonModel::differences(
    const std::optional<JSONObject>& layers, const MergeRules& rules,
    const std::function<std::optional<std::string>(const RepositorySyncModel::Review&)>& text) const {
  if (!layers) return std::nullopt;
  std::vector<RepositoryComparison::NamedText> texts;
  for (const auto& model : repositories_()) {
    if (const auto& review = model->review()) texts.push_back({model->repository().fullName(), text(*review)});
  }
  return RepositoryComparison::fromTexts(texts, *layers, rules);
}

std::optional<RepositoryComparison> RepositoriesComparisonModel::settingsDifferences() const {
  return differences(settingsLayers_, catalog_.mergeRules(),
                     [](const RepositorySyncModel::Review& review) { return review.review.current; });
}

std::optional<RepositoryComparison> RepositoriesComparisonModel::statuslineDifferences() const {
  return differences(statuslineLayers_, Statusline::mergeRules(),
                     [](const RepositorySyncModel::Review& review) -> std::optional<std::string> {
                       if (!review.configurationFile) return std::nullopt;
                       return review.configurationFile->text;
                     });
}

std::optional<RepositoryComparison> RepositoriesComparisonModel::statusLineSettingDifferences() const {
  const auto settings = settingsDifferences();
  if (!settings) return std::nullopt;
  return settings->filtered(
      [](const RepositoryComparison::Entry& entry) { return !entry.path.empty() && entry.path.front() == "statusLine"; });
}

bool RepositoriesComparisonModel::isReading() const {
  for (const auto& model : repositories_()) {
    if (!model->review() && !model->status().is<RepositorySyncModel::Status::failed>()) return true;
  }
  return false;
}

std::vector<std::string> RepositoriesComparisonModel::unreadRepositories() const {
  std::vector<std::string> names;
  for (const auto& model : repositories_()) {
    if (!model->review() && model->status().is<RepositorySyncModel::Status::failed>()) {
      names.push_back(model->repository().fullName());
    }
  }
  return names;
}

std::vector<std::string> RepositoriesComparisonModel::readRepositories() const {
  std::vector<std::string> names;
  for (const auto& model : repositories_()) {
    if (model->review()) names.push_back(model->repository().fullName());
  }
  return names;
}

// ---- Operations ----

QCoro::Task<void> RepositoriesComparisonModel::load() {
  auto self = shared_from_this();
  auto operation = [this] { return loadLayers(); };
  co_await perform(operation);
}

QCoro::Task<BackendResult<void>> RepositoriesComparisonModel::loadLayers() {
  auto self = shared_from_this();
  Backend* backend = backend_.get();
  const LayerTarget organization = LayerTarget::organization(project_.organizationId);
  const LayerTarget project = LayerTarget::project(project_.id);
  // The four reads run at once and are taken in this order. After a failure the others are
  // still awaited (a backend call cannot be stopped midway) and their results dropped.
  std::vector<QCoro::Task<BackendResult<SettingsLayer>>> reads;
  for (const auto& [target, kind] : {std::pair{&organization, SettingsKind::settings},
                                     std::pair{&project, SettingsKind::settings},
                                     std::pair{&organization, SettingsKind::statusline},
                                     std::pair{&project, SettingsKind::statusline}}) {
    reads.push_back(tasks_.run([backend, target, kind] { return backend->readSettings(*target, kind); }));
  }
  std::vector<JSONObject> contents;
  std::optional<BackendError> failure;
  for (auto& read : reads) {
    auto layer = co_await read;
    if (failure) continue;
    if (!layer) {
      failure = std::move(layer.error());
    } else {
      contents.push_back(std::move(layer->content));
    }
  }
  if (failure) co_return std::unexpected(std::move(*failure));
  setSettingsLayers(Layers::merge(std::span(contents).first(2), catalog_.mergeRules()));
  setStatuslineLayers(Layers::merge(std::span(contents).subspan(2), Statusline::mergeRules()));
  co_return BackendResult<void>();
}

QCoro::Task<bool> RepositoriesComparisonModel::takeIntoProject(std::vector<RepositoryComparison::Entry> entries) {
  auto self = shared_from_this();
  std::erase_if(entries, [](const RepositoryComparison::Entry& entry) { return entry.inLayers; });
  if (entries.empty()) co_return false;
  if (editor_->hasChanges()) {
    setNotice(Notice::problem(std::string(unsavedChangesText)));
    co_return false;
  }
  Backend* backend = backend_.get();
  const LayerTarget target = LayerTarget::project(project_.id);
  const SettingsCatalog* catalog = &catalog_;
  // The layer is read afresh: the merged layers loaded for the comparison may be stale.
  auto saveEntries = [this, backend, &target, &entries, catalog] {
    return tasks_.run([backend, &target, &entries, catalog] {
      return takeEntriesIntoLayer(*backend, target, LayerFile::project, entries, *catalog);
    });
  };
  const auto saved = co_await performReturning(saveEntries);
  if (!saved) co_return false;
  co_await editor_->load();
  co_await load();
  const auto models = repositories_();
  std::vector<QCoro::Task<void>> reviews;
  reviews.reserve(models.size());
  for (const auto& model : models) reviews.push_back(model->refresh());
  co_await awaitAll(reviews);
  // Replaces whatever the reload left.
  setNotice(Notice::success(
      entries.size() == 1 ? fmt::format("{} is a setting of the project now.", fmt::join(entries.front().path, "."))
                          : fmt::format("{} settings are settings of the project now.", entries.size())));
  co_return true;
}

}  // namespace qv
