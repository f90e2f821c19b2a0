#pragma once
// The write of every repository of one project in one go, behind the project's write-all sheet.
// It holds no state of the repositories: each operation asks the repositories function afresh
// for their sync models, which keep their own review, status and notice; this model only says
// which can be written, which are held back and why, and sums the write up in one notice.
//
// Held by `std::shared_ptr`; read and changed on the user-interface thread only.

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/account_records.hpp"
#include "repository/repository_sync_model.hpp"
#include "runtime/observable_model.hpp"
#include "wording/notice.hpp"

namespace qv {

class ProjectWriteModel final : public ObservableModel, public std::enable_shared_from_this<ProjectWriteModel> {
  Q_OBJECT

 public:
  // A repository with changes that is not written now, by full name, and why.
  struct Held {
    std::string name;
    std::string reason;
    friend bool operator==(const Held&, const Held&) = default;
  };
  // The project's repository models in the order the workspace lists them; empty when there are
  // none or the application is gone.
  using Repositories = std::function<std::vector<std::shared_ptr<RepositorySyncModel>>()>;

  // Why a repository is held, in the order they are tested.
  static constexpr std::string_view driftWaitsText = "A change made outside Quorvalent waits for a choice on its page.";
  static constexpr std::string_view contentStopsText = "Something in the content stops the write. See its page.";
  static constexpr std::string_view noWriteAccessText = "The connected GitHub account cannot write to it.";
  static constexpr std::string_view notNowText = "It cannot be written now.";

  ProjectWriteModel(Project project, Repositories repositories);

  const Project& project() const { return project_; }
  bool isWorking() const { return isWorking_; }
  const std::optional<Notice>& notice() const { return notice_; }
  // Each stores its value and emits changed() only when it differs from the stored one.
  void setIsWorking(bool working) { set(isWorking_, working); }
  void setNotice(std::optional<Notice> notice) { replace(notice_, std::move(notice)); }

  std::vector<std::shared_ptr<RepositorySyncModel>> repositoriesToWrite() const;
  // Reviewed repositories with changes that cannot be written now; unreviewed ones and those
  // with nothing to write are in neither list.
  std::vector<Held> heldRepositories() const;

  // "Look again": clears the notice and reviews every repository; does nothing while working.
  QCoro::Task<void> reviewAll();
  // Reviews every repository at once and ends when the last review has.
  QCoro::Task<void> refreshAll();
  // Writes every repository that can be written, one after the other, and sums the outcome up
  // in the notice. Does nothing when none can be written.
  QCoro::Task<void> writeAll();

  // The notice of a write-all: what was written and opened, then what was not, by name.
  static Notice writeNotice(std::size_t written, std::size_t opened, const std::vector<std::string>& notWritten);

 private:
  Project project_;
  bool isWorking_ = false;
  std::optional<Notice> notice_;
  Repositories repositories_;
};

}  // namespace qv
