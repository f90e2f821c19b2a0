// One assembly of a repository's review with every item of the shipped catalogs chosen, a
// statusline, and a settings layer whose hook runs a script of the repository, so the paths
// after the write are worked out from a tree of 1,000 to 100,000 paths: the time per path
// should stay flat as the tree grows. No last sync waits, so nothing leaves the process.

#include <benchmark/benchmark.h>

#include <string>

#include "backend/in_memory_backend.hpp"
#include "review/repository_settings_sync.hpp"
#include "settings/layer_merge.hpp"

namespace {

using Sync = qv::RepositorySettingsSync;

template <class Items, class Name>
std::vector<std::string> namesOf(const Items& items, Name name) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(name(item));
  return names;
}

Sync::LayerList layers(qv::SettingsKind kind, const char* repositoryContent = "{}") {
  Sync::LayerList list;
  for (auto& layer : list) layer.kind = kind;
  list[0].target.scope = qv::SettingsScope::organization;
  list[1].target.scope = qv::SettingsScope::project;
  list[2].target.scope = qv::SettingsScope::repository;
  list[2].content = *qv::JSONObject::parse(repositoryContent);
  list[2].version = 1;
  return list;
}

Sync::ReviewInputs inputsWithTree(const Sync::Catalogs& catalog, int paths) {
  Sync::ReviewInputs inputs;
  inputs.gitHub.fullName = "acme/shop";
  inputs.gitHub.defaultBranch = "main";
  inputs.layers = layers(qv::SettingsKind::settings, R"({"model": "opus", "hooks": {"PostToolUse": [{"hooks": [
      {"type": "command", "command": "sh \"$CLAUDE_PROJECT_DIR/scripts/check.sh\""}]}]}})");
  inputs.statuslineLayers = layers(qv::SettingsKind::statusline, R"({"lines": [["model", "branch"]]})");
  inputs.skillsLayers = layers(qv::SettingsKind::skills);
  inputs.agentsLayers = layers(qv::SettingsKind::agents);
  inputs.hooksLayers = layers(qv::SettingsKind::hooks);
  inputs.rulesLayers = layers(qv::SettingsKind::rules);
  inputs.mcpLayers = layers(qv::SettingsKind::mcp);
  inputs.pluginsLayers = layers(qv::SettingsKind::plugins);
  inputs.statuslineConfiguration =
      qv::Layers::merge(Sync::layerContents(inputs.statuslineLayers), qv::Statusline::mergeRules());
  inputs.statuslineOutput =
      qv::Statusline::output(qv::Statusline::Target::repository, {}, inputs.statuslineConfiguration);
  inputs.wanted = {
      .statuslineConfigured = true,
      .skills = namesOf(catalog.skills.skills, [](const qv::Skill& skill) { return skill.name; }),
      .agents = namesOf(catalog.agents.agents, [](const qv::Agent& agent) { return agent.name; }),
      .hooks = namesOf(catalog.hooks.hooks, [](const qv::Hook& hook) { return hook.name; }),
      .rules = namesOf(catalog.rules.rules, [](const qv::Rule& rule) { return rule.name; }),
      .mcp = namesOf(catalog.mcp.servers, [](const qv::McpServer& server) { return server.name; }),
      .plugins = namesOf(catalog.plugins.plugins, [](const qv::Plugin& plugin) { return plugin.name; }),
  };
  inputs.inUse = Sync::inUse(inputs.wanted, inputs.states);
  inputs.hookScripts = true;
  qv::GitHubTree tree;
  for (int i = 0; i < paths; ++i) {
    tree.files.push_back({"src/module-" + std::to_string(i / 100) + "/file-" + std::to_string(i) + ".ts",
                          "sha-" + std::to_string(i), 1200, false});
  }
  inputs.tree = std::move(tree);
  return inputs;
}

void assemble(benchmark::State& state) {
  qv::McpCatalog mcp;
  mcp.servers = qv::McpCatalog::shared();
  const Sync sync{qv::InMemoryBackend::create(),
                  qv::GitHubClient(std::make_shared<qv::CurlTransport>(), "http://127.0.0.1:9"),
                  {qv::SettingsCatalog::shared(), qv::SkillCatalog::shared(),
                   qv::AgentCatalog{qv::AgentCatalog::shared()}, qv::HookCatalog::shared(),
                   qv::RuleCatalog::shared(), mcp, qv::PluginCatalog::shared()}};
  const Sync::ReviewInputs inputs = inputsWithTree(sync.catalog, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto review = sync.assemble(inputs, "token");
    if (!review) state.SkipWithError("the assembly failed");
    benchmark::DoNotOptimize(review);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(assemble)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
