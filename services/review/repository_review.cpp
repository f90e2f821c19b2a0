// The review of one managed repository: the identity check, the layers and last syncs read at
// once, the choices they make, the repository's files read one after another, and the
// hand-over to the assembly.

#include <algorithm>
#include <array>
#include <utility>

#include "platform/read_group.hpp"
#include "review/repository_settings_sync.hpp"
#include "settings/layer_merge.hpp"

namespace qv {

namespace {

using Sync = RepositorySettingsSync;

template <class T>
RepositorySyncResult<T> fromGitHub(GitHubResult<T> result) {
  if (!result) return std::unexpected(repositorySyncError(std::move(result.error())));
  return std::move(*result);
}

// The kinds read with their layers and last sync, in the order their reads start.
constexpr std::array otherKinds{SettingsKind::statusline, SettingsKind::skills, SettingsKind::agents,
                                SettingsKind::hooks,      SettingsKind::rules,  SettingsKind::mcp,
                                SettingsKind::plugins};

// The layers and last syncs of a review, read at once and awaited in the order they started.
// A failure is handed on only once every read still running was cancelled and waited for.
RepositorySyncResult<void> readLayersAndSyncs(const Sync& sync, Sync::ReviewInputs& inputs) {
  const Project& project = inputs.project;
  const ManagedRepository& repository = inputs.repository;
  ReadGroup<RepositorySyncError> reads;
  const std::array settings{
      reads.start([&](std::stop_token) { return sync.readOrganizationSettingsLayer(project); }),
      reads.start([&](std::stop_token) { return sync.readProjectSettingsLayer(project); }),
      reads.start([&](std::stop_token) { return sync.readRepositorySettingsLayer(repository); })};
  using LayersRead = ReadGroup<RepositorySyncError>::Read<Sync::LayerList>;
  using StateRead = ReadGroup<RepositorySyncError>::Read<std::optional<SyncState>>;
  std::array<std::pair<LayersRead, StateRead>, otherKinds.size()> kinds;
  for (std::size_t i = 0; i < otherKinds.size(); ++i) {
    const SettingsKind kind = otherKinds[i];
    kinds[i] = {reads.start([&, kind](std::stop_token stop) { return sync.readLayers(kind, project, repository, stop); }),
                reads.start([&, kind](std::stop_token) { return sync.readSyncState(repository, kind); })};
  }

  std::optional<RepositorySyncError> failure;
  const auto take = [&](auto read, auto& into) {
    if (failure) return;
    auto result = reads.await(read);
    if (result) {
      into = std::move(*result);
    } else {
      failure = std::move(result.error());
    }
  };
  for (std::size_t i = 0; i < settings.size(); ++i) take(settings[i], inputs.layers[i]);
  Sync::LayerList* layers[] = {&inputs.statuslineLayers, &inputs.skillsLayers, &inputs.agentsLayers,
                               &inputs.hooksLayers,      &inputs.rulesLayers,  &inputs.mcpLayers,
                               &inputs.pluginsLayers};
  std::optional<SyncState>* states[] = {&inputs.states.statusline, &inputs.states.skills, &inputs.states.agents,
                                        &inputs.states.hooks,      &inputs.states.rules,  &inputs.states.mcp,
                                        &inputs.states.plugins};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    take(kinds[i].first, *layers[i]);
    take(kinds[i].second, *states[i]);
  }
  reads.finish();
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

// The repository's files at one ref, read one after another. After a failure nothing more is
// read; the failure waits in `failure`. A file GitHub does not have is none, never a failure.
class FileReads {
 public:
  FileReads(const GitHubClient& gitHub, const GitHubRepository& repository, std::string ref, std::string_view token,
            std::stop_token stop)
      : gitHub_(gitHub), repository_(repository), ref_(std::move(ref)), token_(token), stop_(std::move(stop)) {}

