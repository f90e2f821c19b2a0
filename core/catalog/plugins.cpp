/*
 * Decodes the shipped plugins catalog and decides which plugins a repository's settings enable.
 * `fromValue` and the catalog constructor turn JSON items into `Plugin` values. `suggestedNames`
 * picks plugins by how much of the repository's bytes their languages make up. `chosenNames`
 * combines layer lists, brought names and suggestions through `NameChoice`. `planWrite` then turns
 * the chosen names into "enabledPlugins", "extraKnownMarketplaces" and a managed record, leaving
 * plugins the file enabled by itself to the file.
 */
#include "catalog/plugins.hpp"

#include <unordered_set>
#include <utility>

#include "catalog/catalog_items.hpp"
#include "catalog/name_choice.hpp"
#include "resources/resource_bundle.hpp"
#include "settings/layer_merge.hpp"
#include "text/unicode_text.hpp"

namespace qv {

std::optional<Plugin> Plugin::fromValue(const JSONValue& value) {
  const JSONObject* object = value.ifObject();
  if (!object) return std::nullopt;
  const JSONValue* name = object->getValue("name");
  const std::optional<std::int64_t> version = Catalog::versionMember(*object);
  const JSONValue* marketplace = object->getValue("marketplace");
  if (!name || !name->ifString() || !version || !marketplace || !marketplace->ifString()) return std::nullopt;

  Plugin plugin;
  plugin.name = *name->ifString();
  plugin.version = *version;
  // A missing title falls back to the plugin's name.
  plugin.title = Catalog::stringMember(*object, "title", plugin.name);
  plugin.summary = Catalog::stringMember(*object, "summary");
  plugin.marketplace = *marketplace->ifString();
  // A "source" that is not an object is ignored, so the plugin declares no marketplace.
  if (const JSONValue* source = object->getValue("source"); source && source->ifObject()) plugin.source = *source->ifObject();
  plugin.languages = object->stringList("languages");
  return plugin;
}

PluginCatalog::PluginCatalog(const JSONObject& root) : plugins(Catalog::listItems(root, "plugins", Plugin::fromValue)) {}

std::optional<PluginCatalog> PluginCatalog::decode(std::string_view bytes) {
  const std::optional<JSONObject> root = Catalog::rootObject(bytes);
  if (!root) return std::nullopt;
  return PluginCatalog(*root);
}

PluginCatalog PluginCatalog::load() { return resources::loadCatalog<PluginCatalog>("plugins-catalog", "json", decode); }

const PluginCatalog& PluginCatalog::shared() {
  // The function-local static is initialized once, thread-safely, on first call.
  static const PluginCatalog catalog = load();
  return catalog;
}

namespace Plugins {

const Plugin* findPlugin(std::string_view name, std::span<const Plugin> plugins) { return findByName(name, plugins); }

std::vector<std::string> listedNames(const JSONObject& layer) { return layer.stringList("plugins"); }

JSONObject layerContent(const std::vector<std::string>& names, const std::vector<std::string>& skip) {
  return choiceLayerContent("plugins", names, skip);
}

std::optional<bool> lspSetting(const JSONObject& layer) {
  const JSONValue* value = layer.getValue("lsp");
  // A non-boolean "lsp" counts as unset.
  return value && value->ifBool() ? std::optional<bool>(*value->ifBool()) : std::nullopt;
}

bool suggestionsOn(std::span<const JSONObject> layers) {
  // Only an explicit false turns suggestions off. A missing or non-boolean "lsp" keeps them on.
  return lspSetting(Layers::merge(layers, MergeRules{})) != std::optional<bool>(false);
}

std::vector<std::string> suggestedNames(const Languages::ByteCounts& bytesByLanguage, std::span<const Plugin> plugins) {
  const double total = Languages::totalBytes(bytesByLanguage);
  // Without any bytes or plugins there is nothing to measure against.
  if (total <= 0 || plugins.empty()) return {};
  // For 1000 bytes and a share of 0.05, the threshold is 50. A plugin for C++ (30 bytes) and C (25
  // bytes) sums to 55 and is suggested. Languages without counts add nothing.
  const double threshold = total * suggestionShare;
  std::vector<std::string> names;
  for (const Plugin& plugin : plugins) {
    if (plugin.languages.empty()) continue;
    std::vector<std::int64_t> counts;  // a language listed twice counts twice
    for (const std::string& language : plugin.languages) {
      if (const auto count = bytesByLanguage.find(language); count != bytesByLanguage.end()) {
        counts.push_back(count->second);
      }
    }
    if (Languages::totalBytes(counts) >= threshold) names.push_back(plugin.name);
  }
  return names;
}

std::vector<std::string> chosenNames(std::span<const JSONObject> layers, std::span<const Bringer> agentBringers,
                                     std::span<const Bringer> skillBringers, const std::vector<std::string>& suggested) {
  // The order of calls sets the order of names: layer list, agents, skills, then suggestions.
  NameChoice choice(layers, "plugins");
  for (const auto& bringer : agentBringers) choice.bring(bringer.plugins);
  for (const auto& bringer : skillBringers) choice.bring(bringer.plugins);
  if (suggestionsOn(layers)) choice.bring(suggested);
  return choice.names();
}

namespace {

// Returns a reference to a static empty object when the member is missing or not an object.
const JSONObject& objectOrEmpty(const JSONObject& object, std::string_view key) {
  static const JSONObject empty;
  const JSONValue* value = object.getValue(key);
  return value && value->ifObject() ? *value->ifObject() : empty;
}

}  // namespace

// A key written last time is excluded even if the file changed its value. Members are appended
// directly, keeping the file's order.
JSONObject fileOnlyEntries(std::string_view key, const JSONObject& file, const JSONObject& settingsManaged) {
  const JSONObject& written = objectOrEmpty(settingsManaged, key);
  JSONObject result;
  for (const auto& member : objectOrEmpty(file, key).members) {
    if (!written.getValue(member.key)) result.members.push_back(member);
  }
  return result;
}

PluginsWrite planWrite(std::span<const Plugin> plugins, const std::vector<std::string>& chosen,
                       const JSONObject& previous, const JSONObject& settingsManaged, const JSONObject& file) {
  const JSONObject fileOnlyEnabled = fileOnlyEntries("enabledPlugins", file, settingsManaged);
  const JSONObject fileOnlyMarketplaces = fileOnlyEntries("extraKnownMarketplaces", file, settingsManaged);

  PluginsWrite plan;
  JSONObject enabled;
  JSONObject marketplaces;
  std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual> seen;
  for (const std::string& name : chosen) {
    if (!seen.insert(name).second) continue;
    const Plugin* plugin = findPlugin(name, plugins);
    if (!plugin) {
      plan.unknown.push_back(name);
      continue;
    }
    // A plugin the file enables by itself gets no record and no "enabledPlugins" entry. Once
    // `previous` holds it, it is managed again.
    if (fileOnlyEnabled.getValue(name) && !previous.getValue(name)) {
      plan.own.push_back(name);
      continue;
    }
    plan.managed.setValue(JSONObject{{"version", JSONValue(plugin->version)}}, name);
    enabled.setValue(true, name);
    // The first chosen plugin of a marketplace decides its source; a marketplace the file
    // declares by itself is left to the file.
    if (plugin->marketplace == officialMarketplace || !plugin->source) continue;
    if (fileOnlyMarketplaces.getValue(plugin->marketplace) || marketplaces.getValue(plugin->marketplace)) continue;
    // Plugins without a source never declare their marketplace.
    marketplaces.setValue(JSONObject{{"source", *plugin->source}}, plugin->marketplace);
  }
  // Empty parts are omitted, so `plan.settings` may be an empty object.
  if (!enabled.isEmpty()) plan.settings.setValue(std::move(enabled), "enabledPlugins");
  if (!marketplaces.isEmpty()) plan.settings.setValue(std::move(marketplaces), "extraKnownMarketplaces");
  return plan;
}

}  // namespace Plugins

}  // namespace qv
