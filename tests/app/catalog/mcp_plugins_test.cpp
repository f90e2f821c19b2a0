#include <gtest/gtest.h>

#include <QTest>

#include "catalog/mcp_page.hpp"
#include "catalog/plugins_page.hpp"
#include "catalog_fixture.hpp"
#include "choices/mcp_model.hpp"
#include "choices/plugins_model.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// A token of a known secret form.
const QString key = QStringLiteral("ghp_0123456789abcdefghijklmnopqrstuvwxyz");

McpServer server(std::string name, std::string title, std::string_view entry,
                 std::vector<McpServer::Parameter> parameters = {}, std::vector<McpServer::Variable> variables = {}) {
  McpServer made;
  made.name = std::move(name);
  made.title = std::move(title);
  made.summary = "Lets Claude use " + made.title + ".";
  made.entry = object(entry);
  made.parameters = std::move(parameters);
  made.variables = std::move(variables);
  return made;
}

McpCatalog mcpCatalog() {
  McpCatalog catalog;
  catalog.servers = {server("tracker", "Tracker", R"({"command": "npx", "args": ["tracker", "{{PROJECT}}", "{{SPACE}}"]})",
                  {{"PROJECT", "The project key, such as WEB.", std::nullopt}, {"SPACE", "The space.", std::nullopt}},
                  {{"TRACKER_TOKEN", "A token from the tracker's settings."}}),
           server("docs", "Docs", R"({"type": "http", "url": "https://docs.example/{{REGION}}"})",
                  {{"REGION", "Where the docs live.", "eu"}}),
           server("clock", "Clock", R"({"command": ""})")};
  return catalog;
}

std::shared_ptr<McpModel> mcpModel(Layers& layers, Tasks& tasks, const LayerTarget& target,
                                   std::vector<LayerTarget> below) {
  return std::make_shared<McpModel>(target, std::move(below), layers.backend, tasks, mcpCatalog(), agentCatalog(),
                                    skillCatalog());
}

void type(ParameterField* field, const QString& text) {
  field->lineEdit()->selectAll();
  if (text.isEmpty()) {
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
  } else {
    QTest::keyClicks(field->lineEdit(), text);
  }
  settle();
}

Plugin plugin(std::string name, std::string title, std::string marketplace, std::vector<std::string> languages) {
  Plugin made;
  made.name = std::move(name);
  made.title = std::move(title);
  made.summary = "Adds " + made.title + ".";
  made.marketplace = std::move(marketplace);
  made.languages = std::move(languages);
  return made;
}

PluginCatalog pluginCatalog() {
  PluginCatalog catalog;
  catalog.plugins = {plugin("formatter", "Formatter", "acme-tools", {}),
           plugin("gopls-lsp", "Go Intelligence", "claude-plugins-official", {"Go", "Shell"}),
           plugin("notes", "Notes", "claude-plugins-official", {})};
  return catalog;
}

std::shared_ptr<PluginsModel> pluginsModel(Layers& layers, Tasks& tasks, const LayerTarget& target,
                                           std::vector<LayerTarget> below) {
  return std::make_shared<PluginsModel>(target, std::move(below), layers.backend, tasks, pluginCatalog(),
                                        agentCatalog(), skillCatalog());
}

std::vector<std::string> order(const PluginsPage& page) {
  std::vector<std::string> names;
  for (PluginCard* card : page.cards()) names.push_back(card->nameView()->text().toStdString());
  return names;
}

}  // namespace

