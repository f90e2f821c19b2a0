/*
 * Tests plugin catalog decoding and the Plugins helpers. suggestedNames picks plugins whose
 * languages make up enough of the repository's bytes. chosenNames merges layer lists, names
 * brought by agents and skills, and suggestions under the "lsp" switch. planWrite turns the chosen
 * names into enabledPlugins and extraKnownMarketplaces settings plus a managed record, leaving
 * alone the entries the settings file sets on its own.
 */
#include <gtest/gtest.h>

#include "catalog/plugins.hpp"
#include "layer_objects.hpp"

using namespace qv;
using fixtures::layers;
using fixtures::object;

namespace {

// Builds a plugin at version 2 whose title equals its name, defaulting to the official
// marketplace.
Plugin plugin(std::string name, std::string marketplace = std::string(Plugins::officialMarketplace),
              std::optional<JSONObject> source = std::nullopt, std::vector<std::string> languages = {}) {
  return Plugin{name, 2, name, "", std::move(marketplace), std::move(source), std::move(languages)};
}

}  // namespace

TEST(PluginCatalog, DropsIncompleteItems) {
  // Items are dropped when they are not objects, have a non-text name, or lack a marketplace; 2.0
  // and 2e0 are dropped as well. A non-text title falls back to the name, a non-object source
  // becomes nullopt, non-text languages are skipped, and unknown members are ignored.
  const PluginCatalog catalog(object(R"({"plugins": [
      {"name": "float", "version": 2.0, "marketplace": "m"},
      {"name": "exponent", "version": 2e0, "marketplace": "m"},
      {"name": "nomarket", "version": 1},
      {"name": 1, "version": 1, "marketplace": "m"},
      [],
      {"name": "a", "version": 7, "marketplace": "m", "title": 3, "source": {"source": "github", "repo": "o/r"},
       "languages": ["Go", 1, "Rust"], "other": {}},
      {"name": "b", "version": -1, "marketplace": "m", "title": "B", "summary": "S", "source": "x", "languages": "Go"}
  ]})"));
  EXPECT_EQ(catalog.plugins, (std::vector<Plugin>{
                                 {"a", 7, "a", "", "m", object(R"({"repo": "o/r", "source": "github"})"), {"Go", "Rust"}},
                                 {"b", -1, "B", "S", "m", std::nullopt, {}},
                             }));
  // When "plugins" is not a list, the result is an empty catalog rather than a failure. A top
  // level that is not an object fails, and so does a string item with a malformed byte.
  EXPECT_EQ(PluginCatalog::decode(R"({"plugins": {}})"), PluginCatalog{});
  EXPECT_FALSE(PluginCatalog::decode("[1]").has_value());
  EXPECT_FALSE(PluginCatalog::decode("{\"plugins\": [\"\xc3\"]}").has_value());
}

TEST(PluginCatalog, ShippedCatalogSuggestsLanguageServers) {
  const auto& plugins = PluginCatalog::shared().plugins;
  ASSERT_FALSE(plugins.empty());
  // TypeScript is 900 of 1010 bytes and Python 100, both at least 5%. Shell, at 10 bytes, is under
  // 5%, so it gets no plugin.
  EXPECT_EQ(Plugins::suggestedNames({{"TypeScript", 900}, {"Python", 100}, {"Shell", 10}}, plugins),
            (std::vector<std::string>{"typescript-lsp", "pyright-lsp"}));
}

