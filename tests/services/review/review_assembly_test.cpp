#include <gtest/gtest.h>

#include <functional>

#include "review_fixture.hpp"
#include "settings/layer_merge.hpp"
#include "settings/settings_file.hpp"

using namespace qv;
using namespace qv::testing;
using fixtures::object;

namespace {

using Sync = RepositorySettingsSync;

// A hand-over as the reads make it: every kind's layers, the edits of the test, then the merged
// statusline configuration, its output and the kinds in use worked out from what was edited.
Sync::ReviewInputs handOver(const std::function<void(Sync::ReviewInputs&)>& edit = {}) {
  Sync::ReviewInputs inputs;
  inputs.repository = reviewedRepository;
  inputs.project = reviewedProject;
  inputs.gitHub = reviewedGitHub;
  inputs.layers = layerList(SettingsKind::settings);
  inputs.statuslineLayers = layerList(SettingsKind::statusline);
  inputs.skillsLayers = layerList(SettingsKind::skills);
  inputs.agentsLayers = layerList(SettingsKind::agents);
  inputs.hooksLayers = layerList(SettingsKind::hooks);
  inputs.rulesLayers = layerList(SettingsKind::rules);
  inputs.mcpLayers = layerList(SettingsKind::mcp);
  inputs.pluginsLayers = layerList(SettingsKind::plugins);
  if (edit) edit(inputs);
  const auto contents = Sync::layerContents(inputs.statuslineLayers);
  inputs.statuslineConfiguration = Layers::merge(contents, Statusline::mergeRules());
  inputs.statuslineOutput = Statusline::output(Statusline::Target::repository, {}, inputs.statuslineConfiguration);
  inputs.wanted.statuslineConfigured = inputs.statuslineOutput.configuration.has_value();
  inputs.inUse = Sync::inUse(inputs.wanted, inputs.states);
  return inputs;
}

GitHubFile fileWith(std::string path, std::string text) { return GitHubFile{std::move(path), std::move(text), "blob"}; }

SyncError unreadable(std::string_view text) { return SyncError::unreadableFile(SettingsFile::read(text).error()); }

}  // namespace

TEST(ReviewAssembly, KindsInUseGetTheirReviewsAndEveryKindKeepsItsLayers) {
  ReviewFixture fixture;
  const auto inputs = handOver([](Sync::ReviewInputs& in) {
    in.agentsLayers = layerList(SettingsKind::agents, R"({"agents": ["code-reviewer"]})");
    in.wanted.agents = {"code-reviewer"};
    in.wanted.skills = {"commit-messages"};
    in.skillFiles = {{"commit-messages/SKILL.md", "mine"}};
    // Hook scripts that the agents' last write recorded belong to the hooks.
    in.states.agents = SyncState{.kind = SettingsKind::agents,
                                 .managed = object(R"({"code-reviewer": {"files": {"agents/code-reviewer.md": "a"}},
                                                       "guard": {"files": {"hooks/guard.sh": "g"}}})")};
    in.states.rules = SyncState{.kind = SettingsKind::rules};
    in.found = {{"commit-messages", std::nullopt}};
  });
  const auto review = fixture.sync.assemble(inputs, "token").value();

  ASSERT_TRUE(review.agents);
  EXPECT_EQ(review.agents->chosen, std::vector<std::string>{"code-reviewer"});
  EXPECT_EQ(review.agents->previous, object(R"({"code-reviewer": {"files": {"agents/code-reviewer.md": "a"}}})"));
  EXPECT_EQ(review.agents->layerVersions, (LayerVersions{{SettingsScope::repository, 2}}));
  ASSERT_TRUE(review.hooks);
  EXPECT_TRUE(review.hooks->wanted.empty());
  EXPECT_EQ(review.hooks->previous, object(R"({"guard": {"files": {"hooks/guard.sh": "g"}}})"));
  ASSERT_TRUE(review.skills);
  EXPECT_EQ(review.skills->current, (FilesWrite::FileTexts{{"commit-messages/SKILL.md", "mine"}}));
  EXPECT_EQ(review.skills->catalog, SkillCatalog::shared());
  // A sync state alone puts a kind in use, with no names.
  ASSERT_TRUE(review.rules);
  EXPECT_TRUE(review.rules->wanted.empty());
  EXPECT_FALSE(review.mcp);
  EXPECT_FALSE(review.plugins);
  EXPECT_FALSE(review.statusline);

  EXPECT_EQ(review.repository, reviewedRepository);
  EXPECT_EQ(review.gitHub, reviewedGitHub);
  EXPECT_EQ(review.agentsLayers, inputs.agentsLayers);
  EXPECT_EQ(review.pluginsLayers, inputs.pluginsLayers);
  EXPECT_EQ(review.found, inputs.found);
  EXPECT_EQ(review.mergeRules, SettingsCatalog::shared().mergeRules());
  EXPECT_FALSE(review.waiting);
  EXPECT_TRUE(fixture.gitHub.lines().empty());
  EXPECT_TRUE(fixture.backend->log().empty());
}

