// The assembly of a repository's review from what its reads found: the last syncs settled, the
// review of every kind in use, the MCP offers, what catalog items add to the settings file, and
// the settings and statusline reviews.

#include <utility>
#include <vector>

#include "review/repository_settings_sync.hpp"
#include "settings/layer_merge.hpp"
#include "settings/settings_file.hpp"

namespace qv {

namespace {

using Sync = RepositorySettingsSync;

std::optional<std::string_view> textOf(const std::optional<GitHubFile>& file) {
  return file ? std::optional<std::string_view>(file->text) : std::nullopt;
}

std::optional<std::string> copiedText(const std::optional<GitHubFile>& file) {
  return file ? std::optional<std::string>(file->text) : std::nullopt;
}

// The "mcpServers" object of .mcp.json; empty for a file that is missing, blank or not an
// object, or a member that is not an object: offers never fail a review.
JSONObject foundServers(const std::optional<GitHubFile>& mcpFile) {
  auto file = SettingsFile::read(textOf(mcpFile));
  if (!file || !*file) return {};
  const JSONValue* servers = (*file)->getValue("mcpServers");
  const JSONObject* object = servers ? servers->ifObject() : nullptr;
  return object ? *object : JSONObject{};
}

}  // namespace

RepositorySyncResult<Sync::Review> Sync::assemble(ReviewInputs inputs, std::string_view token,
                                                  std::stop_token stop) const {
  // The last syncs, one after another; only the settings kind's pull request is kept waiting.
  const std::optional<SyncState>* states[] = {&inputs.settingsState,  &inputs.states.statusline,
                                              &inputs.states.skills,  &inputs.states.agents,
                                              &inputs.states.hooks,   &inputs.states.rules,
                                              &inputs.states.mcp,     &inputs.states.plugins};
  std::vector<Settled> settled;
  for (const std::optional<SyncState>* state : states) {
    auto kind = settleSyncState(*state, inputs.gitHub, token, stop);
    if (!kind) return std::unexpected(std::move(kind.error()));
    settled.push_back(std::move(*kind));
  }
  auto& [settingsManaged, waiting] = settled[0];
  const JSONObject& statuslineManaged = settled[1].managed;
  const JSONObject& skillsManaged = settled[2].managed;
  const JSONObject& rulesManaged = settled[5].managed;
  const JSONObject& mcpManaged = settled[6].managed;
  const JSONObject& pluginsManaged = settled[7].managed;
  // Hook entries the agents' record still holds belong to the hooks.
  auto [agentsManaged, hooksManaged] = Hooks::splitManagedRecord(settled[3].managed, settled[4].managed);

  const InUse& inUse = inputs.inUse;
  const Wanted& wanted = inputs.wanted;
  Review review;
  if (inUse.agents) {
    review.agents = AgentsReview{wanted.agents, agentsManaged, std::move(inputs.agentFiles),
                                 layerVersions(inputs.agentsLayers), catalog.agents};
  }
  if (inUse.hooks) {
    review.hooks = HooksReview{wanted.hooks, hooksManaged, std::move(inputs.hookFiles),
                               layerVersions(inputs.hooksLayers), catalog.hooks};
  }
  if (inUse.rules) {
    review.rules = RulesReview{wanted.rules, rulesManaged, std::move(inputs.ruleFiles),
                               layerVersions(inputs.rulesLayers), catalog.rules};
  }
  if (inUse.skills) {
    review.skills = SkillsReview{wanted.skills, skillsManaged, std::move(inputs.skillFiles),
                                 layerVersions(inputs.skillsLayers), catalog.skills};
  }

  const auto mcpContents = layerContents(inputs.mcpLayers);
  if (inUse.mcp) {
    auto mcp = McpReview::make(wanted.mcp, Mcp::chosenValues(mcpContents), mcpManaged, copiedText(inputs.mcpFile),
                               layerVersions(inputs.mcpLayers), catalog.mcp);
    if (!mcp) return std::unexpected(RepositorySyncError(std::move(mcp.error())));
    review.mcp = std::move(*mcp);
  }
  review.mcpOffers = McpAdopt::offers(catalog.mcp.servers, mcpContents, mcpManaged, foundServers(inputs.mcpFile));

  if (inUse.plugins) {
    // A settings file that does not read plans against nothing here; its review says why.
    auto current = SettingsFile::read(textOf(inputs.file));
    review.plugins = PluginsReview::make(wanted.plugins, pluginsManaged, settingsManaged,
                                         current ? *current : std::nullopt, layerVersions(inputs.pluginsLayers),
                                         catalog.plugins);
  }

  // What catalog items put into the settings file, under the layers.
  std::vector<JSONObject> added;
  if (inUse.hooks) added.push_back(Hooks::settingsEntries(catalog.hooks.hooks, wanted.hooks));
  if (review.mcp) added.push_back(review.mcp->plan.settings);
  if (review.plugins) added.push_back(review.plugins->plan.settings);
  const JSONObject catalogSettings = Layers::merge(added, catalog.settings.mergeRules());

  const std::array<SettingsReview::Layer, 3> settingsLayers{
      SettingsReview::Layer{inputs.layers[0], LayerFile::organization},
      SettingsReview::Layer{inputs.layers[1], LayerFile::project},
      SettingsReview::Layer{inputs.layers[2], LayerFile::repository}};

  // The paths the hook scripts are looked for in, once the planned file writes are made.
  std::optional<FilesWrite::PathSet> paths;
  if (inputs.hookScripts) {
    const auto plan = [](const auto& kind) {
      return kind ? std::optional<FilesWrite>(kind->plannedWrite()) : std::nullopt;
    };
    paths = pathsAfterWrite(inputs.tree, plan(review.skills), plan(review.agents), plan(review.hooks));
  }

  auto settings = SettingsReview::compute(settingsLayers, {}, catalogSettings, inputs.statuslineConfiguration,
                                          Statusline::Target::repository, paths, settingsManaged,
                                          copiedText(inputs.file), catalog.settings);
  if (!settings) return std::unexpected(RepositorySyncError(std::move(settings.error())));

  if (inUse.statusline) {
    std::optional<std::vector<std::string>> foundNames;
    std::vector<std::string> others;
    if (inputs.statuslineFolder) {
      foundNames = std::move(inputs.statuslineFolder->files);
      others = std::move(inputs.statuslineFolder->others);
    }
    auto statusline = StatuslineReview::compute(
        Statusline::Target::repository, inputs.statuslineOutput, inputs.statuslineConfiguration, settings->result,
        statuslineManaged, copiedText(inputs.configurationFile), copiedText(inputs.runnerFile),
        inputs.statuslineTexts, foundNames, others, layerVersions(inputs.statuslineLayers));
    if (!statusline) return std::unexpected(RepositorySyncError(std::move(statusline.error())));
    review.statusline = std::move(*statusline);
  }

  review.repository = std::move(inputs.repository);
  review.project = std::move(inputs.project);
  review.gitHub = std::move(inputs.gitHub);
  review.file = std::move(inputs.file);
  review.layers = std::move(inputs.layers);
  review.waiting = std::move(waiting);
  review.review = std::move(*settings);
  review.statuslineLayers = std::move(inputs.statuslineLayers);
  review.configurationFile = std::move(inputs.configurationFile);
  review.runnerFile = std::move(inputs.runnerFile);
  review.head = std::move(inputs.head);
  review.skillsLayers = std::move(inputs.skillsLayers);
  review.found = std::move(inputs.found);
  review.agentsLayers = std::move(inputs.agentsLayers);
  review.hooksLayers = std::move(inputs.hooksLayers);
  review.rulesLayers = std::move(inputs.rulesLayers);
  review.mcpLayers = std::move(inputs.mcpLayers);
  review.pluginsLayers = std::move(inputs.pluginsLayers);
  review.languages = std::move(inputs.languages);
  review.foundPlugins = std::move(inputs.foundPlugins);
  review.mergeRules = catalog.settings.mergeRules();
  return review;
}

}  // namespace qv
