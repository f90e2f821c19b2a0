/*
 * Decodes the shipped agents catalog and maps chosen agent names to catalog agents, to bringers
 * for the lists those agents carry, and to a file plan under .claude. The catalog is parsed once
 * through a function-local static, which both shared and sharedLoaded read. resolve splits names
 * into found agents and missing names, and bringers, items, planWrite and pathsToRead all start
 * from that split. The agents FileKind keys each file as agents/<name>.md and narrows the managed
 * record to such keys before planning.
 */
#include "catalog/agents.hpp"

#include "catalog/name_choice.hpp"
#include "json/json_record.hpp"
#include "resources/resource_bundle.hpp"

namespace qv {

// Strict decoding: a parse error, a failing top reader or any single failing agent makes the whole
// catalog none. No bad agent is skipped while the others load.
std::optional<AgentCatalog> AgentCatalog::decode(std::string_view bytes) {
  const auto document = JSONValue::parse(bytes);
  if (!document) return std::nullopt;
  JSONRecordReader top(*document);
  const JSONValue::Array& list = top.array("agents");
  if (top.failed()) return std::nullopt;
  AgentCatalog catalog;
  catalog.agents.reserve(list.size());
  for (const auto& element : list) {
    JSONRecordReader reader(element);
    Agent agent;
    agent.name = reader.string("name");
    agent.version = reader.integer("version");
    agent.title = reader.string("title");
    agent.summary = reader.string("summary");
    // An absent hooks list becomes empty here, while rules, mcp and plugins keep absence as none;
    // the bringers below turn none into an empty list.
    agent.hooks = reader.optionalStringList("hooks").value_or(std::vector<std::string>{});
    agent.rules = reader.optionalStringList("rules");
    agent.mcp = reader.optionalStringList("mcp");
    agent.plugins = reader.optionalStringList("plugins");
    agent.text = reader.string("text");
    // Checked once after every member is read, so a failure on any one member rejects the catalog.
    if (reader.failed()) return std::nullopt;
    catalog.agents.push_back(std::move(agent));
  }
  return catalog;
}

namespace {

const resources::LoadedCatalog<AgentCatalog>& loadedShared() {
  // Built on the first call to shared or sharedLoaded and kept for the rest of the run; a
  // function-local static is initialised once, even with concurrent first callers.
  static const auto loaded = resources::loadCatalogNoting<AgentCatalog>("agents-catalog", "json", AgentCatalog::decode);
  return loaded;
}

}  // namespace

const std::vector<Agent>& AgentCatalog::shared() { return loadedShared().catalog.agents; }

bool AgentCatalog::sharedLoaded() { return loadedShared().loaded; }

namespace Agents {

const Agent* findAgent(std::string_view name, std::span<const Agent> catalog) { return findByName(name, catalog); }

std::vector<std::string> listedNames(const JSONObject& layer) { return layer.stringList("agents"); }

std::vector<std::string> skipList(const JSONObject& layer) { return layer.stringList("skip"); }

JSONObject layerContent(const std::vector<std::string>& chosen, const std::vector<std::string>& skipped) {
  return choiceLayerContent("agents", chosen, skipped);
}

std::vector<std::string> chosenNames(std::span<const JSONObject> layers, std::span<const Bringer> bringers) {
  NameChoice choice(layers, "agents");
  for (const auto& bringer : bringers) choice.bring(bringer.agents);
  return choice.names();
}

std::pair<std::vector<Agent>, std::vector<std::string>> resolve(std::span<const Agent> catalog,
                                                                 const std::vector<std::string>& names) {
  return resolveByName(catalog, names);
}

namespace {

// One bringer per found agent, named after it, carrying one of its lists.
template <class Bringer, class List>
std::vector<Bringer> bringers(std::span<const Agent> catalog, const std::vector<std::string>& names, List list) {
  std::vector<Bringer> result;
  // Names resolve reports missing get no bringer; `list` picks which of the agent's lists the
  // bringer carries.
  for (const Agent& agent : resolve(catalog, names).first) result.push_back(Bringer{agent.name, list(agent)});
  return result;
}

}  // namespace

std::vector<Hooks::Bringer> hookBringers(std::span<const Agent> catalog, const std::vector<std::string>& names) {
  return bringers<Hooks::Bringer>(catalog, names, [](const Agent& agent) { return agent.hooks; });
}

std::vector<Rules::Bringer> ruleBringers(std::span<const Agent> catalog, const std::vector<std::string>& names) {
  // An agent without a rules list yields an empty list, so it still appears as a bringer.
  return bringers<Rules::Bringer>(catalog, names, [](const Agent& agent) { return agent.rules.value_or(std::vector<std::string>{}); });
}

std::vector<Mcp::Bringer> mcpBringers(std::span<const Agent> catalog, const std::vector<std::string>& names) {
  return bringers<Mcp::Bringer>(catalog, names, [](const Agent& agent) { return agent.mcp.value_or(std::vector<std::string>{}); });
}

std::vector<Plugins::Bringer> pluginBringers(std::span<const Agent> catalog, const std::vector<std::string>& names) {
  return bringers<Plugins::Bringer>(catalog, names,
                                    [](const Agent& agent) { return agent.plugins.value_or(std::vector<std::string>{}); });
}

namespace {
// For agent "reviewer" the key is "agents/reviewer.md"; with a non-empty folder no path function
// is used, so that key is also the path under .claude.
constexpr FileKind files = FileKind::oneFile("agents", ".md");
}  // namespace

std::string filePath(std::string_view name) { return files.fileKey(name); }

std::pair<std::vector<FilesWrite::Item>, std::vector<std::string>> items(std::span<const Agent> catalog,
                                                                          const std::vector<std::string>& names) {
  // Found agents are moved into oneFileItems, which moves each agent's text into its one file;
  // missing names go on to become the plan's unknown list.
  auto [found, missing] = resolve(catalog, names);
  return {files.oneFileItems(std::move(found)), std::move(missing)};
}

FilesWrite planWrite(std::span<const Agent> catalog, const std::vector<std::string>& names, const JSONObject& managed,
                     const FilesWrite::FileTexts& currentFiles, const FilesWrite::PathSet& replacing,
                     const FilesWrite::Fingerprint& fingerprint, bool catalogLoaded) {
  auto [planned, missing] = items(catalog, names);
  return files.plan(planned, std::move(missing), managed, currentFiles, replacing, fingerprint, catalogLoaded);
}

std::vector<std::string> pathsToRead(std::span<const Agent> catalog, const std::vector<std::string>& names,
                                     const JSONObject& managed) {
  // Names missing from the catalog add no path; only found agents' files and recorded agents/ keys
  // are read.
  return files.pathsToRead(items(catalog, names).first, managed);
}

}  // namespace Agents

}  // namespace qv
