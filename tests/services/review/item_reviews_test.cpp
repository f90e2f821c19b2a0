#include <gtest/gtest.h>

#include "core/catalog/layer_objects.hpp"
#include "review/agents_review.hpp"
#include "review/hooks_review.hpp"
#include "review/mcp_review.hpp"
#include "review/plugins_review.hpp"
#include "settings/content_fingerprint.hpp"

using namespace qv;
using fixtures::object;

namespace {

using Change = FilesWrite::Change;

// The managed record of one item whose one file was written with this text.
JSONObject record(std::string_view name, const std::string& key, std::string_view text) {
  JSONObject item{{"version", 1}, {"files", JSONObject{{key, contentFingerprint(text)}}}};
  JSONObject out;
  out.setValue(JSONValue(std::move(item)), name);
  return out;
}

const HookCatalog hooks{{{"a", 1, "A", "", "PostToolUse", "Edit", 30, "sh a.sh", "#!/bin/sh\necho a\n"}}};
const AgentCatalog agents{{{"reviewer", 1, "R", "", {}, std::nullopt, std::nullopt, std::nullopt, "# reviewer\n"}}};

const McpCatalog servers = [] {
  McpCatalog catalog;
  catalog.servers = {
    {"docs", 2, "Docs", "", object(R"({"command": "docs", "args": ["{{DIR}}"]})"), {{"DIR", "", std::nullopt}},
     {{"DOCS_TOKEN", "the token"}}, {}},
    {"plain", 1, "Plain", "", object(R"({"command": "plain"})"), {}, {}, {}},
  };
  return catalog;
}();
const JSONObject values = object(R"({"docs": {"DIR": "/srv"}})");

McpReview mcp(std::vector<std::string> wanted, std::optional<std::string> current, JSONObject previous = {}) {
  auto review = McpReview::make(std::move(wanted), values, std::move(previous), std::move(current),
                                {{SettingsScope::repository, 3}}, servers);
  EXPECT_TRUE(review.has_value());
  return *review;
}

}  // namespace

TEST(AgentsAndHooksReviews, PlansTurnIntoFileChanges) {
  const HooksReview hooksReview{{"a"}, record("old", "hooks/old.sh", "old\n"), {{"hooks/old.sh", "old\n"}}, {}, hooks};
  const FilesWrite plan = hooksReview.plannedWrite();
  EXPECT_EQ(plan.write, (std::vector<FilesWrite::Write>{{"hooks/a.sh", Change::add, "#!/bin/sh\necho a\n"}}));
  EXPECT_EQ(plan.remove, std::vector<std::string>{"hooks/old.sh"});
  EXPECT_EQ(plan, hooksReview.plannedWrite({}));

  // Hook scripts are executable, agent files are not; removals never carry a mode.
  EXPECT_EQ(HooksReview::fileChanges(plan),
            (std::vector<GitHubFileChange>{GitHubFileChange::removal(".claude/hooks/old.sh"),
                                           {".claude/hooks/a.sh", "#!/bin/sh\necho a\n", true}}));
  EXPECT_EQ(AgentsReview::fileChanges(plan),
            (std::vector<GitHubFileChange>{GitHubFileChange::removal(".claude/hooks/old.sh"),
                                           {".claude/hooks/a.sh", "#!/bin/sh\necho a\n", false}}));
  EXPECT_TRUE(HooksReview::fileChanges({}).empty());
  EXPECT_TRUE(AgentsReview::fileChanges({}).empty());

  EXPECT_EQ(hooksReview.settingsEntries(), object(R"({"hooks": {"PostToolUse": [
      {"matcher": "Edit", "hooks": [{"type": "command", "command": "sh a.sh", "timeout": 30}]}]}})"));
  EXPECT_EQ(AgentsReview::path("agents/reviewer.md"), ".claude/agents/reviewer.md");
  EXPECT_EQ(HooksReview::path("hooks/a.sh"), ".claude/hooks/a.sh");
}

TEST(AgentsAndHooksReviews, AnOwnFileIsWrittenOnlyWhenChosen) {
  const AgentsReview review{{"reviewer"}, {}, {{"agents/reviewer.md", "# mine\n"}}, {}, agents};
  const FilesWrite asked = review.plannedWrite();
  EXPECT_EQ(asked.asked,
            (std::vector<FilesWrite::Asked>{{"agents/reviewer.md", FilesWrite::Reason::own, "# reviewer\n"}}));
  EXPECT_TRUE(AgentsReview::fileChanges(asked).empty());
  EXPECT_EQ(AgentsReview::fileChanges(review.plannedWrite({"agents/reviewer.md"})),
            (std::vector<GitHubFileChange>{{".claude/agents/reviewer.md", "# reviewer\n", false}}));

  // Equality looks at the order of the names.
  AgentsReview twice{{"a", "b"}, {}, {}, {}, agents};
  AgentsReview reversed{{"b", "a"}, {}, {}, {}, agents};
  EXPECT_NE(twice, reversed);
}

TEST(McpReview, AFileThatIsNotAnObjectStopsTheReview) {
  const std::pair<const char*, JSONFileError::Case> cases[] = {
      {"[1]", JSONFileError::Case::notAnObject},
      {"{", JSONFileError::Case::invalidJSON},
  };
  for (const auto& [text, kind] : cases) {
    const auto review = McpReview::make({"docs"}, values, {}, text, {}, servers);
    ASSERT_FALSE(review.has_value()) << text;
    EXPECT_EQ(review.error(), SyncError::unreadableFile(JSONObject::parse(text).error())) << text;
    EXPECT_EQ(review.error().file.kind, kind) << text;
  }
  // A blank file is no file.
  EXPECT_EQ(mcp({"docs"}, " \n").plan, mcp({"docs"}, std::nullopt).plan);
}

