#include <gtest/gtest.h>

#include <QSignalSpy>

#include "choices/mcp_model.hpp"
#include "choices/plugins_model.hpp"
#include "choices/skills_model.hpp"
#include "choices_fixture.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

using SkillNames = std::vector<std::string>;

template <typename Rows, typename Name>
auto rowNamed(const Rows& rows, Name name) {
  const auto found = std::ranges::find_if(rows, name);
  EXPECT_NE(found, rows.end());
  return found == rows.end() ? typename Rows::value_type{} : *found;
}

SkillsModel::Row skillRow(const SkillsModel& model, std::string_view name) {
  return rowNamed(model.rows(), [&](const auto& row) { return row.skill.name == name; });
}
McpModel::Row serverRow(const McpModel& model, std::string_view name) {
  return rowNamed(model.rows(), [&](const auto& row) { return row.server.name == name; });
}
PluginsModel::Row pluginRow(const PluginsModel& model, std::string_view name) {
  return rowNamed(model.rows(), [&](const auto& row) { return row.plugin.name == name; });
}

SkillCatalog skillsWithDefault() {
  SkillCatalog catalog = skillCatalog();
  Skill d = skill("D");
  d.isDefault = true;
  catalog.skills.push_back(d);
  catalog.skills.push_back(skill("lint"));
  return catalog;
}

McpServer server(std::string name, std::vector<McpServer::Parameter> parameters) {
  McpServer made;
  made.name = std::move(name);
  made.entry = object(R"({"command": "run-server", "args": ["{{region}}"], "env": {"KEY": "{{apiKey}}"}})");
  made.parameters = std::move(parameters);
  return made;
}

McpCatalog mcpCatalog() {
  McpCatalog catalog;
  catalog.servers = {server("srv", {{"region", "", std::nullopt}, {"apiKey", "", "$SRV_KEY"}}),
                     server("zoned", {{"zone", "", std::nullopt}})};
  return catalog;
}

Plugin plugin(std::string name, std::vector<std::string> languages) {
  Plugin made;
  made.name = std::move(name);
  made.marketplace = "claude-plugins-official";
  made.languages = std::move(languages);
  return made;
}

struct SkillPages : Targets {
  std::shared_ptr<SkillsModel> skills(std::vector<LayerTarget> below) {
    return std::make_shared<SkillsModel>(repository, std::move(below), backend, tasks, skillsWithDefault());
  }
  std::shared_ptr<McpModel> mcp() {
    return std::make_shared<McpModel>(repository, lower(), backend, tasks, mcpCatalog(), agentCatalog(),
                                      skillCatalog());
  }
  std::shared_ptr<PluginsModel> plugins() {
    AgentCatalog agents = agentCatalog();
    agents.agents[0].plugins = std::vector<std::string>{"from-agent"};
    PluginCatalog catalog;
    catalog.plugins = {plugin("web-lsp", {"TypeScript", "JavaScript"}), plugin("rust-lsp", {"Rust"}),
                       plugin("from-agent", {})};
    return std::make_shared<PluginsModel>(repository, lower(), backend, tasks, catalog, agents, skillCatalog());
  }
};

}  // namespace

TEST(SkillsModel, DefaultAndFoundSkillsAreOnUnlessSkippedAndSwitchThroughSkip) {
  SkillPages pages;
  auto model = pages.skills(pages.lower());
  model->setFound({{"lint", "package.json"}, {"ghost", "x"}, {"lint", "second"}});
  QCoro::waitFor(model->load());
  // Nothing brings a skill: only skills layers are read.
  EXPECT_EQ(pages.backend->calls("readSettings").size(), 3u);

  const auto d = skillRow(*model, "D");
  EXPECT_TRUE(d.isOn());
  EXPECT_TRUE(d.isFound);
  EXPECT_FALSE(d.foundBecause);
  EXPECT_EQ(skillRow(*model, "lint").foundBecause, "package.json");
  EXPECT_FALSE(skillRow(*model, "S1").isOn());
  EXPECT_EQ(model->rows().size(), 3u);  // no row for a found name the catalog lacks

  model->setChosen("D", false);
  EXPECT_EQ(model->editor()->text(), "{\n  \"skip\": [\"D\"]\n}");
  EXPECT_FALSE(skillRow(*model, "D").isOn());
  model->setChosen("D", true);
  EXPECT_EQ(model->editor()->text(), "{}");
  model->setChosen("S1", true);
  EXPECT_EQ(model->chosenNames(), SkillNames{"S1"});
}

