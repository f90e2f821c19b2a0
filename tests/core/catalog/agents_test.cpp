#include <gtest/gtest.h>

#include "catalog/agents.hpp"
#include "layer_objects.hpp"
#include "catalog/statusline.hpp"
#include "resources/resource_bundle.hpp"
#include "settings/content_fingerprint.hpp"

using namespace qv;
using fixtures::layers;
using fixtures::object;

namespace {

Agent agent(std::string name, std::vector<std::string> hooks = {}, std::optional<std::vector<std::string>> rules = {},
            std::string text = "# agent\n") {
  return Agent{std::move(name), 1, "T", "S", std::move(hooks), std::move(rules), std::nullopt, std::nullopt, std::move(text)};
}

}  // namespace

TEST(AgentCatalog, DecodesAllOrNothing) {
  const auto catalog = AgentCatalog::decode(R"({"version": 2, "agents": [
      {"name": "a", "version": 1e2, "title": "A", "summary": "S", "text": "x", "extra": true},
      {"name": "b", "version": 3, "title": "B", "summary": "S", "hooks": ["h"], "rules": [], "mcp": ["m"],
       "plugins": null, "text": ""}]})");
  ASSERT_TRUE(catalog.has_value());
  EXPECT_EQ(catalog->agents, (std::vector<Agent>{
                                 {"a", 100, "A", "S", {}, std::nullopt, std::nullopt, std::nullopt, "x"},
                                 {"b", 3, "B", "S", {"h"}, std::vector<std::string>{}, std::vector<std::string>{"m"},
                                  std::nullopt, ""},
                             }));
  for (const char* text : {
           R"({"agents": [{"name": "a", "version": 1, "title": "", "summary": ""}, {"name": "b", "version": 1, "title": "", "summary": "", "text": ""}]})",
           R"({"agents": [{"name": "a", "version": 1.5, "title": "", "summary": "", "text": ""}]})",
           R"({"agents": [{"name": "a", "version": "1", "title": "", "summary": "", "text": ""}]})",
           R"({"agents": [{"name": "a", "version": 9223372036854775808, "title": "", "summary": "", "text": ""}]})",
           R"({"agents": [{"name": "a", "version": 1, "title": "", "summary": "", "text": "", "hooks": "h"}]})",
           R"({"agents": [{"name": "a", "version": 1, "title": "", "summary": "", "text": "", "rules": [1]}]})",
           R"({"agents": [{"name": null, "version": 1, "title": "", "summary": "", "text": ""}]})",
           R"({"agents": null})", "[]"}) {
    EXPECT_FALSE(AgentCatalog::decode(text).has_value()) << text;
  }
}

