#pragma once
// What Claude Code loads from each repository of a project, summed up for the project's context
// page: the repositories read one after another through their own context models, then one
// row per repository that has a read (each counted from its root), the files several load
// alike, and the repositories never read. Problems stay on the repositories' own models.
//
// One model per project, held by `std::shared_ptr`; read and changed on the user-interface
// thread only. The context models it goes through are the repositories' own, shared with
// their pages.

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/account_records.hpp"
#include "context/context_model.hpp"
#include "context/project_context.hpp"
#include "runtime/observable_model.hpp"

namespace qv {

class ProjectContextModel final : public ObservableModel, public std::enable_shared_from_this<ProjectContextModel> {
  Q_OBJECT

 public:
  using ContextModels = std::vector<std::shared_ptr<ContextModel>>;
  // The context models of the project's repositories in the project's order; none while the
  // project's repositories are not known. Runs on the user-interface thread without waiting.
  using Repositories = std::function<std::optional<ContextModels>()>;

  ProjectContextModel(Project project, Repositories repositories);

  const Project& project() const { return project_; }
  // The last sum; none before the first read of the project ends.
  const std::optional<ProjectContext>& summary() const { return summary_; }
  bool isWorking() const { return isWorking_; }
  // The repository whose read was started last in the read under way.
  const std::optional<ManagedRepository>& reading() const { return reading_; }

  // Reads the repositories one at a time in the project's order: with `again` every one, else
  // only those never read; then sums up the list as it is at the end. Returns at once while a
  // read of the project is under way or the repositories are not known.
  QCoro::Task<void> readAll(bool again);

  // Asked anew on every call.
  std::optional<std::vector<UUID>> repositoryIDs() const;
  // By full name ("owner/name"); of two models with one full name, the first.
  std::map<std::string, std::shared_ptr<ContextModel>> contextModelsByRepository() const;
  // The text of the notice of the repository's model; none without such a model or notice.
  std::optional<std::string> noticeFor(std::string_view fullName) const;
  // The row's start-up tokens over the project's; 0 without a summary or a positive total.
  double share(const ProjectContext::Repository& row) const;

 private:
  void setSummary(std::optional<ProjectContext> summary) { set(summary_, std::move(summary)); }
  void setWorking(bool working) { set(isWorking_, working); }
  void setReading(std::optional<ManagedRepository> reading) { set(reading_, std::move(reading)); }

  Project project_;
  Repositories repositories_;
  std::optional<ProjectContext> summary_;
  bool isWorking_ = false;
  std::optional<ManagedRepository> reading_;
};

}  // namespace qv