  std::optional<GitHubFile> file(std::string_view path) {
    return kept(failure ? GitHubResult<std::optional<GitHubFile>>(std::nullopt)
                        : gitHub_.readFile(path, repository_, ref_, token_, stop_));
  }
  std::optional<GitHubFolderListing> folder(std::string_view path) {
    return kept(failure ? GitHubResult<std::optional<GitHubFolderListing>>(std::nullopt)
                        : gitHub_.listFolder(path, repository_, ref_, token_, stop_));
  }
  // A kind's files by the path its planning uses, read under `folder`.
  FilesWrite::FileTexts texts(const std::vector<std::string>& paths, std::string_view folder) {
    FilesWrite::FileTexts texts;
    for (const std::string& path : paths) {
      if (auto found = file(std::string(folder) + "/" + path)) texts.emplace(path, std::move(found->text));
    }
    return texts;
  }

  std::optional<RepositorySyncError> failure;

 private:
  template <class T>
  std::optional<T> kept(GitHubResult<std::optional<T>> result) {
    if (result) return std::move(*result);
    failure = repositorySyncError(std::move(result.error()));
    return std::nullopt;
  }

  const GitHubClient& gitHub_;
  const GitHubRepository& repository_;
  std::string ref_;
  std::string_view token_;
  std::stop_token stop_;
};

}  // namespace

RepositorySyncResult<Sync::Review> Sync::review(const ManagedRepository& repository, const Project& project,
                                                std::string_view token, std::stop_token stop) const {
  auto described = fromGitHub(gitHub.repository(repository.ownerLogin, repository.name, token, stop));
  if (!described) return std::unexpected(std::move(described.error()));
  // The owner and name now lead to another repository than the one registered.
  if (described->id != repository.githubRepoId) return std::unexpected(SyncError::repositoryReplaced());

  ReviewInputs inputs;
  inputs.repository = repository;
  inputs.project = project;
  inputs.gitHub = std::move(*described);
  if (auto read = readLayersAndSyncs(*this, inputs); !read) return std::unexpected(std::move(read.error()));
  const GitHubRepository& gitHubRepository = inputs.gitHub;
  inputs.statuslineConfiguration = Layers::merge(layerContents(inputs.statuslineLayers), Statusline::mergeRules());

  // What the last writes manage; hook scripts that the agents' record still holds are the hooks'.
  const JSONObject none;
  const auto managed = [&none](const std::optional<SyncState>& state) -> const JSONObject& {
    return state ? state->managed : none;
  };
  const auto [agentsManaged, hooksManaged] =
      Hooks::splitManagedRecord(managed(inputs.states.agents), managed(inputs.states.hooks));

  // The tree at the head serves skills detection and the hook scripts the settings run.
  const auto& skills = catalog.skills.skills;
  const bool detects = Skills::anyDetects(skills);
  inputs.found = SkillsDetection::defaults(skills);
  inputs.hookScripts = Hooks::anyScriptReferenced(layerContents(inputs.layers));
  std::optional<std::string> head;
  const auto readHead = [&]() -> RepositorySyncResult<void> {
    auto branch = fromGitHub(gitHub.branch(gitHubRepository.defaultBranch, gitHubRepository, token, stop));
    if (!branch) return std::unexpected(std::move(branch.error()));
    head = std::move(branch->commit.sha);
    return {};
  };
  if (detects || inputs.hookScripts) {
    if (auto read = readHead(); !read) return std::unexpected(std::move(read.error()));
    auto tree = fromGitHub(gitHub.treeOfCommit(*head, gitHubRepository, token, stop));
    if (!tree) return std::unexpected(std::move(tree.error()));
    inputs.tree = std::move(*tree);
    if (detects) {
      auto found = detectSkills(gitHubRepository, inputs.tree->files, token, stop);
      if (!found) return std::unexpected(std::move(found.error()));
      inputs.found = std::move(*found);
    }
  }

  // The names each kind's layers choose, with what the chosen skills and agents bring.
  Wanted& wanted = inputs.wanted;
  const auto& agents = catalog.agents.agents;
  wanted.skills = Skills::chosenNames(layerContents(inputs.skillsLayers), Skills::names(inputs.found));
  wanted.agents = Agents::chosenNames(layerContents(inputs.agentsLayers), Skills::agentBringers(skills, wanted.skills));
  wanted.hooks = Hooks::chosenNames(layerContents(inputs.hooksLayers), Agents::hookBringers(agents, wanted.agents),
                                    Skills::hookBringers(skills, wanted.skills));
  wanted.rules = Rules::chosenNames(layerContents(inputs.rulesLayers), Agents::ruleBringers(agents, wanted.agents),
                                    Skills::ruleBringers(skills, wanted.skills));
  wanted.mcp = Mcp::chosenNames(layerContents(inputs.mcpLayers), Agents::mcpBringers(agents, wanted.agents),
                                Skills::mcpBringers(skills, wanted.skills));

  // Languages only matter when a plugin is suggested for one.
  const auto& plugins = catalog.plugins.plugins;
  if (std::ranges::any_of(plugins, [](const Plugin& plugin) { return !plugin.languages.empty(); })) {
    auto languages = fromGitHub(gitHub.languages(gitHubRepository, token, stop));
    if (!languages) return std::unexpected(std::move(languages.error()));
    inputs.languages = std::move(*languages);
    // Storing is a courtesy to the other pages; the review goes on without it.
    if (repository.languages != inputs.languages) (void)backend->storeLanguages(inputs.languages, repository.id);
  }
  inputs.foundPlugins = Plugins::suggestedNames(inputs.languages, plugins);
  wanted.plugins = Plugins::chosenNames(layerContents(inputs.pluginsLayers), Agents::pluginBringers(agents, wanted.agents),
                                        Skills::pluginBringers(skills, wanted.skills), inputs.foundPlugins);
  inputs.statuslineOutput = Statusline::output(Statusline::Target::repository, {}, inputs.statuslineConfiguration);
  wanted.statuslineConfigured = inputs.statuslineOutput.configuration.has_value();
  inputs.inUse = inUse(wanted, inputs.states);

  // The files, one after another, all at one ref.
  const SettingsFileRead where = settingsFileRead(inputs.inUse, head, gitHubRepository);
  if (where.readsBranch) {
    if (auto read = readHead(); !read) return std::unexpected(std::move(read.error()));
  }
  FileReads files{gitHub, gitHubRepository, where.readsBranch ? *head : where.ref, token, stop};
  inputs.file = files.file(settingsPath);
  const bool readsMcp = inputs.inUse.mcp || !catalog.mcp.servers.empty();
  if (inputs.inUse.needsFiles()) {
    inputs.head = head;
    if (inputs.inUse.statusline) {
      inputs.configurationFile = files.file(statuslineConfigurationPath);
      inputs.runnerFile = files.file(statuslineRunnerPath);
      for (const Statusline::File& configured : Statusline::files(inputs.statuslineConfiguration)) {
        if (auto file = files.file(std::string(statuslineFolder) + "/" + configured.name)) {
          inputs.statuslineTexts.emplace(configured.name, std::move(file->text));
        }
      }
      // Without content, the managed files left in the folder are to be removed.
      if (!Statusline::hasContent(inputs.statuslineConfiguration)) inputs.statuslineFolder = files.folder(statuslineFolder);
    }
    inputs.skillFiles = files.texts(Skills::pathsToRead(skills, wanted.skills, managed(inputs.states.skills)),
                                    Skills::folder);
    inputs.agentFiles = files.texts(Agents::pathsToRead(agents, wanted.agents, agentsManaged), Agents::folder);
    inputs.hookFiles = files.texts(Hooks::pathsToRead(catalog.hooks.hooks, wanted.hooks, hooksManaged), Hooks::folder);
    inputs.ruleFiles = files.texts(Rules::pathsToRead(catalog.rules.rules, wanted.rules, managed(inputs.states.rules)),
                                   Rules::folder);
  }
  // Its servers are offered for adoption even when no MCP server is in use.
  if (readsMcp) inputs.mcpFile = files.file(Mcp::filePath);
  if (files.failure) return std::unexpected(std::move(*files.failure));

  auto settingsState = readSyncState(repository, SettingsKind::settings);
  if (!settingsState) return std::unexpected(std::move(settingsState.error()));
  inputs.settingsState = std::move(*settingsState);
  return assemble(std::move(inputs), token, std::move(stop));
}

}  // namespace qv
