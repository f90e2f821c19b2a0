/*
 * Tests ProjectContext, which counts each readable repository snapshot and ranks the repositories
 * by startup tokens. It keeps the names of unread repositories in input order, and lists startup
 * files whose path, kind and text recur in several repositories.
 */
#include <gtest/gtest.h>

#include "context/project_context.hpp"
#include "context_fixtures.hpp"

using namespace qv;
using qv::testing::snapshotOf;
using Lines = std::vector<std::string>;
using Input = ProjectContext::Input;

namespace {

Lines namesOf(const std::vector<ProjectContext::Repository>& repositories) {
  Lines names;
  for (const auto& repository : repositories) names.push_back(repository.name);
  return names;
}

}  // namespace

TEST(ProjectContext, EmptyAndUnreadInputs) {
  const ProjectContext empty{std::vector<Input>{}};
  EXPECT_TRUE(empty.repositories.empty());
  EXPECT_TRUE(empty.shared.empty());
  EXPECT_TRUE(empty.unread.empty());
  EXPECT_EQ(empty.startupTokens(), 0);

  const ProjectContext unread{{{"o/b", std::nullopt}, {"o/a", std::nullopt}}};
  // Unread names keep input order; they are not sorted.
  EXPECT_EQ(unread.unread, (Lines{"o/b", "o/a"}));
  EXPECT_TRUE(unread.repositories.empty());
  EXPECT_TRUE(unread.shared.empty());
}

TEST(ProjectContext, RepositoriesByStartupCost) {
  const std::string big(400, 'x');  // 100 tokens
  const ProjectContext project{{
      {"o/small", snapshotOf({{"CLAUDE.md", "abcd"}})},
      {"o/unread", std::nullopt},
      {"o/big", snapshotOf({{"CLAUDE.md", big}, {".claude/skills/s/SKILL.md", "---\ndescription: d\n---\n" + big}})},
      {"o/tie", snapshotOf({{"AGENTS.md", "wxyz"}})},
  }};
  // The most startup tokens come first; o/small and o/tie both cost 1 token.
  EXPECT_EQ(namesOf(project.repositories), (Lines{"o/big", "o/small", "o/tie"}));
  EXPECT_EQ(project.unread, Lines{"o/unread"});
  const auto& big_ = project.repositories[0];
  EXPECT_EQ(big_.startup, big_.report.startupTokens());
  // The 400-byte skill body after the front matter is 100 tokens that load later.
  EXPECT_EQ(big_.later, 100);
  EXPECT_EQ(big_.report.start, "");
  // The project total adds every counted repository: o/small and o/tie add 1 token each.
  EXPECT_EQ(project.startupTokens(), big_.startup + 1 + 1);
  EXPECT_EQ(big_.id(), "o/big");
  EXPECT_TRUE(project.shared.empty());  // each file is loaded by one repository only
}

TEST(ProjectContext, SharedStartupFiles) {
  const std::string common = "Use tabs.\n";                 // 10 bytes, 3 tokens
  const std::string rule = "---\ndescription: r\n---\n" + std::string(40, 'r');  // 10 tokens for the body
  const ProjectContext project{{
      {"o/a", snapshotOf({{"CLAUDE.md", common}, {".claude/rules/style.md", rule}, {"p/CLAUDE.md", "nested"}})},
      {"o/b", snapshotOf({{"CLAUDE.md", common}, {".claude/rules/style.md", rule}, {"p/CLAUDE.md", "nested"}})},
      {"o/gone", std::nullopt},
      {"o/c", snapshotOf({{"CLAUDE.md", common}, {".claude/rules/style.md", rule + "changed"}})},
      {"o/d", snapshotOf({{"CLAUDE.md", "other text"}, {"x.md", "1234"}, {"y.md", "5678"}})},
      {"o/e", snapshotOf({{"CLAUDE.md", "@x.md @y.md"}, {"x.md", "1234"}, {"y.md", "5678"}})},
      {"o/f", snapshotOf({{"CLAUDE.md", "@y.md @x.md"}, {"x.md", "1234"}, {"y.md", "5678"}})},
  }};
  // A shared file needs equal path, kind and text. o/c's changed rule leaves that rule to o/a and
  // o/b alone, and o/d never imports its x.md or y.md. o/e and o/f import them in a different
  // order yet still share both.
  ASSERT_EQ(project.shared.size(), 4u);
  const auto& rules = project.shared[0];
  EXPECT_EQ(rules.id(), "rule .claude/rules/style.md o/a o/b");
  // Ten body tokens times two repositories; the instructions give 3 tokens times three
  // repositories.
  EXPECT_EQ(rules.totalTokens(), 20);
  const auto& instructions = project.shared[1];
  EXPECT_EQ(instructions.id(), "instructions CLAUDE.md o/a o/b o/c");
  EXPECT_EQ(instructions.tokens, 3);
  EXPECT_EQ(instructions.totalTokens(), 9);
  // Equal totals come in path order; nested and unread files share nothing.
  EXPECT_EQ(project.shared[2].id(), "import x.md o/e o/f");
  EXPECT_EQ(project.shared[3].id(), "import y.md o/e o/f");
}

TEST(ProjectContext, KeysHashAllThreeFields) {
  const SharedKey key{"CLAUDE.md", ContextKind::instructions, "text"};
  EXPECT_EQ(std::hash<SharedKey>{}(key), std::hash<SharedKey>{}(SharedKey{key}));
  // Changing only the kind, or only the text, makes a different key.
  EXPECT_NE(key, (SharedKey{"CLAUDE.md", ContextKind::local, "text"}));
  EXPECT_NE(key, (SharedKey{"CLAUDE.md", ContextKind::instructions, "text2"}));
}
