#include "ci/ci_repository_model.hpp"

#include <algorithm>
#include <array>

#include "ci/content_hash.hpp"
#include "wording/explanation.hpp"
#include "wording/wording.hpp"

namespace qv {

namespace {

// The workflows this application writes, in the order the pages show them.
enum class RunRule { always, mergeQueue, defaultBranch };
struct Workflow {
  std::string_view title;
  std::string_view path;
  RunRule rule;
};
constexpr std::array<Workflow, 3> workflows = {{
    {"Pull requests", ".github/workflows/qvt-pull-request.yml", RunRule::always},
    {"Merge queue", ".github/workflows/qvt-merge-queue.yml", RunRule::mergeQueue},
    {"Nightly", ".github/workflows/qvt-nightly.yml", RunRule::defaultBranch},
}};

bool counts(const GitHubWorkflowRun& run, RunRule rule, const std::string& defaultBranch) {
  switch (rule) {
    case RunRule::always:
      return true;
    case RunRule::mergeQueue:
      // A merge queue's runs are on "gh-readonly-queue/<branch>/pr-…".
      return run.headBranch && run.headBranch->starts_with("gh-readonly-queue/" + defaultBranch + "/");
    case RunRule::defaultBranch:
      return run.headBranch == defaultBranch;
  }
  return false;
}

// GitHub lists a run's workflow path followed by "@" and a reference where it ran from one.
std::string_view workflowPath(std::string_view path) { return path.substr(0, path.find('@')); }

std::string outcomeText(const RepositoryFileSync::Outcome& outcome, const std::string& name) {
  using Sync = RepositoryFileSync;
  if (const auto* opened = std::get_if<Sync::pullRequestOpen>(&outcome)) {
    return "Opened pull request #" + std::to_string(opened->number) + " on " + name +
           ". Its CI runs on it; merge it on GitHub.";
  }
  if (std::holds_alternative<Sync::unchanged>(outcome)) return name + " holds this CI already.";
  return "Written to " + name + ".";
}

bool refusesWorkflows(const CISyncError& error) {
  const auto* gitHub = std::get_if<GitHubError>(&error);
  return gitHub != nullptr && gitHub->kind == GitHubError::Case::missingWorkflowsPermission;
}

}  // namespace

std::string CIRepositoryModel::Run::stateText() const {
  if (!run) return "no run";
  if (!run->conclusion) return run->status == "queued" ? "queued" : "running";
  const std::string& conclusion = *run->conclusion;
  if (conclusion == "success") return "passed";
  if (conclusion == "failure" || conclusion == "timed_out" || conclusion == "startup_failure") return "failed";
  if (conclusion == "cancelled" || conclusion == "skipped") return conclusion;
  std::string words = conclusion;
  std::ranges::replace(words, '_', ' ');
  return words;
}

Overview::Level CIRepositoryModel::Run::stateKind() const {
  if (!run) return Overview::Level::unknown;
  if (!run->conclusion) return Overview::Level::waiting;
  const std::string& conclusion = *run->conclusion;
  if (conclusion == "success" || conclusion == "skipped") return Overview::Level::inSync;
  if (conclusion == "failure" || conclusion == "timed_out" || conclusion == "startup_failure") {
    return Overview::Level::failed;
  }
  return Overview::Level::toDecide;
}

CIRepositoryModel::CIRepositoryModel(ManagedRepository repository, Project project,
                                     std::shared_ptr<CISyncService> sync, TokenFunction token, Tasks& tasks)
    : repository_(std::move(repository)),
      project_(std::move(project)),
      sync_(std::move(sync)),
      token_(std::move(token)),
      tasks_(tasks) {}

void CIRepositoryModel::setReplacing(const std::string& path, bool replace) {
  if (replace ? replacing_.contains(path) : !replacing_.contains(path)) return;
  change(replacing_, [&](CIReplacing& field) { replace ? (void)field.insert(path) : (void)field.erase(path); });
}

QCoro::Task<void> CIRepositoryModel::refresh() {
  auto self = shared_from_this();
  const std::optional<std::string> token = co_await token_(repository_);
  if (!token) {
    setFailure(std::string(noTokenText));
    co_return;
  }
  setIsWorking(true);
  auto read = [this, &token] { return sync_->snapshot(repository_, *token); };
  auto reading = tasks_.run(read);
  auto snapshot = co_await reading;
  std::optional<CISync::Review> review;
  std::optional<CISyncError> error;
  if (!snapshot) {
    error = std::move(snapshot.error());
  } else if (snapshot->config) {
    auto look = [this, &snapshot, &token] { return sync_->review(*snapshot, std::nullopt, *token); };
    auto looking = tasks_.run(look);
    auto reviewed = co_await looking;
    if (reviewed) {
      review = std::move(*reviewed);
    } else {
      error = std::move(reviewed.error());
    }
  }
  if (error) {
    // What an earlier look found stays beside the failure.
    const std::string text = Explanation::explainError(*error);
    setFailure(text);
    setNotice(Notice::problem(text));
    setIsWorking(false);
    co_return;
  }

  if (snapshot->knowsPullRequest) {
    setPullRequest(snapshot->pullRequest ? std::optional(PullRequest{snapshot->pullRequest->number,
                                                                     snapshot->pullRequest->htmlUrl})
                                         : std::nullopt);
  } else if (!snapshot_ || snapshot_->head != snapshot->head) {
    // Without word from GitHub, a pull request known at the same head is still open.
    setPullRequest(std::nullopt);
  }
  CIReplacing asked;
  if (review) {
    for (const auto& entry : review->plan) {
      if (entry.isAsked() && replacing_.contains(entry.path)) asked.insert(entry.path);
    }
  }
  setSnapshot(std::move(*snapshot));
  setReview(std::move(review));
  set(replacing_, std::move(asked));
  setFailure(std::nullopt);
  setLacksWorkflowsPermission(false);
  setIsWorking(false);
}

QCoro::Task<std::optional<CISync::Review>> CIRepositoryModel::review(std::string config) {
  auto self = shared_from_this();
  if (!snapshot_) co_return std::nullopt;
  const std::optional<std::string> token = co_await token_(repository_);
  if (!token) co_return std::nullopt;
  setIsWorking(true);
  const CISync::Snapshot snapshot = *snapshot_;
  auto call = [this, &snapshot, &config, &token] { return sync_->review(snapshot, config, *token); };
  auto running = tasks_.run(call);
  auto result = co_await running;
  if (!result) setNotice(Notice::fromError(result.error()));
  setIsWorking(false);
  if (!result) co_return std::nullopt;
  co_return std::move(*result);
}

QCoro::Task<bool> CIRepositoryModel::write(CISync::Review review, CIReplacing replacing) {
  auto self = shared_from_this();
  if (isWorking_) co_return false;
  const std::optional<std::string> token = co_await token_(repository_);
  if (!token) co_return false;
  setIsWorking(true);
  setNotice(std::nullopt);
  auto call = [this, &review, &replacing, &token] { return sync_->write(review, replacing, *token); };
  auto running = tasks_.run(call);
  const auto outcome = co_await running;
  if (!outcome) {
    if (refusesWorkflows(outcome.error())) {
      // No look follows: the refusal stands until the next successful one.
      setLacksWorkflowsPermission(true);
      setNotice(Notice::problem(std::string(Explanation::workflowsPermissionText)));
      setIsWorking(false);
      co_return false;
    }
    setNotice(Notice::fromError(outcome.error()));
    setIsWorking(false);
    // The look tells what the repository holds now; the write's failure stays the notice.
    const std::optional<Notice> failed = notice_;
    co_await refresh();
    setNotice(failed);
    setIsWorking(false);
    co_return false;
  }
  const std::string name = repository_.fullName();
  if (const auto* opened = std::get_if<RepositoryFileSync::pullRequestOpen>(&*outcome)) {
    setPullRequest(PullRequest{opened->number, opened->url});
  }
  setNotice(Notice::success(outcomeText(*outcome, name)));
  set(replacing_, CIReplacing{});
  setIsWorking(false);
  // GitHub may not list a pull request just opened yet; the look keeps what the write learnt.
  const std::optional<PullRequest> opened = pullRequest_;
  co_await refresh();
  setPullRequest(opened);
  co_return true;
}

CIRepositoryModel::Status CIRepositoryModel::status() const {
  if (failure_) return Status::failed{*failure_};
  if (lacksWorkflowsPermission_) return Status::missingWorkflowsPermission{};
  if (!snapshot_) return Status::unknown{};
  if (snapshot_->config && review_ && !review_->problems.empty()) return Status::doesNotRender{};
  if (auto version = newerRecorded()) return Status::newer{std::move(*version)};
  if (pullRequest_) return Status::pullRequestOpen{pullRequest_->number, pullRequest_->url};
  if (!snapshot_->config || !review_) return Status::noConfig{};
  const auto changes = review_->fileChanges(replacing_);
  const auto files = std::ranges::count_if(changes, [](const GitHubFileChange& change) {
    return change.path != CI::lockPath;
  });
  if (files > 0) return Status::toWrite{static_cast<std::size_t>(files)};
  // The lock alone is one file to write.
  if (!changes.empty()) return Status::toWrite{1};
  return Status::upToDate{};
}

std::pair<std::string, Overview::Level> CIRepositoryModel::statusText() const {
  using Level = Overview::Level;
  const Status current = status();
  return std::visit(
      [](const auto& status) -> std::pair<std::string, Level> {
        using S = std::decay_t<decltype(status)>;
        if constexpr (std::is_same_v<S, Status::toWrite>) {
          return {Wording::count(static_cast<std::int64_t>(status.count), "file", "to write"), Level::toWrite};
        } else if constexpr (std::is_same_v<S, Status::newer>) {
          return {"Newer CI: " + status.version, Level::toDecide};
        } else if constexpr (std::is_same_v<S, Status::pullRequestOpen>) {
          return {"Pull request #" + std::to_string(status.number), Level::waiting};
        } else if constexpr (std::is_same_v<S, Status::failed>) {
          return {"Could not be read", Level::failed};
        } else if constexpr (std::is_same_v<S, Status::unknown>) {
          return {"Not looked at", Level::unknown};
        } else if constexpr (std::is_same_v<S, Status::noConfig>) {
          return {"No CI from Quorvalent", Level::unknown};
        } else if constexpr (std::is_same_v<S, Status::upToDate>) {
          return {"Up to date", Level::inSync};
        } else if constexpr (std::is_same_v<S, Status::doesNotRender>) {
          return {"ci.json does not render", Level::toDecide};
        } else {
          return {"Needs workflows: write", Level::failed};
        }
      },
      current.value);
}

std::optional<std::string> CIRepositoryModel::heldReason() const {
  const Status current = status();
  if (current.is<Status::toWrite>()) {
    if (snapshot_->gitHub.isWritable()) return std::nullopt;
    return std::string(noWriteAccessText);
  }
  if (const auto* newer = std::get_if<Status::newer>(&current.value)) {
    return "It has CI from packages/ci " + newer->version + ", newer than this app writes.";
  }
  if (const auto* failed = std::get_if<Status::failed>(&current.value)) return failed->text;
  if (current.is<Status::doesNotRender>()) return std::string(doesNotRenderText);
  if (current.is<Status::missingWorkflowsPermission>()) return std::string(Explanation::workflowsPermissionText);
  return std::nullopt;
}

std::optional<std::string> CIRepositoryModel::newerRecorded() const {
  if (!snapshot_ || !snapshot_->config || !review_ || !review_->problems.empty()) return std::nullopt;
  const auto& version = review_->previous.version;
  if (!version || compareVersions(*version, templatesVersion()) != 1) return std::nullopt;
  return *version;
}

bool CIRepositoryModel::canWrite() const {
  // The status is `newer` only without a failure; telling that without the status spares
  // working out the file changes twice.
  const bool newer = !failure_ && newerRecorded();
  return review_ && snapshot_ && review_->problems.empty() && !lacksWorkflowsPermission_ &&
         snapshot_->gitHub.isWritable() && !newer && review_->hasChanges(replacing_);
}

std::vector<CIRepositoryModel::Run> CIRepositoryModel::runs() const {
  if (!snapshot_ || !snapshot_->runs) return {};
  const std::string& defaultBranch = snapshot_->gitHub.defaultBranch;
  std::vector<Run> out;
  for (const auto& workflow : workflows) {
    Run entry{std::string(workflow.title), std::string(workflow.path), std::nullopt};
    const auto found = std::ranges::find_if(*snapshot_->runs, [&](const GitHubWorkflowRun& run) {
      return workflowPath(run.path) == workflow.path && counts(run, workflow.rule, defaultBranch);
    });
    if (found != snapshot_->runs->end()) entry.run = *found;
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<CIPlanEntry> CIRepositoryModel::changedOutside() const {
  if (!review_) return {};
  std::vector<CIPlanEntry> entries;
  for (const auto& entry : review_->plan) {
    const bool touched = (entry.action == CIPlanAction::add && review_->previous.hashForPath(entry.path)) ||
                         entry.action == CIPlanAction::changed || entry.action == CIPlanAction::own ||
                         entry.action == CIPlanAction::leave;
    if (touched) entries.push_back(entry);
  }
  return entries;
}

std::string CIRepositoryModel::templatesVersion() const { return sync_->templatesVersion(); }

std::optional<bool> CIRepositoryModel::hasConfig() const {
  if (!snapshot_) return std::nullopt;
  return snapshot_->config.has_value();
}

std::optional<std::string> CIRepositoryModel::recordedVersion() const {
  if (!review_) return std::nullopt;
  return review_->previous.version;
}

bool CIRepositoryModel::isBehindTemplates() const {
  const auto recorded = recordedVersion();
  return recorded && compareVersions(*recorded, templatesVersion()) == -1;
}

}  // namespace qv
