#include "repository/repository_sync_model.hpp"

#include <fmt/format.h>

#include <utility>

#include "wording/explanation.hpp"

namespace qv {

namespace {

// The paths a kind's review still asks about with nothing chosen; none without that review.
template <typename KindReview>
FilesWrite::PathSet askedPaths(const std::optional<KindReview>& review) {
  FilesWrite::PathSet paths;
  if (!review) return paths;
  for (const auto& asked : review->plannedWrite().asked) paths.insert(asked.path);
  return paths;
}

// A chosen file or server survives a review only while the review still asks about it.
template <typename Set>
Set keepAsked(const Set& chosen, const Set& asked) {
  Set kept;
  for (const auto& text : chosen) {
    if (asked.contains(text)) kept.insert(text);
  }
  return kept;
}

std::string outcomeText(const RepositoryFileSync::Outcome& outcome, const std::string& branch,
                        const std::string& name) {
  using Sync = RepositoryFileSync;
  if (std::holds_alternative<Sync::committed>(outcome)) return fmt::format("Committed to {} of {}.", branch, name);
  if (const auto* merged = std::get_if<Sync::merged>(&outcome)) {
    return fmt::format("Merged pull request #{} into {} of {}.", merged->pullRequest, branch, name);
  }
  if (const auto* opened = std::get_if<Sync::pullRequestOpen>(&outcome)) {
    return fmt::format("Opened pull request #{} in {}. It waits for a review or a check.", opened->number, name);
  }
  return name + " is up to date.";
}

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

RepositorySyncModel::Status RepositorySyncModel::Status::from(const Review& review) {
  if (review.waiting) return pullRequestOpen{review.waiting->number, review.waiting->htmlUrl};
  if (const auto drift = review.allDrift(); !drift.empty()) return changedOutside{drift.size()};
  if (review.hasChanges()) return changesWaiting{review.changeCount()};
  return inSync{};
}

RepositorySyncModel::RepositorySyncModel(ManagedRepository repository, Project project,
                                         std::shared_ptr<RepositorySyncService> sync, TokenFunction token, Tasks& tasks)
    : repository_(std::move(repository)),
      project_(std::move(project)),
      sync_(std::move(sync)),
      token_(std::move(token)),
      tasks_(tasks) {}

template <typename Result, typename Call>
QCoro::Task<std::optional<Result>> RepositorySyncModel::perform(bool keepNotice, Call call,
                                                                std::optional<std::uint64_t> refresh) {
  auto self = shared_from_this();
  ++running_;
  setIsWorking(true);
  if (!keepNotice) setNotice(std::nullopt);
  auto running = tasks_.run(std::move(call));
  RepositorySyncResult<Result> result = co_await running;
  --running_;
  const bool overtaken = refresh && *refresh != lastRefresh_;
  if (!result && !overtaken) {
    const std::string text = Explanation::explainError(result.error());
    setNotice(Notice::problem(text));
    setStatus(Status::failed{text});
  }
  setIsWorking(running_ > 0);
  if (!result || overtaken) co_return std::nullopt;
  co_return std::move(*result);
}

void RepositorySyncModel::takeReview(Review review) {
  Decisions settings = decisions_;
  settings.prune(review.drift(SettingsKind::settings));
  Decisions statusline = statuslineDecisions_;
  statusline.prune(review.drift(SettingsKind::statusline));

  Mcp::NameSet ownServers;
  if (review.mcp) {
    for (const auto& asked : review.mcp->plan.asked) {
      if (asked.reason == McpWrite::Reason::own) ownServers.insert(asked.name);
    }
  }
  auto skills = keepAsked(replacing_, askedPaths(review.skills));
  auto agents = keepAsked(replacingAgents_, askedPaths(review.agents));
  auto hooks = keepAsked(replacingHooks_, askedPaths(review.hooks));
  auto rules = keepAsked(replacingRules_, askedPaths(review.rules));
  auto servers = keepAsked(replacingMcp_, ownServers);
  Status status = Status::from(review);

  setReview(std::move(review));
  setDecisions(std::move(settings));
  setStatuslineDecisions(std::move(statusline));
  set(replacing_, std::move(skills));
  set(replacingAgents_, std::move(agents));
  set(replacingHooks_, std::move(hooks));
  set(replacingRules_, std::move(rules));
  set(replacingMcp_, std::move(servers));
  setStatus(std::move(status));
}

QCoro::Task<void> RepositorySyncModel::refresh() {
  auto self = shared_from_this();
  const std::uint64_t number = ++lastRefresh_;
  const std::optional<std::string> token = co_await token_(repository_);
  if (!token) {
    if (number == lastRefresh_) setStatus(Status::failed{std::string(noTokenText)});
    co_return;
  }
  auto call = [this, &token] { return sync_->review(repository_, project_, *token); };
  std::optional<Review> review = co_await perform<Review>(true, call, number);
  if (review) takeReview(std::move(*review));
}

QCoro::Task<bool> RepositorySyncModel::write() {
  auto self = shared_from_this();
  if (!review_ || !openSettingsDecisions().empty() || !openStatuslineDecisions().empty()) co_return false;
  const std::optional<std::string> token = co_await token_(repository_);
  if (!token) co_return false;
  // What was reviewed and chosen when the write began, whatever a review taken meanwhile holds.
  const Review review = *review_;
  const RepositorySyncService::Replacements chosen = replacements();
  auto call = [this, &review, &chosen, &token] { return sync_->write(review, chosen, *token); };
  const auto outcome = co_await perform<RepositoryFileSync::Outcome>(false, call);
  if (!outcome) co_return false;
  set(replacing_, FilesWrite::PathSet{});
  set(replacingAgents_, FilesWrite::PathSet{});
  set(replacingHooks_, FilesWrite::PathSet{});
  set(replacingRules_, FilesWrite::PathSet{});
  set(replacingMcp_, Mcp::NameSet{});
  setNotice(Notice::success(outcomeText(*outcome, review.gitHub.defaultBranch, repository_.fullName())));
  co_await refresh();
  co_return true;
}

QCoro::Task<void> RepositorySyncModel::resolve(DriftChange change, RepositoryDriftChoice choice, SettingsKind kind) {
  auto self = shared_from_this();
  if (!review_) co_return;
  bool decided = true;
  if (choice == RepositoryDriftChoice::adopt) {
    const Review review = *review_;
    auto call = [this, &change, &review, kind] { return sync_->adoptDrift(change, review, kind); };
    const auto layer = co_await perform<SettingsLayer>(false, call);
    decided = layer.has_value();
  } else {
    // Nothing is sent: the next write replaces the value.
    setNotice(std::nullopt);
  }
  if (decided && (kind == SettingsKind::settings || kind == SettingsKind::statusline)) {
    Decisions made = decisions(kind);
    made.decide(choice, change);
    kind == SettingsKind::settings ? setDecisions(std::move(made)) : setStatuslineDecisions(std::move(made));
  }
  co_await refresh();
  // An adopted change that was the last thing in the way is written at once.
  if (choice == RepositoryDriftChoice::adopt && review_ && !review_->hasChanges() && openSettingsDecisions().empty() &&
      openStatuslineDecisions().empty()) {
    co_await write();
  }
}

QCoro::Task<void> RepositorySyncModel::afterAdoption(bool adopted, const std::string& success) {
  auto self = shared_from_this();
  if (adopted) setNotice(Notice::success(success));
  co_await refresh();
}

QCoro::Task<void> RepositorySyncModel::adoptSettings(std::vector<std::string> keys) {
  auto self = shared_from_this();
  if (!review_ || keys.empty()) co_return;
  const Review review = *review_;
  auto call = [this, &keys, &review] { return sync_->adoptSettings(keys, review); };
  const auto layer = co_await perform<SettingsLayer>(false, call);
  const std::string success = keys.size() == 1
                                  ? keys.front() + " is a setting of the repository now."
                                  : fmt::format("{} settings are settings of the repository now.", keys.size());
  co_await afterAdoption(layer.has_value(), success);
}

QCoro::Task<void> RepositorySyncModel::adoptItems() {
  auto self = shared_from_this();
  if (!review_ || review_->mcpOffers.empty()) co_return;
  const Review review = *review_;
  std::vector<std::string> names;
  for (const auto& offer : review.mcpOffers) names.push_back(offer.name);
  auto call = [this, &review] { return sync_->adoptMcpOffers(review); };
  const auto layer = co_await perform<SettingsLayer>(false, call);
  const std::string success =
      fmt::format("{} {} Quorvalent's now.", fmt::join(names, ", "), names.size() == 1 ? "is" : "are");
  co_await afterAdoption(layer.has_value(), success);
}

QCoro::Task<void> RepositorySyncModel::adoptStatusline() {
  auto self = shared_from_this();
  if (!review_) co_return;
  const Review review = *review_;
  auto call = [this, &review] { return sync_->adoptStatusline(review); };
  const auto layer = co_await perform<SettingsLayer>(false, call);
  const std::string success = "The statusline of the repository runs below the lines now.";
  co_await afterAdoption(layer.has_value(), success);
}

RepositorySyncService::Replacements RepositorySyncModel::replacements() const {
  return {replacing_, replacingAgents_, replacingHooks_, replacingRules_, replacingMcp_};
}

bool RepositorySyncModel::canWrite() const {
  if (!review_) return false;
  if (!review_->hasChanges(replacing_, replacingAgents_, replacingHooks_, replacingRules_, replacingMcp_)) {
    return false;
  }
  if (review_->settingsReview(replacingMcp_).firstErrorIndex()) return false;
  if (!review_->gitHub.isWritable()) return false;
  return openSettingsDecisions().empty() && openStatuslineDecisions().empty();
}

std::vector<DriftChange> RepositorySyncModel::openSettingsDecisions() const {
  if (!review_) return {};
  return decisions_.open(review_->drift(SettingsKind::settings));
}

std::vector<DriftChange> RepositorySyncModel::openStatuslineDecisions() const {
  if (!review_) return {};
  return statuslineDecisions_.open(review_->drift(SettingsKind::statusline));
}

const RepositorySyncModel::Decisions& RepositorySyncModel::decisions(SettingsKind kind) const {
  return kind == SettingsKind::settings ? decisions_ : statuslineDecisions_;
}

std::optional<SettingsReview> RepositorySyncModel::settingsReview() const {
  if (!review_) return std::nullopt;
  return review_->settingsReview(replacingMcp_);
}

std::optional<TextDiff> RepositorySyncModel::settingsDiff() const {
  const auto settings = settingsReview();
  if (!settings) return std::nullopt;
  return TextDiff(view(settings->current), settings->result);
}

std::optional<TextDiff> RepositorySyncModel::statuslineDiff() const {
  if (!review_ || !review_->statusline) return std::nullopt;
  const SettingsReview& configuration = review_->statusline->configuration;
  return TextDiff(view(configuration.current), configuration.result);
}

std::optional<McpWrite> RepositorySyncModel::mcpWrite() const {
  if (!review_ || !review_->mcp) return std::nullopt;
  if (replacingMcp_.empty()) return review_->mcp->plan;
  return review_->mcp->plannedWrite(replacingMcp_);
}

std::optional<TextDiff> RepositorySyncModel::mcpDiff() const {
  const auto write = mcpWrite();
  if (!write) return std::nullopt;
  const auto change = review_->mcp->fileChange(*write);
  if (!change || !change->text) return std::nullopt;
  return TextDiff(view(review_->mcp->current), *change->text);
}

}  // namespace qv
