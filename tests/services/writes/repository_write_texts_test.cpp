#include <gtest/gtest.h>

#include "core/catalog/layer_objects.hpp"
#include "review/repository_settings_sync.hpp"

using namespace qv;
using fixtures::object;

namespace {

using Sync = RepositorySettingsSync;
using Change = FilesWrite::Change;

const std::string closing = "Written by Quorvalent from the settings of the project \"Shop \"North\"\".";

Sync::Review reviewOf(const char* projectName) {
  Sync::Review review;
  review.project.name = projectName;
  return review;
}

FilesWrite writes(std::vector<FilesWrite::Write> write, std::vector<std::string> remove = {}) {
  FilesWrite plan;
  plan.write = std::move(write);
  plan.remove = std::move(remove);
  plan.asked = {{"asked.md", FilesWrite::Reason::own, "x"}};  // never listed
  plan.left = {"left.md"};
  return plan;
}

}  // namespace

TEST(RepositoryWriteTexts, NothingListableLeavesTheClosingLineAfterTwoLineFeeds) {
  const auto message = Sync::writeTexts(reviewOf("Shop \"North\""), std::nullopt, FilesWrite{}, std::nullopt,
                                        std::nullopt, std::nullopt, McpWrite{});
  EXPECT_EQ(message.title, "Update Claude Code settings");
  EXPECT_EQ(message.body, "\n\n" + closing);
}

TEST(RepositoryWriteTexts, EveryGroupInItsOrderWithThePlansOrderKept) {
  Sync::Review review = reviewOf("Shop \"North\"");
  const PlannedChange model{{"model"}, PlannedChange::Kind::change, JSONValue("a"), JSONValue("b")};
  const PlannedChange env{{"env", "A"}, PlannedChange::Kind::add, std::nullopt, JSONValue("1")};
  review.review.plan = {model};  // the stored review: not listed when the write's own is given
  SettingsReview used;
  used.plan = {env, model};
  StatuslineReview statusline;
  statusline.configuration.plan = {PlannedChange{{"lines"}, PlannedChange::Kind::add, std::nullopt, JSONValue(1)}};
  statusline.needsRunner = true;
  statusline.runner = "an old runner\n";
  statusline.files = {{"z.sh", "old", "new"}, {"a.sh", std::nullopt, "new"}};
  statusline.removals = {{"gone.sh", ""}};
  review.statusline = statusline;
  McpWrite mcp;
  mcp.write = {{"x", McpWrite::Change::replace}, {"a", McpWrite::Change::add}, {"u", McpWrite::Change::update}};
  mcp.remove = {"old"};
  mcp.asked = {{"asked", McpWrite::Reason::own}};

  const auto message = Sync::writeTexts(
      review, used, writes({{"b/SKILL.md", Change::add, ""}, {"a/SKILL.md", Change::replace, ""}}, {"c/SKILL.md"}),
      writes({{"agents/x.md", Change::replace, ""}}), writes({{"hooks/h.sh", Change::update, ""}}, {"hooks/g.sh"}),
      writes({}, {"rules/r.md"}), mcp);
  const std::vector<std::string> lines{
      "- " + env.summary(),
      "- " + model.summary(),
      "- Statusline: " + statusline.configuration.plan[0].summary(),
      "- Statusline: update the runner",
      "- Statusline: update z.sh",
      "- Statusline: add a.sh",
      "- Statusline: remove gone.sh",
      "- Skills: add b/SKILL.md",
      "- Skills: update a/SKILL.md",
      "- Skills: remove c/SKILL.md",
      "- Agents: update agents/x.md",
      "- Hooks: update hooks/h.sh",
      "- Hooks: remove hooks/g.sh",
      "- Rules: remove rules/r.md",
      "- MCP: replace x",
      "- MCP: add a",
      "- MCP: update u",
      "- MCP: remove old",
  };
  std::string expected;
  for (const auto& line : lines) expected += (expected.empty() ? "" : "\n") + line;
  EXPECT_EQ(message.body, expected + "\n\n" + closing);

  // Without the write's own settings review the stored one is listed.
  EXPECT_TRUE(Sync::writeTexts(review, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt)
                  .body.starts_with("- " + model.summary() + "\n- Statusline: "));
}

TEST(RepositoryWriteTexts, TheRunnerIsWrittenAndListedOnlyWhenNeededAndMissingOrDifferent) {
  struct Case {
    const char* name;
    std::optional<std::string> runner;
    bool needsRunner;
    bool written;
  };
  const Case cases[] = {
      {"missing", std::nullopt, true, true},
      {"the shipped text", Statusline::script(), true, false},
      {"not needed", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    Sync::Review review = reviewOf("Shop \"North\"");
    StatuslineReview& statusline = review.statusline.emplace();
    statusline.runner = c.runner;
    statusline.needsRunner = c.needsRunner;
    statusline.configuration.current = statusline.configuration.result = "{}";
    const auto body = Sync::writeTexts(review, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt)
                          .body;
    EXPECT_EQ(body, (c.written ? "- Statusline: add the runner\n\n" : "\n\n") + closing) << c.name;
    const std::vector<GitHubFileChange> runner{{".claude/quorvalent/statusline.sh", Statusline::script(), true}};
    EXPECT_EQ(statusline.fileChanges(), c.written ? runner : std::vector<GitHubFileChange>{}) << c.name;
  }
}

TEST(StatuslineFileChanges, RemovalsTakeThePlaceOfTheConfiguration) {
  StatuslineReview statusline;
  statusline.configuration.current = "{\"lines\": []}\n";
  statusline.configuration.result = "{\"lines\": [1]}\n";
  statusline.needsRunner = true;
  statusline.files = {{"b.sh", std::nullopt, "echo b\n"}, {"a.sh", "old", "echo a\n"}};

  // The configuration when its text changes, the runner, then the scripts, all executable but it.
  EXPECT_EQ(statusline.fileChanges(),
            (std::vector<GitHubFileChange>{{".claude/quorvalent/statusline.json", "{\"lines\": [1]}\n", false},
                                           {".claude/quorvalent/statusline.sh", Statusline::script(), true},
                                           {".claude/quorvalent/b.sh", "echo b\n", true},
                                           {".claude/quorvalent/a.sh", "echo a\n", true}}));

  statusline.removals = {{"statusline.sh", "x"}, {"statusline.json", "{}"}};
  statusline.needsRunner = false;
  statusline.files.clear();
  EXPECT_EQ(statusline.fileChanges(),
            (std::vector<GitHubFileChange>{GitHubFileChange::removal(".claude/quorvalent/statusline.sh"),
                                           GitHubFileChange::removal(".claude/quorvalent/statusline.json")}));

  // A repository without the configuration gets it, even empty; one that holds the result does not.
  StatuslineReview fresh;
  EXPECT_EQ(fresh.fileChanges(),
            (std::vector<GitHubFileChange>{{".claude/quorvalent/statusline.json", "", false}}));
  fresh.configuration.current = "";
  EXPECT_TRUE(fresh.fileChanges().empty());
}
