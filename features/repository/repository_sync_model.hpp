#pragma once
// The Claude Code settings of one managed repository as its page, the project's lists, the
// project-wide write and the overview see them: the last review, a status in one case, the
// person's choices of files and servers to write over and of what happens to each value changed
// by hand, and the outcome of the last operation in one notice.
//
// One model per repository, held by `std::shared_ptr`; read and changed on the user-interface
// thread only. Operations never throw: a failure becomes a problem notice and the status
// `failed`, and the review, decisions and choices stay as they were. No operation waits for
// another or refuses to start while one runs; the pages disable their actions while
// `isWorking()`, which holds while any operation runs. Refreshes may overlap (a page's load, its
// "Look again", the periodic check): only the one started last stores what it read, so an
// earlier one that ends later never puts an older review back. Worked-out values are computed on
// every read.

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "backend/account_records.hpp"
#include "repository/drift_decisions.hpp"
#include "repository/repository_sync_service.hpp"
#include "runtime/observable_model.hpp"
#include "runtime/tasks.hpp"
#include "text/text_diff.hpp"
#include "wording/notice.hpp"
#include "wording/repository_token.hpp"

namespace qv {

class RepositorySyncModel final : public ObservableModel, public std::enable_shared_from_this<RepositorySyncModel> {
  Q_OBJECT

 public:
  using Review = RepositorySettingsSync::Review;
  using Decisions = DriftDecisions<RepositoryDriftChoice>;
  using TokenFunction = RepositoryTokenFunction;

  // The state of the repository's settings in one case; equal by case and payload.
  struct Status {
    // A write would make this many changes.
    struct changesWaiting {
      std::size_t count = 0;
      friend bool operator==(const changesWaiting&, const changesWaiting&) = default;
    };
    // This many written values, of the settings file and the statusline configuration together,
    // were changed by hand.
    struct changedOutside {
      std::size_t count = 0;
      friend bool operator==(const changedOutside&, const changedOutside&) = default;
    };
    // The settings branch's pull request waits.
    struct pullRequestOpen {
      std::int64_t number = 0;
      std::string url;
      friend bool operator==(const pullRequestOpen&, const pullRequestOpen&) = default;
    };
    // The last operation failed; the text is the explanation shown.
    struct failed {
      std::string text;
      friend bool operator==(const failed&, const failed&) = default;
    };
    // No review yet.
    struct unknown {
      friend bool operator==(const unknown&, const unknown&) = default;
    };
    struct inSync {
      friend bool operator==(const inSync&, const inSync&) = default;
    };
    using Case = std::variant<changesWaiting, changedOutside, pullRequestOpen, failed, unknown, inSync>;

    Case value = unknown{};

    Status() = default;
    template <typename C>
      requires std::is_constructible_v<Case, C&&>
    Status(C&& status) : value(std::forward<C>(status)) {}  // NOLINT: each case is a status

    // A waiting pull request first, then drift, then changes; the person's choices take no part.
    static Status from(const Review& review);

    template <typename C>
    bool is() const {
      return std::holds_alternative<C>(value);
    }

    friend bool operator==(const Status&, const Status&) = default;
  };

  static constexpr std::string_view noTokenText = noRepositoryTokenText;

  // `tasks` must outlive the model.
  RepositorySyncModel(ManagedRepository repository, Project project, std::shared_ptr<RepositorySyncService> sync,
                      TokenFunction token, Tasks& tasks);

  const ManagedRepository& repository() const { return repository_; }
  const Project& project() const { return project_; }
  const UUID& id() const { return repository_.id; }
  const std::optional<Review>& review() const { return review_; }
  const Status& status() const { return status_; }
  const Decisions& decisions() const { return decisions_; }
  const Decisions& statuslineDecisions() const { return statuslineDecisions_; }
  const FilesWrite::PathSet& replacing() const { return replacing_; }
  const FilesWrite::PathSet& replacingAgents() const { return replacingAgents_; }
  const FilesWrite::PathSet& replacingHooks() const { return replacingHooks_; }
  const FilesWrite::PathSet& replacingRules() const { return replacingRules_; }
  const Mcp::NameSet& replacingMcp() const { return replacingMcp_; }
  bool isWorking() const { return isWorking_; }
  const std::optional<Notice>& notice() const { return notice_; }

