#include "context/project_context_model.hpp"

namespace qv {

ProjectContextModel::ProjectContextModel(Project project, Repositories repositories)
    : project_(std::move(project)), repositories_(std::move(repositories)) {}

QCoro::Task<void> ProjectContextModel::readAll(bool again) {
  auto self = shared_from_this();
  if (isWorking_) co_return;
  const std::optional<ContextModels> models = repositories_();
  if (!models) co_return;
  setWorking(true);
  // One at a time: no two repositories of the project are read from GitHub at once.
  for (const auto& model : *models) {
    if (!again && model->context()) continue;
    setReading(model->repository());
    co_await model->read();
  }
  if (const std::optional<ContextModels> now = repositories_()) {
    std::vector<ProjectContext::Input> inputs;
    for (const auto& model : *now) {
      std::optional<RepositorySnapshot> snapshot;
      if (model->context()) snapshot = model->context()->snapshot;
      inputs.push_back({model->repository().fullName(), std::move(snapshot)});
    }
    setSummary(ProjectContext(inputs));
  } else {
    setSummary(std::nullopt);
  }
  setWorking(false);
  setReading(std::nullopt);
}

std::optional<std::vector<UUID>> ProjectContextModel::repositoryIDs() const {
  const std::optional<ContextModels> models = repositories_();
  if (!models) return std::nullopt;
  std::vector<UUID> ids;
  for (const auto& model : *models) ids.push_back(model->repository().id);
  return ids;
}

std::map<std::string, std::shared_ptr<ContextModel>> ProjectContextModel::contextModelsByRepository() const {
  std::map<std::string, std::shared_ptr<ContextModel>> byName;
  if (const std::optional<ContextModels> models = repositories_()) {
    for (const auto& model : *models) byName.emplace(model->repository().fullName(), model);
  }
  return byName;
}

std::optional<std::string> ProjectContextModel::noticeFor(std::string_view fullName) const {
  const auto byName = contextModelsByRepository();
  const auto found = byName.find(std::string(fullName));
  if (found == byName.end() || !found->second->notice()) return std::nullopt;
  return found->second->notice()->text;
}

double ProjectContextModel::share(const ProjectContext::Repository& row) const {
  if (!summary_) return 0;
  const std::int64_t total = summary_->startupTokens();
  if (total <= 0) return 0;
  return static_cast<double>(row.startup) / static_cast<double>(total);
}

}  // namespace qv
