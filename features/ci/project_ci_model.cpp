#include "ci/project_ci_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "runtime/task_group.hpp"

namespace qv {

ProjectCIModel::ProjectCIModel(Project project, Repositories repositories)
    : project_(std::move(project)), repositories_(std::move(repositories)) {}

std::vector<std::shared_ptr<CIRepositoryModel>> ProjectCIModel::current() const {
  return repositories_().value_or(std::vector<std::shared_ptr<CIRepositoryModel>>{});
}

std::optional<std::string> ProjectCIModel::templatesVersion() const {
  const auto models = current();
  if (models.empty()) return std::nullopt;
  return models.front()->templatesVersion();
}

std::vector<std::shared_ptr<CIRepositoryModel>> ProjectCIModel::repositoriesToWrite() const {
  auto models = current();
  std::erase_if(models, [](const auto& model) { return !model->canWrite(); });
  return models;
}

std::vector<ProjectCIModel::Held> ProjectCIModel::heldRepositories() const {
  std::vector<Held> held;
  for (const auto& model : current()) {
    if (auto reason = model->heldReason()) held.push_back({model->repository().fullName(), std::move(*reason)});
  }
  return held;
}

std::vector<std::shared_ptr<CIRepositoryModel>> ProjectCIModel::repositoriesWithoutConfig() const {
  auto models = current();
  std::erase_if(models, [](const auto& model) { return model->hasConfig() != false; });
  return models;
}

QCoro::Task<void> ProjectCIModel::refreshRepositories() {
  auto self = shared_from_this();
  if (isWorking_) co_return;
  const auto models = repositories_();
  if (!models) co_return;
  setIsWorking(true);
  for (std::size_t start = 0; start < models->size(); start += looksAtOnce) {
    const std::size_t end = std::min(start + looksAtOnce, models->size());
    std::vector<QCoro::Task<void>> looks;
    looks.reserve(end - start);
    for (std::size_t index = start; index < end; ++index) looks.push_back((*models)[index]->refresh());
    co_await awaitAll(looks);
  }
  setIsWorking(false);
}

QCoro::Task<void> ProjectCIModel::refreshAll() {
  auto self = shared_from_this();
  if (isWorking_) co_return;
  setNotice(std::nullopt);
  co_await refreshRepositories();
}

QCoro::Task<void> ProjectCIModel::writeAll() {
  auto self = shared_from_this();
  const auto models = repositoriesToWrite();
  if (models.empty() || isWorking_) co_return;
  setIsWorking(true);
  setNotice(std::nullopt);
  std::size_t opened = 0;
  std::vector<std::string> refused;
  std::vector<std::string> notWritten;
  for (const auto& model : models) {
    // A look started elsewhere may have taken the review away since the list was made.
    bool written = false;
    if (const auto& review = model->review()) {
      // Named: g++ 12 may destroy the arguments of a call inside a co_await expression twice.
      QCoro::Task<bool> writing = model->write(*review, model->replacing());
      written = co_await writing;
    }
    if (written) {
      // Every write goes out as a pull request.
      ++opened;
    } else if (model->lacksWorkflowsPermission()) {
      refused.push_back(model->repository().fullName());
    } else {
      notWritten.push_back(model->repository().fullName());
    }
  }
  std::vector<std::string> parts;
  if (opened > 0) parts.push_back(fmt::format("{} {} opened", opened, opened == 1 ? "pull request" : "pull requests"));
  if (!refused.empty()) parts.push_back(fmt::format("GitHub refused the workflow files of {}", fmt::join(refused, ", ")));
  if (!notWritten.empty()) parts.push_back(fmt::format("not written: {}", fmt::join(notWritten, ", ")));
  std::string text = fmt::format("{}.", fmt::join(parts, "; "));
  // Every part starts with a digit or an ASCII letter.
  text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
  setNotice(refused.empty() && notWritten.empty() ? Notice::success(std::move(text)) : Notice::problem(std::move(text)));
  setIsWorking(false);
}

}  // namespace qv