TEST(ReviewAssembly, AnMcpFileThatDoesNotReadFailsOnlyWhenServersAreInUse) {
  ReviewFixture fixture;
  const auto withFile = [](const char* text, bool inUse) {
    return handOver([=](Sync::ReviewInputs& in) {
      in.mcpFile = fileWith(".mcp.json", text);
      if (inUse) in.wanted.mcp = {"git"};
    });
  };
  const auto broken = fixture.sync.assemble(withFile("{", true), "token");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), RepositorySyncError(unreadable("{")));
  EXPECT_EQ(std::get<SyncError>(broken.error()).file.kind, JSONFileError::Case::invalidJSON);

  // Offers come from a servers object; anything else offers nothing and fails nothing.
  const char* matching = R"({"mcpServers": {"git": {"command": "uvx", "args": ["mcp-server-git", "--repository", "src"]}}})";
  struct Case {
    const char* text;
    std::size_t offers;
  };
  for (const auto& [text, offers] : {Case{"{", 0}, Case{R"({"mcpServers": "x"})", 0},
                                     Case{R"({"mcpServers": ["git"]})", 0}, Case{"[1]", 0}, Case{matching, 1}}) {
    const auto review = fixture.sync.assemble(withFile(text, false), "token");
    ASSERT_TRUE(review) << text;
    EXPECT_FALSE(review->mcp);
    EXPECT_EQ(review->mcpOffers.size(), offers) << text;
  }
  const auto offered = fixture.sync.assemble(withFile(matching, false), "token").value().mcpOffers;
  EXPECT_EQ(offered, (std::vector<McpAdopt::Offer>{{"git", true, object(R"({"REPOSITORY": "src"})")}}));
}

TEST(ReviewAssembly, PluginsPlanAgainstTheSettingsFileAndOneThatDoesNotReadFailsTheSettingsReview) {
  ReviewFixture fixture;
  const auto withSettings = [](const char* text) {
    return handOver([=](Sync::ReviewInputs& in) {
      in.file = fileWith(".claude/settings.json", text);
      in.wanted.plugins = {"commit-commands"};
    });
  };
  // The file switched the plugin on by itself: it stays the file's.
  const auto own = fixture.sync.assemble(
      withSettings(R"({"enabledPlugins": {"commit-commands": true}})"), "token");
  ASSERT_TRUE(own);
  ASSERT_TRUE(own->plugins);
  EXPECT_EQ(own->plugins->plan.own, std::vector<std::string>{"commit-commands"});

  const auto broken = fixture.sync.assemble(withSettings("{\"model\": "), "token");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), RepositorySyncError(unreadable("{\"model\": ")));
}

TEST(ReviewAssembly, WhatCatalogItemsAddLiesUnderTheSettingsLayers) {
  ReviewFixture fixture;
  const char* settings = R"({"model": "opus", "enabledMcpjsonServers": ["own"]})";
  const auto alone = fixture.sync.assemble(handOver([=](Sync::ReviewInputs& in) {
                                             in.layers = layerList(SettingsKind::settings, settings);
                                           }),
                                           "token");
  ASSERT_TRUE(alone);
  const auto contents = Sync::layerContents(alone->layers);
  EXPECT_EQ(alone->review.managed, Layers::merge(contents, SettingsCatalog::shared().mergeRules()));
  EXPECT_EQ(alone->review.layerVersions, (LayerVersions{{SettingsScope::repository, 2}}));

  const auto everything = fixture.sync.assemble(handOver([=](Sync::ReviewInputs& in) {
                                                  in.layers = layerList(SettingsKind::settings, settings);
                                                  in.statuslineLayers = layerList(
                                                      SettingsKind::statusline, R"({"lines": [["model"]]})");
                                                  in.wanted.hooks = {"format-on-edit"};
                                                  in.wanted.mcp = {"git"};
                                                  in.wanted.plugins = {"commit-commands"};
                                                }),
                                                "token");
  ASSERT_TRUE(everything);
  const JSONObject& managed = everything->review.managed;
  EXPECT_EQ(*managed.getValue("model"), JSONValue(std::string("opus")));
  EXPECT_NE(managed.getValue("hooks"), nullptr);
  EXPECT_NE(managed.getValue("enabledPlugins"), nullptr);
  // Lists join, the layers' entries after the catalog's.
  EXPECT_EQ(*managed.getValue("enabledMcpjsonServers"), *JSONValue::parse(R"(["git", "own"])"));
  EXPECT_EQ(*managed.getValue("statusLine")->ifObject()->getValue("command"),
            JSONValue(std::string(Statusline::command(Statusline::Target::repository))));
  ASSERT_TRUE(everything->statusline);
  EXPECT_TRUE(everything->statusline->needsRunner);
  ASSERT_TRUE(everything->mcp);
  EXPECT_EQ(everything->mcp->plan.settings.getValue("enabledMcpjsonServers")->ifArray()->size(), 1u);
}