  // Each stores its value and emits changed() only when it differs from the stored one.
  void setReview(std::optional<Review> review) { set(review_, std::move(review)); }
  void setStatus(Status status) { set(status_, std::move(status)); }
  void setDecisions(Decisions decisions) { set(decisions_, std::move(decisions)); }
  void setStatuslineDecisions(Decisions decisions) { set(statuslineDecisions_, std::move(decisions)); }
  void setIsWorking(bool working) { set(isWorking_, working); }
  void setNotice(std::optional<Notice> notice) { replace(notice_, std::move(notice)); }

  // Reviews the repository again; keeps the notice unless the review fails.
  QCoro::Task<void> refresh();
  // Writes the reviewed settings with the chosen replacements, then reviews again. Does nothing
  // without a review, while a drift change waits for a decision, or without a token. True only
  // when the write went through, so a skipped write is never counted as done.
  QCoro::Task<bool> write();
  // Decides one drift change of the settings file (`settings`) or the statusline configuration
  // (`statusline`): `adopt` takes the found value into the repository's own layer first. Always
  // reviews again; an adoption that leaves nothing to write and nothing open writes.
  QCoro::Task<void> resolve(DriftChange change, RepositoryDriftChoice choice, SettingsKind kind);
  // Takes these top-level keys of the repository's own settings file into its layer.
  QCoro::Task<void> adoptSettings(std::vector<std::string> keys);
  // Takes the MCP servers the review offers into the repository's layer.
  QCoro::Task<void> adoptItems();
  // Keeps the repository's own statusline command below the managed lines.
  QCoro::Task<void> adoptStatusline();

  // Choose (or un-choose) a file or server the write would leave alone to be written over.
  void replaceSkill(const std::string& path, bool replace) { choose(replacing_, path, replace); }
  void replaceAgent(const std::string& path, bool replace) { choose(replacingAgents_, path, replace); }
  void replaceHook(const std::string& path, bool replace) { choose(replacingHooks_, path, replace); }
  void replaceRule(const std::string& path, bool replace) { choose(replacingRules_, path, replace); }
  void replaceMcpServer(const std::string& name, bool replace) { choose(replacingMcp_, name, replace); }

  // ---- Worked out on every read ----
  // There is something to write under the choices, nothing stops it, the connected account may
  // write, and no drift change waits for a decision.
  bool canWrite() const;
  std::vector<DriftChange> openSettingsDecisions() const;
  std::vector<DriftChange> openStatuslineDecisions() const;
  // `statuslineDecisions()` for every kind but `settings`.
  const Decisions& decisions(SettingsKind kind) const;
  // The settings file's review under the chosen MCP servers.
  std::optional<SettingsReview> settingsReview() const;
  std::optional<TextDiff> settingsDiff() const;
  std::optional<TextDiff> statuslineDiff() const;
  // What the write does to .mcp.json under the chosen servers.
  std::optional<McpWrite> mcpWrite() const;
  std::optional<TextDiff> mcpDiff() const;

 private:
  // The busy frame of every service call. A failure becomes the problem notice and the status
  // `failed` with the same text; the result is none then. A refresh gives its number: once a
  // later refresh has started, its failure is dropped and its result is none.
  template <typename Result, typename Call>
  QCoro::Task<std::optional<Result>> perform(bool keepNotice, Call call,
                                             std::optional<std::uint64_t> refresh = std::nullopt);
  // Stores the review, prunes decisions and choices to it and sets the status, in one step.
  void takeReview(Review review);
  // After an adoption: the success notice when it worked, and a new review either way. Callers
  // keep `success` until the task ends (g++ 12 may destroy a temporary in an awaited call twice).
  QCoro::Task<void> afterAdoption(bool adopted, const std::string& success);

  template <typename Set>
  void choose(Set& set, const std::string& text, bool chosen) {
    if (chosen ? set.contains(text) : !set.contains(text)) return;
    change(set, [&](Set& field) { chosen ? (void)field.insert(text) : (void)field.erase(text); });
  }
  RepositorySyncService::Replacements replacements() const;

  ManagedRepository repository_;
  Project project_;
  std::optional<Review> review_;
  Status status_;
  Decisions decisions_;
  Decisions statuslineDecisions_;
  FilesWrite::PathSet replacing_, replacingAgents_, replacingHooks_, replacingRules_;
  Mcp::NameSet replacingMcp_;
  bool isWorking_ = false;
  // Operations under way, and the number of the last refresh started.
  std::size_t running_ = 0;
  std::uint64_t lastRefresh_ = 0;
  std::optional<Notice> notice_;
  std::shared_ptr<RepositorySyncService> sync_;
  TokenFunction token_;
  Tasks& tasks_;
};

}  // namespace qv
