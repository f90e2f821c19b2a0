// Writing a reviewed repository: one change on GitHub (a commit, or a pull request from the
// system's own branch merged at once when GitHub lets it), then one sync state per kind the
// review covers, so the next review knows what was written and what still waits. Refusals come
// before any request; a failed file write leaves one failed settings state behind.

#include <fmt/format.h>

#include <array>
#include <iterator>

#include "review/repository_settings_sync.hpp"
#include "writes/error_findings.hpp"

namespace qv {

namespace {

using Sync = RepositorySettingsSync;
using Outcome = RepositoryFileSync::Outcome;

// Case names as the code spells them, for the stored text of a failed write.
constexpr std::array gitHubCases{"forbidden",  "rateLimited", "protectedBranch", "conflict",
                                 "invalid",    "unexpected",  "missingWorkflowsPermission",
                                 "unauthorized", "notFound",  "unreadableResponse"};
static_assert(gitHubCases.size() == static_cast<std::size_t>(GitHubError::Case::unreadableResponse) + 1);
constexpr std::array urlCodes{"notConnectedToInternet", "networkConnectionLost", "cannotConnectToHost",
                              "cannotFindHost",         "timedOut",              "dnsLookupFailed",
                              "cancelled",              "secureConnectionFailed", "serverCertificateUntrusted",
                              "badURL",                 "unsupportedURL",        "tooManyRedirects",
                              "badServerResponse",      "unknown"};
static_assert(urlCodes.size() == static_cast<std::size_t>(URLError::Code::unknown) + 1);

std::string withMessage(std::string_view name, std::string_view message) {
  return message.empty() ? std::string(name) : fmt::format("{}: {}", name, message);
}

// The failure's case and its message, nothing else: the request's token and headers and
// GitHub's answer never reach the stored state, which everyone in the organization reads.
std::string failureText(const GitHubFailure& failure) {
  if (const auto* error = std::get_if<GitHubError>(&failure)) {
    return withMessage(gitHubCases[static_cast<std::size_t>(error->kind)],
                       error->carriesMessage() ? std::string_view(error->message) : std::string_view());
  }
  if (const auto* error = std::get_if<URLError>(&failure)) {
    return withMessage(urlCodes[static_cast<std::size_t>(error->code)], error->description);
  }
  return "notHTTP";
}

template <class KindReview>
std::optional<FilesWrite> plannedWrite(const std::optional<KindReview>& review, const FilesWrite::PathSet& replacing) {
  if (!review) return std::nullopt;
  return review->plannedWrite(replacing);
}

template <class KindReview>
void appendChanges(std::vector<GitHubFileChange>& changes, const std::optional<FilesWrite>& plan) {
  if (!plan) return;
  std::ranges::move(KindReview::fileChanges(*plan), std::back_inserter(changes));
}

bool writesFiles(const std::optional<FilesWrite>& plan) { return plan && plan->hasChanges(); }

// What every state stored after the file write shares.
struct OutcomeRecord {
  SyncStatus status = SyncStatus::synced;
  bool takesNew = true;
  std::optional<std::string> commit;
  std::optional<std::int64_t> pullRequest;

  static OutcomeRecord of(const Outcome& outcome) {
    struct Visitor {
      OutcomeRecord operator()(const RepositoryFileSync::committed& done) const {
        return {SyncStatus::synced, true, done.sha, std::nullopt};
      }
      OutcomeRecord operator()(const RepositoryFileSync::merged& done) const {
        return {SyncStatus::synced, true, done.sha, done.pullRequest};
      }
      OutcomeRecord operator()(const RepositoryFileSync::pullRequestOpen& open) const {
        return {SyncStatus::pullRequestOpen, false, std::nullopt, open.number};
      }
      OutcomeRecord operator()(const RepositoryFileSync::unchanged&) const { return {}; }
    };
    return std::visit(Visitor{}, outcome);
  }

