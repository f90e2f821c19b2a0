#pragma once
// Plugins: Claude Code plugins from the shipped plugins catalog, switched on in a repository's
// .claude/settings.json. A plugins layer chooses plugins under "plugins", refuses brought and
// suggested ones under "skip", and turns the language suggestions off with "lsp": false.
// Chosen agents and skills bring plugins, and a plugin for a language that makes up enough of
// the repository's bytes is suggested. Plugins write no files: they contribute "enabledPlugins"
// and, for marketplaces other than the official one, "extraKnownMarketplaces".
//
// The managed record: {"<plugin>": {"version": n}}.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/languages.hpp"
#include "json/json_value.hpp"

namespace qv {

struct Plugin {
  std::string name;  // identity, and the key under "enabledPlugins"
  std::int64_t version = 0;
  std::string title;
  std::string summary;
  std::string marketplace;
  std::optional<JSONObject> source;    // the marketplace's source, declared with it
  std::vector<std::string> languages;  // repository languages the plugin is suggested for

  // One catalog item; none when it is not an object or lacks a string "name", a "version"
  // written as a whole number or a string "marketplace". Other members fall back to defaults.
  static std::optional<Plugin> fromValue(const JSONValue& value);

  friend bool operator==(const Plugin&, const Plugin&) = default;
};

struct PluginCatalog {
  std::vector<Plugin> plugins;

  PluginCatalog() = default;
  // The items of the root's "plugins" list that decode, in order.
  explicit PluginCatalog(const JSONObject& root);

  // The shipped catalog, loaded once per process.
  static const PluginCatalog& shared();
  // The shipped catalog; empty when the resource is missing, not UTF-8 or not a JSON object.
  static PluginCatalog load();
  // The resource format; none when the bytes are not UTF-8 or not a JSON object.
  static std::optional<PluginCatalog> decode(std::string_view bytes);

  friend bool operator==(const PluginCatalog&, const PluginCatalog&) = default;
};

// The plugins part of a repository's settings write.
struct PluginsWrite {
  std::vector<std::string> own;      // chosen, enabled by the file itself and never written by us
  std::vector<std::string> unknown;  // chosen names the catalog does not hold
  JSONObject managed;                // the managed record after the write
  JSONObject settings;               // "enabledPlugins" and "extraKnownMarketplaces"
  friend bool operator==(const PluginsWrite&, const PluginsWrite&) = default;
};

namespace Plugins {

// Plugins of this marketplace need no marketplace declaration.
inline constexpr std::string_view officialMarketplace = "claude-plugins-official";
// The share of a repository's bytes from which a language plugin is suggested.
inline constexpr double suggestionShare = 0.05;

// A chosen agent or skill and the plugins it brings, in its order.
struct Bringer {
  std::string name;
  std::vector<std::string> plugins;
  friend bool operator==(const Bringer&, const Bringer&) = default;
};

const Plugin* findPlugin(std::string_view name, std::span<const Plugin> plugins);
// The string items of the layer's "plugins" list.
std::vector<std::string> listedNames(const JSONObject& layer);
// {"plugins": names, "skip": skip}, each member only when its list is not empty.
JSONObject layerContent(const std::vector<std::string>& names, const std::vector<std::string>& skip);
// The layer's "lsp" when it is a boolean.
std::optional<bool> lspSetting(const JSONObject& layer);
// False only when the merged layers say "lsp": false.
bool suggestionsOn(std::span<const JSONObject> layers);
// The catalog plugins, in catalog order, whose languages together make up at least
// `suggestionShare` of the repository's bytes.
std::vector<std::string> suggestedNames(const Languages::ByteCounts& bytesByLanguage, std::span<const Plugin> plugins);
// The merged "plugins" list, then what the agents, then the skills bring, then the suggested
// names when suggestions are on; brought and suggested names unless skipped; each name once.
std::vector<std::string> chosenNames(std::span<const JSONObject> layers, std::span<const Bringer> agentBringers,
                                     std::span<const Bringer> skillBringers, const std::vector<std::string>& suggested);
// The members of the file's object under `key` whose keys the settings written last time do
// not hold there, in the file's order.
JSONObject fileOnlyEntries(std::string_view key, const JSONObject& file, const JSONObject& settingsManaged);
// `previous` is the managed record of the last write, `settingsManaged` the settings values
// written last time, `file` the current .claude/settings.json (empty when unreadable). A chosen
// plugin that the file enables by itself and that was never written by us stays the file's.
PluginsWrite planWrite(std::span<const Plugin> plugins, const std::vector<std::string>& chosen,
                       const JSONObject& previous, const JSONObject& settingsManaged, const JSONObject& file);

}  // namespace Plugins

}  // namespace qv
