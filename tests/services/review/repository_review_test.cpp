#include <gtest/gtest.h>

#include "core/catalog/layer_objects.hpp"
#include "review/repository_settings_sync.hpp"
#include "settings/layer_merge.hpp"

using namespace qv;
using fixtures::object;

namespace {

using Review = RepositorySettingsSync::Review;
using Removal = StatuslineReview::Removal;

RepositorySettingsSync::LayerList layers(SettingsKind kind, const char* organization = "{}", const char* project = "{}",
                                         const char* repository = "{}") {
  const auto layer = [kind](SettingsScope scope, const char* content) {
    return SettingsLayer{LayerTarget{scope, {}}, kind, object(content), 1, std::nullopt};
  };
  return {layer(SettingsScope::organization, organization), layer(SettingsScope::project, project),
          layer(SettingsScope::repository, repository)};
}

// A review with nothing to write: the settings file holds what was written.
Review settledReview() {
  Review review;
  review.layers = layers(SettingsKind::settings, "{}", "{}", R"({"model": "x"})");
  review.review = SettingsReview::forFile(object(R"({"model": "x"})"), object(R"({"model": "x"})"),
                                          std::string("{\n  \"model\": \"x\"\n}\n"), {}, {})
                      .value();
  review.statuslineLayers = layers(SettingsKind::statusline);
  review.mergeRules = SettingsCatalog::shared().mergeRules();
  return review;
}

const McpCatalog reviewServers = [] {
  McpCatalog catalog;
  catalog.servers = {{"docs", 1, "Docs", "", object(R"({"command": "docs"})"), {}, {}, {}}};
  return catalog;
}();

// An MCP review whose one server is the repository's own entry, only asked about.
McpReview askedServer() {
  return McpReview::make({"docs"}, {}, {}, R"({"mcpServers": {"docs": {"command": "mine"}}})", {}, reviewServers).value();
}

}  // namespace

TEST(RepositoryReview, NothingToWrite) {
  const Review review = settledReview();
  EXPECT_FALSE(review.hasChanges());
  EXPECT_EQ(review.changeCount(), 0u);
  EXPECT_EQ(review, settledReview());
}

TEST(RepositoryReview, StatuslineChangeCount) {
  const PlannedChange change{{"lines"}, PlannedChange::Kind::add};
  struct Case {
    const char* name;
    std::size_t removals, changes;
    bool needsRunner;
    std::optional<std::string> runner;
    std::size_t count;
  };
  const Case cases[] = {
      {"removals replace every other count", 2, 3, false, std::nullopt, 2},
      {"the runner in place", 0, 0, true, Statusline::script(), 0},
      {"the runner missing", 0, 0, true, std::nullopt, 1},
      {"changes and a runner of another text", 0, 3, true, std::string("echo\n"), 4},
  };
  for (const Case& c : cases) {
    Review review = settledReview();
    StatuslineReview statusline;
    statusline.removals.assign(c.removals, Removal{"statusline.sh", ""});
    statusline.configuration.plan.assign(c.changes, change);
    statusline.needsRunner = c.needsRunner;
    statusline.runner = c.runner;
    review.statusline = statusline;
    EXPECT_EQ(review.changeCount(), c.count) << c.name;
    EXPECT_EQ(review.hasChanges(), c.count > 0) << c.name;
  }
}

TEST(RepositoryReview, FilesOnlyAskedAboutCountOnceChosen) {
  const Skill& skill = SkillCatalog::shared().skills.front();
  const std::string planned = skill.name + "/" + skill.files.front().path;
  Review review = settledReview();
  review.skills = SkillsReview{{skill.name}, {}, {{planned, "changed by hand\n"}}, {}, SkillCatalog::shared()};
  EXPECT_FALSE(review.hasChanges());
  EXPECT_EQ(review.changeCount(), 0u);
  EXPECT_TRUE(review.hasChanges({planned}));
  // Each set goes to its own kind.
  EXPECT_FALSE(review.hasChanges({}, {planned}, {planned}, {planned}));

  const HookCatalog hooks{
      {{"fmt", 1, "Fmt", "", "PostToolUse", std::nullopt, std::nullopt, "sh fmt.sh", "#!/bin/sh\n"}}};
  Review withHook = settledReview();
  withHook.hooks = HooksReview{{"fmt"}, {}, {{"hooks/fmt.sh", "mine\n"}}, {}, hooks};
  EXPECT_FALSE(withHook.hasChanges());
  EXPECT_TRUE(withHook.hasChanges({}, {}, {"hooks/fmt.sh"}));
  withHook.hooks->current.clear();
  EXPECT_EQ(withHook.changeCount(), 1u);

  // An MCP server only asked about writes .mcp.json once chosen.
  Review withServer = settledReview();
  withServer.mcp = askedServer();
  EXPECT_EQ(withServer.changeCount(), 0u);
  EXPECT_FALSE(withServer.hasChanges());
  EXPECT_TRUE(withServer.hasChanges({}, {}, {}, {}, {"docs"}));
}

