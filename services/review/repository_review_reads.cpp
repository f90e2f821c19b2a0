// The reads a repository review makes of its layers, its last syncs and the repository's files,
// and the pure steps that decide what else it reads.

#include <string>
#include <unordered_map>
#include <utility>

#include "review/repository_settings_sync.hpp"
#include "text/utf8.hpp"

namespace qv {

namespace {

template <class T>
RepositorySyncResult<T> fromBackend(BackendResult<T> result) {
  if (!result) return std::unexpected(RepositorySyncError(std::move(result.error())));
  return std::move(*result);
}

}  // namespace

RepositorySyncResult<SettingsLayer> RepositorySettingsSync::readOrganizationSettingsLayer(
    const Project& project) const {
  return fromBackend(backend->readSettings(LayerTarget::organization(project.organizationId), SettingsKind::settings));
}

RepositorySyncResult<SettingsLayer> RepositorySettingsSync::readProjectSettingsLayer(const Project& project) const {
  return fromBackend(backend->readSettings(LayerTarget::project(project.id), SettingsKind::settings));
}

RepositorySyncResult<SettingsLayer> RepositorySettingsSync::readRepositorySettingsLayer(
    const ManagedRepository& repository) const {
  return fromBackend(backend->readSettings(LayerTarget::repository(repository.id), SettingsKind::settings));
}

std::array<JSONObject, 3> RepositorySettingsSync::layerContents(const LayerList& layers) {
  return {layers[0].content, layers[1].content, layers[2].content};
}

RepositorySyncResult<RepositorySettingsSync::LayerList> RepositorySettingsSync::readLayers(
    SettingsKind kind, const Project& project, const ManagedRepository& repository, std::stop_token stop) const {
  const std::array targets{LayerTarget::organization(project.organizationId), LayerTarget::project(project.id),
                           LayerTarget::repository(repository.id)};
  LayerList layers;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (stop.stop_requested()) {
      return std::unexpected(RepositorySyncError(URLError{URLError::Code::cancelled, "The read was cancelled."}));
    }
    auto layer = backend->readSettings(targets[i], kind);
    if (!layer) return std::unexpected(RepositorySyncError(std::move(layer.error())));
    layers[i] = std::move(*layer);
  }
  return layers;
}

RepositorySyncResult<std::optional<SyncState>> RepositorySettingsSync::readSyncState(
    const ManagedRepository& repository, SettingsKind kind) const {
  return fromBackend(backend->readSyncStates(repository.id, kind));
}

RepositorySyncResult<std::vector<SkillsDetection::Found>> RepositorySettingsSync::detectSkills(
    const GitHubRepository& gitHubRepository, const std::vector<GitHubTree::File>& files, std::string_view token,
    std::stop_token stop) const {
  std::vector<std::string> paths;
  std::unordered_map<std::string, std::string> shaByPath;
  // A path listed twice is one file: its first entry, read once.
  for (const auto& file : files) {
    if (!file.isLink && shaByPath.try_emplace(file.path, file.sha).second) paths.push_back(file.path);
  }
  SkillsDetection::Texts texts;
  for (const auto& path : Skills::packageJSONPaths(paths)) {
    auto bytes = gitHub.readBlob(shaByPath.at(path), gitHubRepository, token, stop);
    if (!bytes) return std::unexpected(repositorySyncError(std::move(bytes.error())));
    if (text::isValidUtf8(*bytes)) texts.emplace(path, std::move(*bytes));
  }
  return SkillsDetection::detect(catalog.skills.skills, paths, texts);
}

RepositorySyncResult<RepositorySettingsSync::Settled> RepositorySettingsSync::settleSyncState(
    const std::optional<SyncState>& state, const GitHubRepository& gitHubRepository, std::string_view token,
    std::stop_token stop) const {
  if (!state) return Settled{};
  if (state->status != SyncStatus::pullRequestOpen || !state->pullRequestNumber || !state->pending) {
    return Settled{state->managed, std::nullopt};
  }
  auto pullRequest = gitHub.pullRequest(*state->pullRequestNumber, gitHubRepository, token, std::move(stop));
  if (!pullRequest) return std::unexpected(repositorySyncError(std::move(pullRequest.error())));
  if (pullRequest->merged == true) {
    const SyncState merged{state->repositoryId,  state->kind,          *state->pending,
                           std::nullopt,         state->layerVersions, SyncStatus::synced,
                           pullRequest->mergeCommitSha, state->pullRequestNumber, std::nullopt,
                           std::nullopt};
    if (auto recorded = backend->recordSync(merged); !recorded) {
      return std::unexpected(RepositorySyncError(std::move(recorded.error())));
    }
    return Settled{*state->pending, std::nullopt};
  }
  if (pullRequest->state == "open") return Settled{state->managed, std::move(*pullRequest)};
  return Settled{state->managed, std::nullopt};
}

RepositorySettingsSync::InUse RepositorySettingsSync::inUse(const Wanted& wanted, const SyncStates& states) {
  const JSONObject none;
  const auto managed = [&none](const std::optional<SyncState>& state) -> const JSONObject& {
    return state ? state->managed : none;
  };
  const bool hooksRecorded = !Hooks::splitManagedRecord(managed(states.agents), managed(states.hooks)).second.isEmpty();
  return {
      .statusline = wanted.statuslineConfigured || states.statusline.has_value(),
      .skills = !wanted.skills.empty() || states.skills.has_value(),
      .agents = !wanted.agents.empty() || states.agents.has_value(),
      .hooks = !wanted.hooks.empty() || states.hooks.has_value() || hooksRecorded,
      .rules = !wanted.rules.empty() || states.rules.has_value(),
      .mcp = !wanted.mcp.empty() || states.mcp.has_value(),
      .plugins = !wanted.plugins.empty() || states.plugins.has_value(),
  };
}

RepositorySettingsSync::SettingsFileRead RepositorySettingsSync::settingsFileRead(
    const InUse& inUse, const std::optional<std::string>& head, const GitHubRepository& gitHubRepository) {
  if (head) return {false, *head};
  if (inUse.needsFiles()) return {true, {}};
  return {false, gitHubRepository.defaultBranch};
}

std::optional<FilesWrite::PathSet> RepositorySettingsSync::pathsAfterWrite(const std::optional<GitHubTree>& tree,
                                                                           const std::optional<FilesWrite>& skills,
                                                                           const std::optional<FilesWrite>& agents,
                                                                           const std::optional<FilesWrite>& hooks) {
  if (!tree || tree->isTruncated) return std::nullopt;
  FilesWrite::PathSet paths;
  for (const auto& file : tree->files) paths.insert(file.path);
  const std::pair<const std::optional<FilesWrite>*, std::string_view> writes[] = {
      {&skills, Skills::folder}, {&agents, Agents::folder}, {&hooks, Hooks::folder}};
  for (const auto& [write, folder] : writes) {
    if (!*write) continue;
    const auto repositoryPath = [folder](std::string_view planned) {
      return std::string(folder) + "/" + std::string(planned);
    };
    for (const auto& removed : (*write)->remove) paths.erase(repositoryPath(removed));
    for (const auto& written : (*write)->write) paths.insert(repositoryPath(written.path));
  }
  return paths;
}

}  // namespace qv
