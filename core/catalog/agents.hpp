#pragma once
// Agents: Markdown files under .claude/agents/ from the shipped agents catalog. An agents
// layer chooses catalog agents under "agents" and refuses brought ones under "skip"; skills
// bring agents, and a chosen agent brings hooks, rules, MCP servers and plugins in turn.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/files_write.hpp"
#include "catalog/hooks.hpp"
#include "catalog/mcp.hpp"
#include "catalog/plugins.hpp"
#include "catalog/rules.hpp"
#include "json/json_value.hpp"

namespace qv {

struct Agent {
  std::string name;  // identity, and the stem of the file name
  std::int64_t version = 0;
  std::string title;
  std::string summary;
  std::vector<std::string> hooks;  // always present
  std::optional<std::vector<std::string>> rules;
  std::optional<std::vector<std::string>> mcp;
  std::optional<std::vector<std::string>> plugins;
  std::string text;  // the whole file
  friend bool operator==(const Agent&, const Agent&) = default;
};

struct AgentCatalog {
  std::vector<Agent> agents;

  // The agents of the shipped resource, read once; empty when it cannot be read.
  static const std::vector<Agent>& shared();
  // False when the shipped resource was missing or malformed: plans then remove nothing.
  static bool sharedLoaded();
  // The resource format; none when any part of the document does not decode.
  static std::optional<AgentCatalog> decode(std::string_view bytes);

  friend bool operator==(const AgentCatalog&, const AgentCatalog&) = default;
};

namespace Agents {

// A chosen skill and the agents it brings, in its order.
struct Bringer {
  std::string name;
  std::vector<std::string> agents;
  friend bool operator==(const Bringer&, const Bringer&) = default;
};

// The repository folder every agent file key is relative to.
inline constexpr std::string_view folder = ".claude";

const Agent* findAgent(std::string_view name, std::span<const Agent> catalog);
// The string elements of the layer's "agents" and "skip" lists.
std::vector<std::string> listedNames(const JSONObject& layer);
std::vector<std::string> skipList(const JSONObject& layer);
// {"agents": chosen, "skip": skipped}, each member only when its list is not empty.
JSONObject layerContent(const std::vector<std::string>& chosen, const std::vector<std::string>& skipped);
// The merged "agents" of the layers, then the names the bringers bring unless a layer skips
// them; each name once. A listed name stays even when skipped.
std::vector<std::string> chosenNames(std::span<const JSONObject> layers, std::span<const Bringer> bringers);
// The agents found and the names not in the catalog, each name once, in order.
std::pair<std::vector<Agent>, std::vector<std::string>> resolve(std::span<const Agent> catalog,
                                                                 const std::vector<std::string>& names);
// One bringer per chosen agent found in the catalog, also when it brings nothing.
std::vector<Hooks::Bringer> hookBringers(std::span<const Agent> catalog, const std::vector<std::string>& names);
std::vector<Rules::Bringer> ruleBringers(std::span<const Agent> catalog, const std::vector<std::string>& names);
std::vector<Mcp::Bringer> mcpBringers(std::span<const Agent> catalog, const std::vector<std::string>& names);
std::vector<Plugins::Bringer> pluginBringers(std::span<const Agent> catalog, const std::vector<std::string>& names);
// "agents/" + name + ".md".
std::string filePath(std::string_view name);
// One item per found agent, its text as the one file, unchanged.
std::pair<std::vector<FilesWrite::Item>, std::vector<std::string>> items(std::span<const Agent> catalog,
                                                                          const std::vector<std::string>& names);
// The plan of the agents' files under .claude; keys of the record outside agents/ are not the
// agents'. `catalogLoaded` false (`AgentCatalog::sharedLoaded`) removes nothing.
FilesWrite planWrite(std::span<const Agent> catalog, const std::vector<std::string>& names, const JSONObject& managed,
                     const FilesWrite::FileTexts& currentFiles, const FilesWrite::PathSet& replacing,
                     const FilesWrite::Fingerprint& fingerprint, bool catalogLoaded = true);
// The keys to read under .claude before planning: the chosen agents' files and every agent
// file the managed record names, once each, ascending.
std::vector<std::string> pathsToRead(std::span<const Agent> catalog, const std::vector<std::string>& names,
                                     const JSONObject& managed);

}  // namespace Agents

}  // namespace qv