TEST(RepositoryReview, SettingsReviewForReplacedServers) {
  Review review = settledReview();
  review.review.findings = {Finding{{"model"}, Finding::Problem::unknownValue, Finding::Severity::note}};
  review.review.layerVersions = {{SettingsScope::repository, 2}};
  review.review.managed = object(R"({"model": "x", "enabledMcpjsonServers": ["kept"]})");
  review.mcp = askedServer();

  // No reviewServers replaced, or no MCP review: the stored review.
  EXPECT_EQ(review.settingsReview({}), review.review);
  Review withoutMcp = review;
  withoutMcp.mcp.reset();
  EXPECT_EQ(withoutMcp.settingsReview({"docs"}), review.review);

  // The replaced server's settings come first, then what the review manages.
  const SettingsReview replaced = review.settingsReview({"docs"});
  const std::array<JSONObject, 2> merged{review.mcp->plannedWrite({"docs"}).settings, review.review.managed};
  EXPECT_EQ(replaced.managed, qv::Layers::merge(merged, review.mergeRules));
  EXPECT_EQ(*replaced.managed.getValue("enabledMcpjsonServers"), JSONValue(JSONValue::Array{"docs", "kept"}));
  EXPECT_EQ(replaced.findings, review.review.findings);
  EXPECT_EQ(replaced.layerVersions, review.review.layerVersions);
  EXPECT_EQ(replaced.previous, review.review.previous);
  EXPECT_EQ(replaced.current, review.review.current);
  EXPECT_FALSE(replaced.plan.empty());
  EXPECT_NE(replaced.result, review.review.result);
  EXPECT_TRUE(review.hasChanges({}, {}, {}, {}, {"docs"}));

  // A settings text that no longer reads: the stored review.
  Review unreadable = review;
  unreadable.review.current = "[1]";
  EXPECT_EQ(unreadable.settingsReview({"docs"}), unreadable.review);
}

TEST(RepositoryReview, DriftByKind) {
  Review review = settledReview();
  review.review.drift = {{{"model"}, DriftChange::Kind::changed, "x", JSONValue("y")}};
  for (const SettingsKind kind : allSettingsKinds) {
    if (kind != SettingsKind::settings) {
      EXPECT_TRUE(review.drift(kind).empty());
    }
  }
  EXPECT_EQ(review.allDrift(), review.review.drift);

  StatuslineReview statusline;
  statusline.configuration.drift = {{{"lines"}, DriftChange::Kind::removed, JSONValue::Array{}, std::nullopt}};
  review.statusline = statusline;
  EXPECT_EQ(review.drift(SettingsKind::settings), review.review.drift);
  EXPECT_EQ(review.drift(SettingsKind::statusline), statusline.configuration.drift);
  EXPECT_TRUE(review.drift(SettingsKind::skills).empty());
  std::vector<DriftChange> all = review.review.drift;
  all.push_back(statusline.configuration.drift.front());
  EXPECT_EQ(review.allDrift(), all);
}

TEST(RepositoryReview, ReadingUsesTheRepositoryLayer) {
  Review review = settledReview();
  review.review.current = R"({"a": 1, "b": 2, "statusLine": {"type": "command", "command": "own.sh"}})";
  review.review.previous = {};
  review.review.managed = {};
  review.layers = layers(SettingsKind::settings, R"({"b": 2})", "{}", R"({"a": 1})");
  // The repository's own layer explains "a"; the organization's "b" does not count.
  review.statuslineLayers = layers(SettingsKind::statusline, R"({"lines": [["model"]]})");
  RepositoryReading reading = review.reading();
  ASSERT_EQ(reading.keys.size(), 1u);
  EXPECT_EQ(reading.keys[0].key, "b");
  EXPECT_EQ(reading.statuslineCommand, std::optional<std::string>("own.sh"));

  // The statusline layers merge under their own rules: a later "lines" replaces the earlier.
  review.statuslineLayers = layers(SettingsKind::statusline, R"({"lines": [["model"]]})", "{}", R"({"lines": []})");
  EXPECT_EQ(review.reading().statuslineCommand, std::nullopt);
}

TEST(RepositoryReview, EqualityLooksAtTheOrderOfLayers) {
  Review review = settledReview();
  review.skillsLayers = layers(SettingsKind::skills, R"({"skills": ["a"]})");
  Review swapped = review;
  std::swap(swapped.skillsLayers[0], swapped.skillsLayers[2]);
  EXPECT_NE(review, swapped);
}
