#include "repository/project_write_model.hpp"

#include <fmt/format.h>

#include <cctype>
#include <utility>

#include "runtime/task_group.hpp"

namespace qv {

ProjectWriteModel::ProjectWriteModel(Project project, Repositories repositories)
    : project_(std::move(project)), repositories_(std::move(repositories)) {}

std::vector<std::shared_ptr<RepositorySyncModel>> ProjectWriteModel::repositoriesToWrite() const {
  std::vector<std::shared_ptr<RepositorySyncModel>> writable;
  for (auto& model : repositories_()) {
    if (model->canWrite()) writable.push_back(std::move(model));
  }
  return writable;
}

std::vector<ProjectWriteModel::Held> ProjectWriteModel::heldRepositories() const {
  std::vector<Held> held;
  for (const auto& model : repositories_()) {
    const auto& review = model->review();
    if (!review || !review->hasChanges() || model->canWrite()) continue;
    std::string_view reason = notNowText;
    if (!model->openSettingsDecisions().empty() || !model->openStatuslineDecisions().empty()) {
      reason = driftWaitsText;
    } else if (review->review.firstErrorIndex()) {
      // The review as delivered, not worked out again under the chosen servers.
      reason = contentStopsText;
    } else if (!review->gitHub.isWritable()) {
      reason = noWriteAccessText;
    }
    held.push_back({model->repository().fullName(), std::string(reason)});
  }
  return held;
}

QCoro::Task<void> ProjectWriteModel::reviewAll() {
  auto self = shared_from_this();
  if (isWorking_) co_return;
  setNotice(std::nullopt);
  co_await refreshAll();
}

QCoro::Task<void> ProjectWriteModel::refreshAll() {
  auto self = shared_from_this();
  setIsWorking(true);
  const auto models = repositories_();
  std::vector<QCoro::Task<void>> reviews;
  reviews.reserve(models.size());
  for (const auto& model : models) reviews.push_back(model->refresh());
  co_await awaitAll(reviews);
  setIsWorking(false);
}

QCoro::Task<void> ProjectWriteModel::writeAll() {
  auto self = shared_from_this();
  const auto models = repositoriesToWrite();
  if (models.empty()) co_return;
  setIsWorking(true);
  setNotice(std::nullopt);
  std::size_t written = 0;
  std::size_t opened = 0;
  std::vector<std::string> notWritten;
  for (const auto& model : models) {
    // The status after the write's own review tells how it ended; a write that did not happen
    // (no token any more) is not written, whatever status the repository kept.
    const bool wrote = co_await model->write();
    const auto& status = model->status();
    if (!wrote) {
      notWritten.push_back(model->repository().fullName());
    } else if (status.is<RepositorySyncModel::Status::pullRequestOpen>()) {
      ++opened;
    } else if (status.is<RepositorySyncModel::Status::inSync>()) {
      ++written;
    } else {
      notWritten.push_back(model->repository().fullName());
    }
  }
  setNotice(writeNotice(written, opened, notWritten));
  setIsWorking(false);
}

Notice ProjectWriteModel::writeNotice(std::size_t written, std::size_t opened,
                                      const std::vector<std::string>& notWritten) {
  std::vector<std::string> parts;
  if (written > 0) parts.push_back(fmt::format("{} {} written", written, written == 1 ? "repository" : "repositories"));
  if (opened > 0) parts.push_back(fmt::format("{} {} opened", opened, opened == 1 ? "pull request" : "pull requests"));
  if (!notWritten.empty())
    parts.push_back(fmt::format("not written: {}. See their pages", fmt::join(notWritten, ", ")));
  std::string text = fmt::format("{}.", fmt::join(parts, ", "));
  if (notWritten.empty()) return Notice::success(std::move(text));
  // Every part starts with a digit or "not".
  text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
  return Notice::problem(std::move(text));
}

}  // namespace qv