TEST(McpPage, AKeyStaysInTheFieldWithItsProblemAndTheLayerKeepsNoValue) {
  ASSERT_TRUE(Mcp::looksLikeSecret(key.toStdString(), "PROJECT"));
  Layers layers;
  InlineTasks tasks;
  layers.put(layers.project, SettingsKind::mcp, R"({"mcp": ["tracker"], "with": {"tracker": {"SPACE": "main"}}})");
  auto model = mcpModel(layers, tasks, layers.project, {layers.organization});
  McpPage page(model, true, QStringLiteral("every repository of Moonbase"));
  showPage(page);

  ServerCard* tracker = page.card("tracker");
  EXPECT_EQ(tracker->kindView()->text(), "Runs on each person's machine");
  ASSERT_EQ(tracker->fields().size(), 2u);
  ParameterField* project = tracker->fields()[0];
  EXPECT_EQ(project->labelView()->text(), "PROJECT");
  EXPECT_EQ(tracker->fields()[1]->lineEdit()->text(), "main");
  EXPECT_EQ(tracker->unfilledBanner()->text(), "Not written until a layer gives PROJECT.");

  type(project, "WEB");
  EXPECT_EQ(tracker->unfilledBanner(), nullptr);
  EXPECT_EQ(model->ownValue("PROJECT", "tracker"), "WEB");
  type(project, key);
  EXPECT_EQ(project->lineEdit()->text(), key);
  EXPECT_TRUE(project->isRefused());
  EXPECT_EQ(project->message()->kind, FieldMessage::Kind::problem);
  EXPECT_EQ(project->message()->text,
            "This looks like a key. .mcp.json is committed, so it is not kept: a key goes into a variable each "
            "person sets.");
  EXPECT_EQ(model->ownValue("PROJECT", "tracker"), std::nullopt);
  EXPECT_EQ(model->editor()->text().find("ghp_"), std::string::npos);
  ASSERT_NE(tracker->unfilledBanner(), nullptr);
  EXPECT_EQ(tracker->unfilledBanner()->text(), "Not written until a layer gives PROJECT.");
  ASSERT_NE(tracker->variablesView(), nullptr);
  savePicture(page, "mcp-page-refused");

  type(project, {});
  EXPECT_FALSE(project->isRefused());
  EXPECT_EQ(project->message(), FieldMessage::hint("The project key, such as WEB."));
}

