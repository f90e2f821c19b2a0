#pragma once
// The CI files of every repository of one project at once, behind the project's CI page and the
// sheet that writes them all. It holds no CI state of its own: each operation asks the
// repositories function afresh for the repositories' CI models, which keep their own look,
// status and notice; this model says which repositories a write would write, which it holds
// back and why, and which have no `.github/ci.json`, and sums a write of them all up in one
// notice.
//
// Held by `std::shared_ptr`; read and changed on the user-interface thread only. Nothing throws:
// a repository's failure stays with its own model.

#include <QCoro/QCoroTask>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/account_records.hpp"
#include "ci/ci_repository_model.hpp"
#include "repository/project_write_model.hpp"
#include "runtime/observable_model.hpp"
#include "wording/notice.hpp"

namespace qv {

class ProjectCIModel final : public ObservableModel, public std::enable_shared_from_this<ProjectCIModel> {
  Q_OBJECT

 public:
  using Held = ProjectWriteModel::Held;
  // The project's repository CI models in the order the workspace lists them; an empty list
  // when the project has none, none when the list is not available.
  using Repositories = std::function<std::optional<std::vector<std::shared_ptr<CIRepositoryModel>>>()>;

  // Looks at GitHub run for this many repositories at a time.
  static constexpr std::size_t looksAtOnce = 4;

  ProjectCIModel(Project project, Repositories repositories);

  const Project& project() const { return project_; }
  bool isWorking() const { return isWorking_; }
  const std::optional<Notice>& notice() const { return notice_; }
  // Each stores its value and emits changed() only when it differs from the stored one.
  void setIsWorking(bool working) { set(isWorking_, working); }
  void setNotice(std::optional<Notice> notice) { replace(notice_, std::move(notice)); }

  std::optional<std::vector<std::shared_ptr<CIRepositoryModel>>> repositories() const { return repositories_(); }
  // The version of the templates this application renders; none without a repository.
  std::optional<std::string> templatesVersion() const;
  std::vector<std::shared_ptr<CIRepositoryModel>> repositoriesToWrite() const;
  std::vector<Held> heldRepositories() const;
  // Looked at, and without `.github/ci.json`.
  std::vector<std::shared_ptr<CIRepositoryModel>> repositoriesWithoutConfig() const;

  // Every repository looks at GitHub again, four at a time, a group after the one before has
  // ended; the notice stays. Does nothing while working.
  QCoro::Task<void> refreshRepositories();
  // Clears the notice, then looks again as above.
  QCoro::Task<void> refreshAll();
  // Writes every repository that can be written, one after the other, and sums the outcome up
  // in the notice. Does nothing when none can be written, or while working.
  QCoro::Task<void> writeAll();

 private:
  std::vector<std::shared_ptr<CIRepositoryModel>> current() const;

  Project project_;
  bool isWorking_ = false;
  std::optional<Notice> notice_;
  Repositories repositories_;
};

}  // namespace qv