  SyncState state(const UUID& repositoryId, SettingsKind kind, const JSONObject& next, const JSONObject& previous,
                  const LayerVersions& layerVersions) const {
    SyncState made;
    made.repositoryId = repositoryId;
    made.kind = kind;
    made.managed = takesNew ? next : previous;
    if (status == SyncStatus::pullRequestOpen) made.pending = next;
    made.layerVersions = layerVersions;
    made.status = status;
    made.commitSHA = commit;
    made.pullRequestNumber = pullRequest;
    return made;
  }
};

}  // namespace

RepositorySyncResult<Outcome> Sync::write(const Review& review, const FilesWrite::PathSet& replacing,
                                          const FilesWrite::PathSet& replacingAgents,
                                          const FilesWrite::PathSet& replacingHooks,
                                          const FilesWrite::PathSet& replacingRules, const Mcp::NameSet& replacingMcp,
                                          std::string_view token) const {
  const SettingsReview settings = review.settingsReview(replacingMcp);
  // Errors are reported even for a repository that cannot be written.
  if (auto blocking = errorFindings(settings.findings); !blocking.empty()) {
    return std::unexpected(SyncError::blocked(std::move(blocking)));
  }
  if (!review.gitHub.isWritable()) return std::unexpected(SyncError::readOnlyRepository());

  const std::optional<FilesWrite> skills = plannedWrite(review.skills, replacing);
  const std::optional<FilesWrite> agents = plannedWrite(review.agents, replacingAgents);
  const std::optional<FilesWrite> hooks = plannedWrite(review.hooks, replacingHooks);
  const std::optional<FilesWrite> rules = plannedWrite(review.rules, replacingRules);
  std::optional<McpWrite> mcp;
  std::optional<GitHubFileChange> mcpChange;
  if (review.mcp) {
    mcp = review.mcp->plannedWrite(replacingMcp);
    mcpChange = review.mcp->fileChange(*mcp);
  }
  const RepositoryFileSync::Message message = writeTexts(review, settings, skills, agents, hooks, rules, mcp);

  // Files only asked about do not count; the settings file's own changes take no part.
  const bool othersChange = (review.statusline && review.statusline->hasChanges()) || writesFiles(skills) ||
                            writesFiles(agents) || writesFiles(hooks) || writesFiles(rules) || mcpChange;
  const RepositoryFileSync fileSync(gitHub, std::string(RepositoryFileSync::settingsBranch), true);
  const SyncStrategy strategy = review.repository.syncStrategy;
  GitHubResult<Outcome> written = [&]() -> GitHubResult<Outcome> {
    if (!othersChange || !review.head) {
      return fileSync.writeFile(settings.result, settingsPath, review.gitHub, strategy, review.file, message, token);
    }
    std::vector<GitHubFileChange> changes;
    // A repository without a settings file gets one only when there is something to manage.
    if (settings.current ? *settings.current != settings.result : !settings.managed.isEmpty()) {
      changes.push_back({std::string(settingsPath), settings.result, false});
    }
    if (review.statusline) std::ranges::move(review.statusline->fileChanges(), std::back_inserter(changes));
    appendChanges<SkillsReview>(changes, skills);
    appendChanges<AgentsReview>(changes, agents);
    appendChanges<HooksReview>(changes, hooks);
    appendChanges<RulesReview>(changes, rules);
    if (mcpChange) changes.push_back(*mcpChange);
    return fileSync.writeChanges(changes, *review.head, review.gitHub, strategy, message, token);
  }();

  const UUID& repositoryId = review.repository.id;
  if (!written) {
    SyncState failed;
    failed.repositoryId = repositoryId;
    failed.kind = SettingsKind::settings;
    failed.managed = settings.previous;
    failed.layerVersions = settings.layerVersions;
    failed.status = SyncStatus::failed;
    failed.error = failureText(written.error());
    // The write's own failure is what the caller needs to hear; a failure to note it is not.
    (void)backend->recordSync(failed);
    return std::unexpected(repositorySyncError(std::move(written.error())));
  }

  // One state after another, in this order; the first that cannot be stored ends the write.
  const OutcomeRecord record = OutcomeRecord::of(*written);
  std::vector<SyncState> states;
  states.push_back(record.state(repositoryId, SettingsKind::settings, settings.managed, settings.previous,
                                settings.layerVersions));
  if (const auto& statusline = review.statusline) {
    const SettingsReview& configuration = statusline->configuration;
    states.push_back(record.state(repositoryId, SettingsKind::statusline, configuration.managed,
                                  configuration.previous, configuration.layerVersions));
  }
  const auto addFiles = [&](SettingsKind kind, const auto& kindReview, const std::optional<FilesWrite>& plan) {
    if (kindReview) {
      states.push_back(record.state(repositoryId, kind, plan->managed, kindReview->previous, kindReview->layerVersions));
    }
  };
  addFiles(SettingsKind::skills, review.skills, skills);
  addFiles(SettingsKind::agents, review.agents, agents);
  addFiles(SettingsKind::hooks, review.hooks, hooks);
  addFiles(SettingsKind::rules, review.rules, rules);
  if (review.mcp) {
    states.push_back(
        record.state(repositoryId, SettingsKind::mcp, mcp->managed, review.mcp->previous, review.mcp->layerVersions));
  }
  if (const auto& plugins = review.plugins) {
    states.push_back(
        record.state(repositoryId, SettingsKind::plugins, plugins->plan.managed, plugins->previous, plugins->layerVersions));
  }
  for (const SyncState& state : states) {
    if (auto stored = backend->recordSync(state); !stored) return std::unexpected(std::move(stored.error()));
  }
  return std::move(*written);
}

}  // namespace qv