TEST(Agents, ChosenNames) {
  struct Case {
    std::vector<JSONObject> layers;
    std::vector<Agents::Bringer> bringers;
    std::vector<std::string> chosen;
  };
  const Case cases[] = {
      {layers({R"({"agents": ["a"]})", R"({"agents": ["b", "a"]})"}), {}, {"a", "b"}},
      {layers({R"({"agents": ["a"], "skip": ["a"]})"}), {{"s", {"a"}}}, {"a"}},
      {layers({R"({"agents": ["b"]})", R"({"skip": ["d"]})"}), {{"s1", {"a", "c"}}, {"s2", {"c", "d"}}}, {"b", "a", "c"}},
      {layers({R"({"agents": "a"})"}), {{"s", {"x"}}}, {"x"}},
      {layers({R"({"agents": ["a", 3, null, "b"]})"}), {}, {"a", "b"}},
      {layers({R"({"agents": ["a"]})", R"({"agents": null})"}), {{"s", {"x"}}}, {"x"}},
      {layers({R"({"skip": ["x"]})", R"({"agents": ["b"]})"}), {{"s", {"x", "y"}}}, {"b", "y"}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Agents::chosenNames(c.layers, c.bringers), c.chosen);
  EXPECT_EQ(Agents::skipList(object(R"({"skip": ["a", {}]})")), std::vector<std::string>{"a"});
  EXPECT_EQ(Agents::listedNames(object(R"({"skip": ["a"]})")), std::vector<std::string>{});
  EXPECT_EQ(Agents::layerContent({"a", "b"}, {}), object(R"({"agents": ["a", "b"]})"));
  EXPECT_EQ(Agents::layerContent({}, {"c"}), object(R"({"skip": ["c"]})"));
}

TEST(Agents, ResolveBringersAndItems) {
  const std::vector<Agent> catalog{agent("a", {"fmt"}), agent("b", {}, std::vector<std::string>{"r1", "r2"}, ""),
                                   agent("a", {"other"})};
  const auto [found, missing] = Agents::resolve(catalog, {"a", "x", "a"});
  EXPECT_EQ(found, std::vector<Agent>{catalog[0]});
  EXPECT_EQ(missing, std::vector<std::string>{"x"});
  EXPECT_EQ(Agents::hookBringers(catalog, {"a", "x", "a"}), (std::vector<Hooks::Bringer>{{"a", {"fmt"}}}));
  EXPECT_EQ(Agents::ruleBringers(catalog, {"a", "b"}), (std::vector<Rules::Bringer>{{"a", {}}, {"b", {"r1", "r2"}}}));
  EXPECT_EQ(Agents::mcpBringers(catalog, {"b"}), (std::vector<Mcp::Bringer>{{"b", {}}}));
  EXPECT_EQ(Agents::pluginBringers(catalog, {"b"}), (std::vector<Plugins::Bringer>{{"b", {}}}));

  const auto [items, notFound] = Agents::items(catalog, {"b", "a", "x"});
  EXPECT_EQ(items, (std::vector<FilesWrite::Item>{{"b", 1, {{"agents/b.md", ""}}}, {"a", 1, {{"agents/a.md", "# agent\n"}}}}));
  EXPECT_EQ(notFound, std::vector<std::string>{"x"});
  EXPECT_EQ(Agents::findAgent("a", catalog)->hooks, std::vector<std::string>{"fmt"});
  EXPECT_EQ(Agents::findAgent("z", catalog), nullptr);
}

TEST(Agents, PlanWriteAndPathsToRead) {
  const std::vector<Agent> catalog{agent("new", {}, {}, "T"), agent("b")};
  const JSONObject managed{
      {"old", JSONValue(JSONObject{{"version", 1}, {"files", JSONObject{{"agents/old.md", contentFingerprint("X")}}}})}};
  const FilesWrite::FileTexts current{{"agents/old.md", "X"}, {"agents/new.md", "mine"}};
  const auto review = Agents::planWrite(catalog, {"new"}, managed, current, {}, contentFingerprint, true);
  EXPECT_EQ(review.asked, (std::vector<FilesWrite::Asked>{{"agents/new.md", FilesWrite::Reason::own, "T"}}));
  EXPECT_EQ(review.remove, std::vector<std::string>{"agents/old.md"});
  EXPECT_EQ(review.managed, object(R"({"new": {"version": 1, "files": {}}})"));

  const auto write = Agents::planWrite(catalog, {"new"}, managed, current, {"agents/new.md"}, contentFingerprint, true);
  EXPECT_EQ(write.write, (std::vector<FilesWrite::Write>{{"agents/new.md", FilesWrite::Change::replace, "T"}}));
  EXPECT_EQ(write.managed, (JSONObject{{"new", JSONValue(JSONObject{{"version", 1},
                                                                   {"files", JSONObject{{"agents/new.md", contentFingerprint("T")}}}})}}));

  const auto recorded = object(R"({"b": {"version": 1, "files": {"agents/b.md": "f", "agents/a.md": "g"}}})");
  EXPECT_EQ(Agents::pathsToRead(catalog, {"b"}, recorded), (std::vector<std::string>{"agents/a.md", "agents/b.md"}));
  EXPECT_EQ(Agents::pathsToRead(catalog, {}, recorded), (std::vector<std::string>{"agents/a.md", "agents/b.md"}));
  EXPECT_EQ(Agents::filePath("code-reviewer"), "agents/code-reviewer.md");
}

TEST(AgentCatalog, ShippedAgentsBringShippedHooks) {
  const auto& agents = AgentCatalog::shared();
  EXPECT_EQ(&agents, &AgentCatalog::shared());
  ASSERT_FALSE(agents.empty());
  EXPECT_TRUE(AgentCatalog::sharedLoaded());
  EXPECT_TRUE(HookCatalog::sharedLoaded());
  // A resource that is not an agents catalog loads empty and says so.
  EXPECT_FALSE(resources::loadCatalogNoting<AgentCatalog>("hooks-catalog", "json", AgentCatalog::decode).loaded);
  EXPECT_FALSE(resources::loadCatalogNoting<HookCatalog>("agents-catalog", "json", HookCatalog::decode).loaded);
  for (const Agent& agent : agents) {
    EXPECT_TRUE(agent.text.starts_with("---\nname: " + agent.name + "\n")) << agent.name;
    for (const auto& hook : agent.hooks) {
      EXPECT_NE(Hooks::findHook(hook, HookCatalog::shared().hooks), nullptr) << agent.name << " brings " << hook;
    }
  }
}

TEST(Statusline, CommandsAndContent) {
  EXPECT_EQ(Statusline::command(Statusline::Target::repository),
            R"(sh "${CLAUDE_PROJECT_DIR:-.}/.claude/quorvalent/statusline.sh")");
  EXPECT_EQ(Statusline::command(Statusline::Target::repository).size(), 62u);
  EXPECT_EQ(Statusline::command(Statusline::Target::user).size(), 43u);
  EXPECT_EQ(Statusline::targetFromRaw("repository"), Statusline::Target::repository);
  EXPECT_EQ(Statusline::targetFromRaw("global"), std::nullopt);
  struct Case {
    const char* configuration;
    bool hasContent;
  };
  const Case cases[] = {{R"({"lines": [[]]})", true},   {R"({"after": "date"})", true},   {R"({"lines": []})", false},
                        {R"({"after": ""})", false},      {R"({"lines": "x", "after": 1})", false},
                        {R"({"separator": " | ", "files": {"a.sh": "x"}, "padding": 1})", false}};
  for (const auto& c : cases) EXPECT_EQ(Statusline::hasContent(object(c.configuration)), c.hasContent) << c.configuration;
}