TEST(ReviewAssembly, HookScriptsAreLookedForAmongThePathsAfterTheWrite) {
  ReviewFixture fixture;
  const char* settings =
      R"({"hooks": {"PostToolUse": [{"hooks": [{"type": "command",
          "command": "sh \"$CLAUDE_PROJECT_DIR/.claude/hooks/format-on-edit.sh\""}]}]}})";
  struct Case {
    const char* name;
    bool mark, hooksWanted, truncated;
    std::size_t missing;
  };
  for (const auto& [name, mark, hooksWanted, truncated, missing] :
       {Case{"no mark", false, false, false, 0}, Case{"script not there", true, false, false, 1},
        Case{"the write brings it", true, true, false, 0}, Case{"truncated tree", true, false, true, 0}}) {
    const auto review = fixture.sync.assemble(handOver([&](Sync::ReviewInputs& in) {
                                                in.layers = layerList(SettingsKind::settings, settings);
                                                in.hookScripts = mark;
                                                in.tree = GitHubTree{{{"README.md", "r", 1, false}}, truncated};
                                                if (hooksWanted) in.wanted.hooks = {"format-on-edit"};
                                              }),
                                              "token");
    ASSERT_TRUE(review) << name;
    const auto count = std::ranges::count_if(review->review.findings, [](const Finding& finding) {
      return finding.problem == Finding::Problem::scriptMissing;
    });
    EXPECT_EQ(static_cast<std::size_t>(count), missing) << name;
  }
}

TEST(ReviewAssembly, OnlyTheSettingsKindsPullRequestWaits) {
  for (const bool settingsWaits : {true, false}) {
    ReviewFixture fixture;
    fixture.gitHub.script({{200, pullRequestAnswer("open", false)},
                           {200, pullRequestAnswer("closed", true)}});
    const auto inputs = handOver([&](Sync::ReviewInputs& in) {
      const SettingsKind waiting = settingsWaits ? SettingsKind::settings : SettingsKind::statusline;
      (settingsWaits ? in.settingsState : in.states.statusline) =
          openPullRequestState(waiting, R"({"model": "old"})", R"({"model": "new"})");
      in.states.skills = openPullRequestState(SettingsKind::skills, "{}", R"({"commit-messages": {"files": {}}})");
    });
    const auto review = fixture.sync.assemble(inputs, "token").value();
    EXPECT_EQ(review.waiting.has_value(), settingsWaits);
    if (settingsWaits) {
      EXPECT_EQ(review.waiting->number, 12);
    }
    // The skills' pull request was merged since: its values are what the repository holds.
    ASSERT_TRUE(review.skills);
    EXPECT_EQ(review.skills->previous, object(R"({"commit-messages": {"files": {}}})"));
    EXPECT_EQ(fixture.gitHub.lines(),
              (std::vector<std::string>{"GET /repos/acme/shop/pulls/12", "GET /repos/acme/shop/pulls/12"}));
    EXPECT_EQ(fixture.backend->log(), std::vector<std::string>{"recordSync skills"});
  }
}

TEST(ReviewAssembly, ASettlingThatFailsEndsTheAssemblyBeforeTheNext) {
  ReviewFixture fixture;
  fixture.gitHub.script({{502, R"({"message": "bad gateway"})"}});
  const auto inputs = handOver([](Sync::ReviewInputs& in) {
    in.settingsState = openPullRequestState(SettingsKind::settings, "{}", R"({"model": "x"})");
    in.states.statusline = openPullRequestState(SettingsKind::statusline, "{}", R"({"lines": []})");
  });
  const auto failed = fixture.sync.assemble(inputs, "token");
  ASSERT_FALSE(failed);
  ASSERT_TRUE(std::holds_alternative<GitHubError>(failed.error()));
  EXPECT_EQ(std::get<GitHubError>(failed.error()).status, 502);
  EXPECT_EQ(fixture.gitHub.lines().size(), 1u);
}