TEST(Plugins, SuggestedNames) {
  const std::vector<Plugin> plugins{plugin("go", "m", std::nullopt, {"Go"}), plugin("c", "m", std::nullopt, {"C", "C++"}),
                                    plugin("none"), plugin("twice", "m", std::nullopt, {"Lua", "Lua"})};
  struct Case {
    Languages::ByteCounts bytes;
    std::vector<std::string> suggested;
  };
  // 50 of 1000 bytes is enough and 49 is not, so the threshold is 5% of all bytes. C and C++ add
  // up to 60. Lua counts twice, making 50. A zero or negative total suggests nothing.
  const Case cases[] = {
      {{{"Go", 50}, {"Other", 950}}, {"go"}},
      {{{"Go", 49}, {"Other", 951}}, {}},
      {{{"C", 30}, {"C++", 30}, {"Other", 940}}, {"c"}},  // together enough
      {{{"Lua", 25}, {"Other", 975}}, {"twice"}},          // a language listed twice counts twice
      {{{"Go", 0}, {"C", 0}}, {}},
      {{}, {}},
      {{{"Go", 100}, {"Other", -200}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Plugins::suggestedNames(c.bytes, plugins), c.suggested);
  // An empty plugin list gives no suggestions.
  EXPECT_EQ(Plugins::suggestedNames({{"Go", 1}}, {}), std::vector<std::string>{});
}

TEST(Plugins, ChosenNames) {
  const std::vector<Plugins::Bringer> agents{{"agent", {"a", "s"}}};
  const std::vector<Plugins::Bringer> skills{{"skill", {"b", "a"}}};
  const std::vector<std::string> suggested{"lsp", "b"};
  struct Case {
    std::vector<JSONObject> layers;
    std::vector<std::string> chosen;
  };
  // The order is the layers' list, then agents, then skills, then suggestions, with each name
  // once. Skip drops brought names and suggestions but not a listed name. Between two layers the
  // order decides "lsp", and a non-bool value leaves suggestions on.
  const Case cases[] = {
      {layers({R"({"plugins": ["p"]})"}), {"p", "a", "s", "b", "lsp"}},
      {layers({R"({"plugins": ["s"], "skip": ["s", "lsp"]})"}), {"s", "a", "b"}},
      {layers({R"({"lsp": true})", R"({"lsp": false})"}), {"a", "s", "b"}},
      {layers({R"({"lsp": false})", R"({"lsp": true})"}), {"a", "s", "b", "lsp"}},
      {layers({R"({"lsp": "no"})"}), {"a", "s", "b", "lsp"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Plugins::chosenNames(c.layers, agents, skills, suggested), c.chosen);
  // An empty layer after {"lsp": false} does not turn suggestions back on.
  EXPECT_FALSE(Plugins::suggestionsOn(layers({R"({"lsp": false})", "{}"})));
  // Only a bool counts as an lsp setting; 0 gives nullopt.
  EXPECT_EQ(Plugins::lspSetting(object(R"({"lsp": 0})")), std::nullopt);
  EXPECT_EQ(Plugins::lspSetting(object(R"({"lsp": false})")), std::optional<bool>(false));
  // Non-text items in the plugins list are skipped.
  EXPECT_EQ(Plugins::listedNames(object(R"({"plugins": ["x", {}]})")), std::vector<std::string>{"x"});
  EXPECT_EQ(Plugins::layerContent({"x"}, {"y"}), object(R"({"plugins": ["x"], "skip": ["y"]})"));
}

TEST(Plugins, PlanWrite) {
  const JSONObject sourceA = object(R"({"source": "github", "repo": "a/first"})");
  const std::vector<Plugin> plugins{
      plugin("official"),
      plugin("m1", "market", sourceA),
      plugin("m2", "market", object(R"({"source": "github", "repo": "a/second"})")),
      plugin("nosource", "bare"),
      plugin("declared", "theirs", object(R"({"source": "url"})")),
      plugin("mine"),
      plugin("again"),
  };
  const JSONObject file = object(R"({
      "enabledPlugins": {"mine": false, "again": true, "ours": true},
      "extraKnownMarketplaces": {"theirs": {"source": {"source": "local"}}}})");
  const JSONObject settingsManaged = object(R"({"enabledPlugins": {"ours": true}})");
  // "mine" is set only by the file and is not in the managed record, so it stays the user's own.
  // "again" is set only by the file but is already managed, so it is taken over. "ours" is unknown
  // despite the managed settings. The repeated "official" counts once.
  const PluginsWrite plan = Plugins::planWrite(
      plugins, {"official", "m1", "missing", "m2", "mine", "again", "nosource", "declared", "official", "ours"},
      object(R"({"again": {"version": 1}})"), settingsManaged, file);

  EXPECT_EQ(plan.own, std::vector<std::string>{"mine"});
  EXPECT_EQ(plan.unknown, (std::vector<std::string>{"missing", "ours"}));
  EXPECT_EQ(plan.managed.keys(), (std::vector<std::string>{"official", "m1", "m2", "again", "nosource", "declared"}));
  // The managed record stores the catalog version of each plugin.
  EXPECT_EQ(*plan.managed.getValue("m1"), JSONValue(object(R"({"version": 2})")));
  // "market" takes its source from the first plugin that names it (m1). "bare" has no source to
  // declare. "theirs" is already declared in the file, and the official marketplace needs no
  // entry.
  EXPECT_EQ(plan.settings, object(R"({
      "enabledPlugins": {"official": true, "m1": true, "m2": true, "again": true, "nosource": true, "declared": true},
      "extraKnownMarketplaces": {"market": {"source": {"source": "github", "repo": "a/first"}}}})"));
  EXPECT_EQ(plan.settings.keys(), (std::vector<std::string>{"enabledPlugins", "extraKnownMarketplaces"}));

  // When only a user-owned plugin is chosen, the plan has nothing to write and empty settings.
  const PluginsWrite nothing = Plugins::planWrite(plugins, {"mine"}, {}, {}, file);
  EXPECT_EQ(nothing, (PluginsWrite{{"mine"}, {}, {}, {}}));
  // These are file entries absent from the managed settings, in file order.
  EXPECT_EQ(Plugins::fileOnlyEntries("enabledPlugins", file, settingsManaged).keys(), (std::vector<std::string>{"mine", "again"}));
}
