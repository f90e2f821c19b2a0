#pragma once
// The CI workflow files of one managed repository, kept in line with its `.github/ci.json`: the
// last look at its CI state on GitHub and the review of that state against the templates this
// application renders, the files changed outside the application that the person chose to have
// written over, the open CI pull request, and the outcome of the last operation in one notice.
// From these it works out what the CI pages show: one status with a short text and a level, why
// a project-wide write leaves the repository out, and the latest run of each of the three
// workflows it writes. A write is always one pull request from "quorvalent/ci".
//
// One model per repository, held by `std::shared_ptr`; read and changed on the user-interface
// thread only. Nothing throws: failures end in `failure`, the notice, the refused permission, or
// a result of false or none. Only a write refuses to start while the model works; a look and a
// review start regardless, and whichever ends first lowers the busy flag. Worked-out values are
// computed on every read.

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "backend/account_records.hpp"
#include "ci/ci_sync_service.hpp"
#include "overview/overview.hpp"
#include "runtime/observable_model.hpp"
#include "runtime/tasks.hpp"
#include "wording/notice.hpp"
#include "wording/repository_token.hpp"

namespace qv {

class CIRepositoryModel final : public ObservableModel, public std::enable_shared_from_this<CIRepositoryModel> {
  Q_OBJECT

 public:
  using TokenFunction = RepositoryTokenFunction;

  // The CI pull request as far as the model knows it.
  struct PullRequest {
    std::int64_t number = 0;
    std::string url;
    friend bool operator==(const PullRequest&, const PullRequest&) = default;
  };

  // One of the three workflows this application writes, with its latest run that counts.
  struct Run {
    std::string title;
    std::string path;
    std::optional<GitHubWorkflowRun> run;

    std::string stateText() const;
    Overview::Level stateKind() const;

    friend bool operator==(const Run&, const Run&) = default;
  };

  // The state of the repository's CI files in one case; equal by case and payload.
  struct Status {
    // This many files differ, the lock not counted; at least 1.
    struct toWrite {
      std::size_t count = 1;
      friend bool operator==(const toWrite&, const toWrite&) = default;
    };
    // The lock records this templates version, newer than the one rendered here.
    struct newer {
      std::string version;
      friend bool operator==(const newer&, const newer&) = default;
    };
    struct pullRequestOpen {
      std::int64_t number = 0;
      std::string url;
      friend bool operator==(const pullRequestOpen&, const pullRequestOpen&) = default;
    };
    // The last look failed; the text is `failure`.
    struct failed {
      std::string text;
      friend bool operator==(const failed&, const failed&) = default;
    };
    struct unknown {
      friend bool operator==(const unknown&, const unknown&) = default;
    };
    // No `.github/ci.json`, or no review.
    struct noConfig {
      friend bool operator==(const noConfig&, const noConfig&) = default;
    };
    struct upToDate {
      friend bool operator==(const upToDate&, const upToDate&) = default;
    };
    struct doesNotRender {
      friend bool operator==(const doesNotRender&, const doesNotRender&) = default;
    };
    struct missingWorkflowsPermission {
      friend bool operator==(const missingWorkflowsPermission&, const missingWorkflowsPermission&) = default;
    };
    using Case = std::variant<toWrite, newer, pullRequestOpen, failed, unknown, noConfig, upToDate, doesNotRender,
                              missingWorkflowsPermission>;

    Case value = unknown{};

    Status() = default;
    template <typename C>
      requires std::is_constructible_v<Case, C&&>
    Status(C&& status) : value(std::forward<C>(status)) {}  // NOLINT: each case is a status

    template <typename C>
    bool is() const {
      return std::holds_alternative<C>(value);
    }

    friend bool operator==(const Status&, const Status&) = default;
  };

  static constexpr std::string_view noTokenText = noRepositoryTokenText;
  static constexpr std::string_view noWriteAccessText = "The connected GitHub account cannot write to it.";
  static constexpr std::string_view doesNotRenderText = "Its .github/ci.json does not render.";