TEST(McpPage, PutBackMovesTheFieldsToTheStoredValuesExceptOneShowingARefusal) {
  Layers layers;
  InlineTasks tasks;
  layers.put(layers.project, SettingsKind::mcp, R"({"mcp": ["tracker"], "with": {"tracker": {"SPACE": "main"}}})");
  auto model = mcpModel(layers, tasks, layers.project, {layers.organization});
  McpPage page(model, true, QStringLiteral("every repository of Moonbase"));
  showPage(page);
  ParameterField* project = page.card("tracker")->fields()[0];
  ParameterField* space = page.card("tracker")->fields()[1];
  type(space, "side");
  type(project, key);
  EXPECT_EQ(model->ownValue("SPACE", "tracker"), "side");

  QTest::mouseClick(page.actions()->putBackButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(space->lineEdit()->text(), "main");
  EXPECT_EQ(project->lineEdit()->text(), key);
  EXPECT_TRUE(project->isRefused());
  EXPECT_FALSE(model->editor()->hasChanges());
}

TEST(McpPage, PlaceholdersBannersAndKindLinesFollowWhatTheLayersGive) {
  Layers layers;
  InlineTasks tasks;
  layers.put(layers.organization, SettingsKind::mcp, R"({"mcp": ["docs"]})");
  auto model = mcpModel(layers, tasks, layers.repository, {layers.organization, layers.project});
  McpPage page(model, false, QStringLiteral("this repository"));
  showPage(page);

  ServerCard* docs = page.card("docs");
  EXPECT_EQ(docs->kindView()->text(), "Reached over the network");
  EXPECT_EQ(docs->badge()->text(), "Added by the organization");
  EXPECT_EQ(docs->fields()[0]->lineEdit()->placeholderText(), "eu");
  EXPECT_EQ(docs->unfilledBanner(), nullptr);  // the default fills it
  EXPECT_FALSE(docs->fields()[0]->lineEdit()->isEnabled());
  EXPECT_EQ(docs->variablesView(), nullptr);
  ServerCard* clock = page.card("clock");
  EXPECT_EQ(clock->kindView()->text(), "Runs on each person's machine");
  EXPECT_TRUE(clock->fields().empty());
  // Off here and not inherited: no word on what it lacks.
  ServerCard* tracker = page.card("tracker");
  EXPECT_FALSE(tracker->toggle()->isChecked());
  EXPECT_EQ(tracker->unfilledBanner(), nullptr);
  EXPECT_FALSE(tracker->toggle()->isEnabled());
  savePicture(page, "mcp-page-repository");

  // A lower layer's value becomes the placeholder.
  layers.put(layers.project, SettingsKind::mcp, R"({"with": {"docs": {"REGION": "us"}}})");
  McpPage below(mcpModel(layers, tasks, layers.repository, {layers.organization, layers.project}), false,
                QStringLiteral("this repository"));
  showPage(below);
  EXPECT_EQ(below.card("docs")->fields()[0]->lineEdit()->placeholderText(), "us");

  // A key stored in this layer outside the page is taken out as soon as a field shows it.
  layers.put(layers.repository, SettingsKind::mcp,
             R"({"mcp": ["tracker"], "with": {"tracker": {"SPACE": ")" + key.toStdString() + R"("}}})");
  McpPage fresh(mcpModel(layers, tasks, layers.repository, {layers.organization, layers.project}), true,
                QStringLiteral("this repository"));
  showPage(fresh);
  ParameterField* space = fresh.card("tracker")->fields()[1];
  EXPECT_EQ(space->lineEdit()->text(), key);
  EXPECT_TRUE(space->isRefused());
  EXPECT_EQ(fresh.model()->ownValue("SPACE", "tracker"), std::nullopt);
  EXPECT_TRUE(fresh.model()->editor()->hasChanges());
}

TEST(PluginsPage, FoundLinesRoundTheSharesAndOnCardsStandBeforeOffCards) {
  Layers layers;
  InlineTasks tasks;
  layers.put(layers.repository, SettingsKind::plugins, R"({"plugins": ["notes"]})");
  auto model = pluginsModel(layers, tasks, layers.repository, {layers.organization, layers.project});
  PluginsPage page(model, true, QStringLiteral("this repository"), true, {{"Go", 620}, {"Shell", 4}, {"Python", 376}});
  showPage(page);

  PluginCard* go = page.card("gopls-lsp");
  ASSERT_NE(go->foundView(), nullptr);
  EXPECT_EQ(go->foundView()->text(), "Found for Go (62%), Shell (1%)");
  EXPECT_EQ(go->marketplaceView()->text(), "From the official marketplace, installed by each person");
  EXPECT_EQ(page.card("formatter")->marketplaceView()->text(),
            "From the marketplace acme-tools, installed by each person");
  EXPECT_EQ(go->toggle()->accessibleName(), "Enable Go Intelligence");
  EXPECT_EQ(order(page), (std::vector<std::string>{"gopls-lsp", "notes", "formatter"}));
  EXPECT_EQ(page.languageCard()->languagesView()->text(),
            QString::fromUtf8("This repository: Go 62% \u00B7 Python 38%"));
  savePicture(page, "plugins-page-repository");

  QTest::mouseClick(page.card("formatter")->toggle(), Qt::LeftButton);
  settle();
  EXPECT_EQ(order(page), (std::vector<std::string>{"formatter", "gopls-lsp", "notes"}));
  QTest::mouseClick(go->toggle(), Qt::LeftButton);
  settle();
  EXPECT_EQ(go->foundView()->text(), "Found for Go (62%), Shell (1%), left out");
  EXPECT_EQ(order(page), (std::vector<std::string>{"formatter", "notes", "gopls-lsp"}));

  // With code intelligence off, nothing is found for languages.
  QTest::mouseClick(page.languageCard()->toggle(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(model->isLspOn());
  EXPECT_EQ(go->foundView(), nullptr);
}

TEST(PluginsPage, TheLanguageLineShowsOnlyInARepositoryAndSaysWhenNothingIsCounted) {
  Layers layers;
  InlineTasks tasks;
  PluginsPage outside(pluginsModel(layers, tasks, layers.project, {layers.organization}), false,
                      QStringLiteral("every repository of Moonbase"), false, {{"Go", 100}});
  showPage(outside);
  EXPECT_EQ(outside.languageCard()->languagesView(), nullptr);
  EXPECT_FALSE(outside.languageCard()->toggle()->isEnabled());
  EXPECT_FALSE(outside.card("notes")->toggle()->isEnabled());
  EXPECT_TRUE(outside.introView()->text().startsWith(
      "Each plugin that is on is enabled in .claude/settings.json of every repository of Moonbase with the next "
      "write"));

  Languages::ByteCounts scattered;
  for (int language = 0; language < 25; ++language) scattered.emplace("Language" + std::to_string(language), 10);
  PluginsPage inside(pluginsModel(layers, tasks, layers.repository, {layers.organization, layers.project}), true,
                     QStringLiteral("this repository"), true, scattered);
  showPage(inside);
  EXPECT_EQ(inside.languageCard()->languagesView()->text(), "GitHub has counted no languages in this repository yet.");
  inside.setLanguages({{"Go", 3}});
  settle();
  EXPECT_EQ(inside.languageCard()->languagesView()->text(), "This repository: Go 100%");
  EXPECT_EQ(inside.card("gopls-lsp")->foundView()->text(), "Found for Go (100%)");

  PluginsPage empty(std::make_shared<PluginsModel>(layers.repository, std::vector<LayerTarget>{}, layers.backend,
                                                   tasks, PluginCatalog{}, agentCatalog(), skillCatalog()),
                    true, QStringLiteral("this repository"), true);
  showPage(empty, 820, 420);
  ASSERT_NE(empty.emptyState(), nullptr);
  EXPECT_EQ(empty.emptyState()->titleView()->text(), "No plugins yet");
  savePicture(empty, "plugins-page-empty");
}