TEST(SkillsModel, ADefaultSkillSkippedBelowIsChosenWhenSwitchedOn) {
  SkillPages pages;
  pages.put(pages.project, SettingsKind::skills, R"({"skills": ["S1"], "skip": ["D"]})");
  pages.put(pages.organization, SettingsKind::skills, R"({"skills": ["S1"]})");
  auto model = pages.skills(pages.lower());
  QCoro::waitFor(model->load());
  EXPECT_EQ(skillRow(*model, "S1").inheritedFrom, SettingsScope::organization);
  EXPECT_TRUE(skillRow(*model, "D").isSkipped);
  EXPECT_FALSE(skillRow(*model, "D").isOn());
  model->setChosen("D", true);
  EXPECT_EQ(model->editor()->text(), "{\n  \"skills\": [\"D\"]\n}");
  EXPECT_TRUE(skillRow(*model, "D").isOn());
}

TEST(McpModel, ValuesOfTheLowerLayersMergeUnderThisLayersOwn) {
  SkillPages pages;
  pages.put(pages.organization, SettingsKind::mcp, R"({"mcp": ["zoned"], "with": {"srv": {"region": "eu"}}})");
  pages.put(pages.project, SettingsKind::mcp, R"({"with": {"srv": {"region": "us", "apiKey": 5}}})");
  auto model = pages.mcp();
  QCoro::waitFor(model->load());
  EXPECT_EQ(model->inheritedValue("region", "srv"), "us");
  EXPECT_FALSE(model->inheritedValue("apiKey", "srv"));  // a number is no value
  EXPECT_FALSE(model->ownValue("region", "srv"));
  // The key falls back to its default; a parameter with neither value nor default is missing,
  // whether the server is chosen or not.
  EXPECT_FALSE(serverRow(*model, "srv").unfilled);
  EXPECT_FALSE(serverRow(*model, "srv").isOn());
  EXPECT_EQ(serverRow(*model, "zoned").unfilled, Mcp::Unfilled::missing("zone"));
  EXPECT_EQ(serverRow(*model, "zoned").inheritedFrom, SettingsScope::organization);

  // This layer's own value wins over the lower ones.
  model->editor()->setText(R"({"with": {"srv": {"apiKey": "sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123456789"}}})");
  EXPECT_EQ(serverRow(*model, "srv").unfilled, Mcp::Unfilled::refused("apiKey"));
}

TEST(McpModel, ASecretLookingValueIsNeverStoredAndRemovesTheOneHeld) {
  SkillPages pages;
  auto model = pages.mcp();
  QCoro::waitFor(model->load());
  EXPECT_TRUE(model->setValue("$API_KEY", "apiKey", "srv"));
  EXPECT_EQ(model->editor()->text(), "{\n  \"with\": {\n    \"srv\": {\n      \"apiKey\": \"$API_KEY\"\n    }\n  }\n}");
  EXPECT_EQ(model->ownValue("apiKey", "srv"), "$API_KEY");

  QSignalSpy changes(model.get(), &ObservableModel::changed);
  EXPECT_TRUE(model->setValue("$API_KEY", "apiKey", "srv"));
  EXPECT_EQ(changes.count(), 0);

  EXPECT_TRUE(model->setValue("  ", "region", "srv"));  // kept as typed
  EXPECT_EQ(model->ownValue("region", "srv"), "  ");
  EXPECT_FALSE(model->setValue("s3cr3t-value-123", "apiKey", "srv"));
  EXPECT_FALSE(model->ownValue("apiKey", "srv"));
  EXPECT_EQ(model->values(), object(R"({"srv": {"region": "  "}})"));
  // Clearing the last value removes the server's object and "with" itself.
  EXPECT_TRUE(model->setValue("", "region", "srv"));
  EXPECT_EQ(model->editor()->text(), "{}");
  // A refused value where none was held leaves the text alone.
  model->editor()->setText(R"({"mcp": ["srv"]})");
  EXPECT_FALSE(model->setValue("s3cr3t-value-123", "apiKey", "srv"));
  EXPECT_EQ(model->editor()->text(), R"({"mcp": ["srv"]})");
}