TEST(McpReview, RendersTheFileAPlanWrites) {
  const McpReview fresh = mcp({"docs"}, std::nullopt);
  EXPECT_EQ(fresh.wanted, std::vector<std::string>{"docs"});
  EXPECT_EQ(fresh.layerVersions, (LayerVersions{{SettingsScope::repository, 3}}));
  const auto change = fresh.fileChange(fresh.plan);
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->path, ".mcp.json");
  EXPECT_FALSE(change->isExecutable);
  ASSERT_TRUE(change->text.has_value());
  EXPECT_EQ(*change->text,
            object(R"({"mcpServers": {"docs": {"command": "docs", "args": ["/srv"]}}})").formatDefault() + "\n");

  // The file as rendered: nothing to write. Taken as it is, the entry comes under management.
  const McpReview same = mcp({"docs"}, *change->text);
  EXPECT_FALSE(same.plan.file.has_value());
  EXPECT_EQ(same.fileChange(fresh.plan), std::nullopt);

  // A plan without a file writes nothing, although .mcp.json is there.
  const McpReview nothing = mcp({}, R"({"mcpServers": {"own": {}}})");
  EXPECT_FALSE(nothing.plan.file.has_value());
  EXPECT_EQ(nothing.fileChange(nothing.plan), std::nullopt);

  // An existing file is edited in place, its own servers and layout kept.
  const McpReview edited = mcp({"docs"}, "{\"mcpServers\": {\"own\": {}}}\n");
  const auto editedChange = edited.fileChange(edited.plan);
  ASSERT_TRUE(editedChange && editedChange->text);
  EXPECT_EQ(JSONObject::parse(*editedChange->text).value(),
            object(R"({"mcpServers": {"own": {}, "docs": {"command": "docs", "args": ["/srv"]}}})"));
}

TEST(McpReview, PlansAgainForServersChosenForOverwriting) {
  const std::string file = R"({"mcpServers": {"docs": {"command": "mine"}}})";
  const McpReview review = mcp({"docs"}, file);
  EXPECT_EQ(review.plan.asked, (std::vector<McpWrite::Asked>{{"docs", McpWrite::Reason::own}}));
  EXPECT_TRUE(review.needsAttention());
  EXPECT_EQ(review.fileChange(review.plan), std::nullopt);
  EXPECT_EQ(review.plannedWrite({}), review.plan);

  const McpWrite replaced = review.plannedWrite({"docs"});
  EXPECT_EQ(replaced.write, (std::vector<McpWrite::Written>{{"docs", McpWrite::Change::replace}}));
  ASSERT_TRUE(review.fileChange(replaced).has_value());

  // A review whose current text no longer reads plans as for a missing file.
  McpReview unreadable = review;
  unreadable.current = "[";
  EXPECT_EQ(unreadable.plannedWrite({"docs"}).write,
            (std::vector<McpWrite::Written>{{"docs", McpWrite::Change::add}}));
  EXPECT_EQ(unreadable.fileChange(replaced), std::nullopt);
}

TEST(McpReview, AttentionAndVariables) {
  // Writes and removals alone need no attention.
  const std::string written = R"({"mcpServers": {"plain": {"command": "plain"}}})";
  const McpReview review =
      mcp({"docs"}, written, object(R"({"plain": {"version": 1, "entry": {"command": "plain"}}})"));
  EXPECT_EQ(review.plan.write.size(), 1u);
  EXPECT_EQ(review.plan.remove, std::vector<std::string>{"plain"});
  EXPECT_FALSE(review.needsAttention());
  EXPECT_TRUE(mcp({"nope"}, std::nullopt).needsAttention());
  EXPECT_TRUE(McpReview::make({"docs"}, {}, {}, std::nullopt, {}, servers)->needsAttention());  // a missing value

  EXPECT_EQ(review.serverVariables(),
            (std::vector<McpReview::ServerVariables>{{"docs", {{"DOCS_TOKEN", "the token"}}}}));
  // Servers the catalog no longer lists, and servers without variables, are passed over.
  McpReview stale = review;
  stale.plan.managed = object(R"({"gone": {}, "plain": {}, "docs": {}})");
  EXPECT_EQ(stale.serverVariables(), review.serverVariables());
}

TEST(PluginsReview, PlansAtConstructionAndListsManagedPlugins) {
  PluginCatalog catalog;
  catalog.plugins = {{"fmt", 2, "Fmt", "", "claude-plugins-official", std::nullopt, {}},
                     {"lint", 1, "Lint", "", "claude-plugins-official", std::nullopt, {}}};
  const PluginsReview review = PluginsReview::make({"lint", "fmt"}, {}, {}, std::nullopt, {}, catalog);
  EXPECT_EQ(review.plan.settings, object(R"({"enabledPlugins": {"lint": true, "fmt": true}})"));
  EXPECT_EQ(review.managedPlugins(), (std::vector<Plugin>{catalog.plugins[1], catalog.plugins[0]}));
  EXPECT_FALSE(review.needsAttention());
  EXPECT_TRUE(PluginsReview::make({"other"}, {}, {}, std::nullopt, {}, catalog).needsAttention());

  // A plugin the file enables by itself stays the file's.
  const PluginsReview own =
      PluginsReview::make({"fmt"}, {}, {}, object(R"({"enabledPlugins": {"fmt": true}})"), {}, catalog);
  EXPECT_EQ(own.plan.own, std::vector<std::string>{"fmt"});
  EXPECT_TRUE(own.managedPlugins().empty());

  PluginsReview stale = review;
  stale.plan.managed = object(R"({"gone": {"version": 1}, "fmt": {"version": 2}})");
  EXPECT_EQ(stale.managedPlugins(), std::vector<Plugin>{catalog.plugins[0]});
}