  // `tasks` must outlive the model.
  CIRepositoryModel(ManagedRepository repository, Project project, std::shared_ptr<CISyncService> sync,
                    TokenFunction token, Tasks& tasks);

  const ManagedRepository& repository() const { return repository_; }
  const Project& project() const { return project_; }
  const UUID& id() const { return repository_.id; }
  const std::optional<CISync::Snapshot>& snapshot() const { return snapshot_; }
  const std::optional<CISync::Review>& review() const { return review_; }
  const CIReplacing& replacing() const { return replacing_; }
  const std::optional<PullRequest>& pullRequest() const { return pullRequest_; }
  bool lacksWorkflowsPermission() const { return lacksWorkflowsPermission_; }
  const std::optional<std::string>& failure() const { return failure_; }
  bool isWorking() const { return isWorking_; }
  const std::optional<Notice>& notice() const { return notice_; }

  // Each stores its value and emits changed() only when it differs from the stored one.
  void setSnapshot(std::optional<CISync::Snapshot> snapshot) { set(snapshot_, std::move(snapshot)); }
  void setReview(std::optional<CISync::Review> review) { set(review_, std::move(review)); }
  void setPullRequest(std::optional<PullRequest> pullRequest) { set(pullRequest_, std::move(pullRequest)); }
  void setLacksWorkflowsPermission(bool lacks) { set(lacksWorkflowsPermission_, lacks); }
  void setFailure(std::optional<std::string> failure) { set(failure_, std::move(failure)); }
  void setIsWorking(bool working) { set(isWorking_, working); }
  void setNotice(std::optional<Notice> notice) { replace(notice_, std::move(notice)); }
  // Chooses (or un-chooses) a file changed outside the application to be written over.
  void setReplacing(const std::string& path, bool replace);

  // A look: reads the CI state and, when the repository has a `.github/ci.json`, its review. A
  // failure keeps what an earlier look found beside the failure.
  QCoro::Task<void> refresh();
  // The review of the current snapshot with `config` in place of the repository's own; the
  // model's review stays. None without a snapshot, a token, or when the review fails.
  QCoro::Task<std::optional<CISync::Review>> review(std::string config);
  // Writes what `review` plans, writing over the chosen files, then looks again; true when the
  // write went through. Refuses at once while the model works.
  QCoro::Task<bool> write(CISync::Review review, CIReplacing replacing);

  // ---- Worked out on every read ----
  Status status() const;
  std::pair<std::string, Overview::Level> statusText() const;
  // Why a project-wide write leaves the repository out; none when it does not, or when there
  // is nothing to hold back.
  std::optional<std::string> heldReason() const;
  // Whether a project-wide write writes the repository now.
  bool canWrite() const;
  // Empty before a look, or when GitHub's runs could not be read.
  std::vector<Run> runs() const;
  // The planned files that touch a file changed outside the application, or one it wrote before
  // that is gone.
  std::vector<CIPlanEntry> changedOutside() const;
  std::string templatesVersion() const;
  // None before a look.
  std::optional<bool> hasConfig() const;
  // The templates version the repository's lock records.
  std::optional<std::string> recordedVersion() const;
  bool isBehindTemplates() const;

 private:
  // The templates version the lock records, when the review renders and it is newer than the
  // templates'; none otherwise.
  std::optional<std::string> newerRecorded() const;

  ManagedRepository repository_;
  Project project_;
  std::optional<CISync::Snapshot> snapshot_;
  std::optional<CISync::Review> review_;
  CIReplacing replacing_;
  std::optional<PullRequest> pullRequest_;
  bool lacksWorkflowsPermission_ = false;
  std::optional<std::string> failure_;
  bool isWorking_ = false;
  std::optional<Notice> notice_;
  std::shared_ptr<CISyncService> sync_;
  TokenFunction token_;
  Tasks& tasks_;
};

}  // namespace qv