TEST(McpModel, ServersAreBroughtAndSwitchedLikeOtherItemsAndKeepTheirValues) {
  SkillPages pages;
  SkillCatalog skills = skillCatalog();
  skills.skills[0].mcp = std::vector<std::string>{"srv"};
  auto model = std::make_shared<McpModel>(pages.repository, pages.lower(), pages.backend, pages.tasks, mcpCatalog(),
                                          agentCatalog(), skills);
  model->setFound({"S1"});
  model->editor()->setText(R"({"mcp": ["srv"], "with": {"srv": {"region": "eu"}}})");
  EXPECT_EQ(serverRow(*model, "srv").broughtBy, SkillNames{"S1"});
  model->setChosen("srv", false);
  EXPECT_EQ(model->editor()->content(), object(R"({"with": {"srv": {"region": "eu"}}, "skip": ["srv"]})"));
  EXPECT_FALSE(serverRow(*model, "srv").isOn());
}

TEST(PluginsModel, TheLspSwitchFollowsTheLastLowerLayerAndSuggestsByLanguageShare) {
  SkillPages pages;
  pages.put(pages.organization, SettingsKind::plugins, R"({"lsp": false})");
  pages.put(pages.organization, SettingsKind::agents, R"({"agents": ["A1"]})");
  auto model = pages.plugins();
  model->setLanguages({{"TypeScript", 3}, {"JavaScript", 3}, {"Go", 94}});
  QCoro::waitFor(model->load());
  EXPECT_EQ(model->inheritedLsp(), false);
  EXPECT_FALSE(model->isLspOn());
  EXPECT_TRUE(model->suggestedNames().empty());
  EXPECT_TRUE(pluginRow(*model, "web-lsp").foundBy.empty());
  EXPECT_TRUE(pluginRow(*model, "from-agent").isOn());
  EXPECT_EQ(pluginRow(*model, "from-agent").broughtBy, SkillNames{"A1"});

  model->setLspOn(true);
  EXPECT_EQ(model->editor()->text(), "{\n  \"lsp\": true\n}");
  EXPECT_TRUE(model->isLspOn());
  const auto web = pluginRow(*model, "web-lsp");
  EXPECT_EQ(web.foundBy, (std::vector<PluginsModel::LanguageShare>{{"JavaScript", 0.03}, {"TypeScript", 0.03}}));
  EXPECT_TRUE(web.isOn());
  EXPECT_TRUE(pluginRow(*model, "rust-lsp").foundBy.empty());
  model->setLspOn(false);
  EXPECT_EQ(model->editor()->text(), "{}");

  // A later lower layer's "lsp" wins.
  pages.put(pages.project, SettingsKind::plugins, R"({"lsp": true})");
  QCoro::waitFor(model->load());
  EXPECT_EQ(model->inheritedLsp(), true);
  model->setLspOn(false);
  EXPECT_EQ(model->editor()->text(), "{\n  \"lsp\": false\n}");
}

TEST(PluginsModel, ASuggestedPluginIsSwitchedOffBySkipAndOnAgainWithoutBeingListed) {
  SkillPages pages;
  auto model = pages.plugins();
  model->setLanguages({{"TypeScript", 3}, {"JavaScript", 3}, {"Go", 94}});
  QCoro::waitFor(model->load());
  ASSERT_EQ(model->suggestedNames(), SkillNames{"web-lsp"});
  model->setChosen("web-lsp", false);
  EXPECT_EQ(model->editor()->text(), "{\n  \"skip\": [\"web-lsp\"]\n}");
  const auto skipped = pluginRow(*model, "web-lsp");
  EXPECT_TRUE(skipped.isSkipped);
  EXPECT_FALSE(skipped.isOn());
  EXPECT_EQ(skipped.foundBy.size(), 2u);
  model->setChosen("web-lsp", true);
  EXPECT_EQ(model->editor()->text(), "{}");
  EXPECT_TRUE(model->chosenNames().empty());
  // A plugin nothing suggests is listed.
  model->setChosen("rust-lsp", true);
  EXPECT_EQ(model->chosenNames(), SkillNames{"rust-lsp"});
}
