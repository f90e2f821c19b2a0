/*
 * Tests SessionContext::report, which turns a repository snapshot and a start folder into startup
 * items, later items, notes, a folder tree and a list of possible starts. Also tests
 * SessionContext::filesToRead, which names the files whose text the count still lacks. The cases
 * follow each source of context in turn: instruction files along the start path, the AGENTS.md
 * fallback, imports and their depth, rules, skill, command and agent listings, comment stripping,
 * unread files and nested folders. The last test fetches files round by round until filesToRead is
 * empty, then checks that the count equals a count over every text.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "context/session_context.hpp"
#include "context_fixtures.hpp"

using namespace qv;
using qv::testing::describe;
using qv::testing::snapshotOf;
using Lines = std::vector<std::string>;

namespace {

// Counts from the repository root unless a start folder is given.
ContextReport count(const RepositorySnapshot& snapshot, std::string_view start = "") {
  return SessionContext::report(snapshot, start);
}

}  // namespace

TEST(SessionContext, EmptySnapshot) {
  const ContextReport report = count(RepositorySnapshot{});
  EXPECT_TRUE(report.startup.empty());
  EXPECT_TRUE(report.later.empty());
  EXPECT_TRUE(report.notes.empty());
  EXPECT_EQ(report.root, ContextFolder{});
  // Even an empty snapshot offers the root as a start.
  EXPECT_EQ(report.starts, Lines{""});
  EXPECT_TRUE(SessionContext::filesToRead(RepositorySnapshot{}).empty());
}

TEST(SessionContext, InstructionFilesAlongTheStartPath) {
  const auto snapshot = snapshotOf({{"CLAUDE.md", "root rules\n"},
                                    {"a/b/CLAUDE.md", "12345"},
                                    {"a/b/.claude/CLAUDE.md", "x"},
                                    {"a/b/CLAUDE.local.md", "mine"},
                                    {"a/b/AGENTS.md", "ignored"},
                                    {"x/.claude/CLAUDE.md", "x's"},
                                    {"other/CLAUDE.md", "sibling"}});
  const ContextReport report = count(snapshot, "a/b");
  EXPECT_EQ(report.start, "a/b");
  // Along the root, a and a/b, each folder gives CLAUDE.md, then .claude/CLAUDE.md, then
  // CLAUDE.local.md as a local item. AGENTS.md is skipped because other instruction files apply,
  // and the sibling folder adds nothing.
  EXPECT_EQ(describe(report.startup), (Lines{"instructions CLAUDE.md", "instructions a/b/CLAUDE.md",
                                             "instructions a/b/.claude/CLAUDE.md", "local a/b/CLAUDE.local.md"}));
  EXPECT_EQ(report.startup[0].tokens, 3);  // 11 bytes
  EXPECT_EQ(report.startup[1].tokens, 2);
  EXPECT_EQ(report.startupTokens(), 3 + 2 + 1 + 1);
  // x/.claude/CLAUDE.md belongs to folder x, never to x/.claude.
  EXPECT_EQ(report.starts, (Lines{"", "a/b", "other", "x"}));
  EXPECT_EQ(describe(count(snapshot, "x").startup), (Lines{"instructions CLAUDE.md", "instructions x/.claude/CLAUDE.md"}));
}

TEST(SessionContext, AgentsFilesOnlyWhereNoOtherInstructionsApply) {
  struct Case {
    PathTexts files;
    std::string start;
    Lines startup;
    Lines later;
  };
  // AGENTS.md counts only when no CLAUDE.md, .claude/CLAUDE.md or CLAUDE.local.md lies on the
  // start path, and a local file alone is enough to drop it. A root CLAUDE.md keeps p/AGENTS.md
  // out, even as a later item.
  const Case cases[] = {
      {{{"AGENTS.md", "a"}, {".claude/AGENTS.md", "b"}}, "", {"agents AGENTS.md", "agents .claude/AGENTS.md"}, {}},
      {{{"AGENTS.md", "a"}, {"p/CLAUDE.local.md", "b"}}, "p", {"local p/CLAUDE.local.md"}, {}},
      {{{"AGENTS.md", "a"}, {"p/CLAUDE.md", "b"}}, "", {"agents AGENTS.md"}, {"instructions p/CLAUDE.md @p"}},
      // a nested folder falls back only when the path does and it has no instruction file itself
      {{{"AGENTS.md", "a"}, {"p/AGENTS.md", "b"}, {"q/AGENTS.md", "c"}, {"q/CLAUDE.md", "d"}},
       "",
       {"agents AGENTS.md"},
       {"agents p/AGENTS.md @p", "instructions q/CLAUDE.md @q"}},
      {{{"CLAUDE.md", "a"}, {"p/AGENTS.md", "b"}}, "", {"instructions CLAUDE.md"}, {}},
  };
  for (const Case& c : cases) {
    const ContextReport report = count(snapshotOf(c.files), c.start);
    EXPECT_EQ(describe(report.startup), c.startup) << c.files.begin()->first << " / " << c.start;
    EXPECT_EQ(describe(report.later), c.later) << c.files.begin()->first << " / " << c.start;
  }
}

TEST(SessionContext, UnreadFilesBecomeNotesByTheirSize) {
  // 4,194,304 bytes is 4 MiB. Files without text at or under that size become unreadable notes and
  // larger ones too-large notes, and the notes for CLAUDE.md's imports carry it as via.
  const auto snapshot = snapshotOf({{"CLAUDE.md", "@big.md @fine.md"}},
                                   {{"a/CLAUDE.md", 4'194'304}, {"b/CLAUDE.md", 4'194'305}, {"big.md", 5'000'000},
                                    {"fine.md", 10}});
  EXPECT_EQ(describe(count(snapshot, "a").notes), (Lines{"too-large big.md <- CLAUDE.md", "unreadable fine.md <- CLAUDE.md",
                                                         "unreadable a/CLAUDE.md"}));
  EXPECT_EQ(describe(count(snapshot, "b").notes), (Lines{"too-large big.md <- CLAUDE.md", "unreadable fine.md <- CLAUDE.md",
                                                         "too-large b/CLAUDE.md"}));
  // Only the files within the size limit are asked for, in path order.
  EXPECT_EQ(SessionContext::filesToRead(snapshot), (Lines{"a/CLAUDE.md", "fine.md"}));
}

TEST(SessionContext, ImportsAreFollowedDepthFirstToDepthFour) {
  const auto snapshot = snapshotOf({{"CLAUDE.md", "@docs/i1.md and @docs/i1.md again\n@late.md"},
                                    {"docs/i1.md", "@i2.md"},
                                    {"docs/i2.md", "@i3.md"},
                                    {"docs/i3.md", "@i4.md"},
                                    {"docs/i4.md", "@i5.md"},
                                    {"docs/i5.md", "@i6.md"},
                                    {"docs/i6.md", "end"},
                                    {"late.md", "@late.md @CLAUDE.md"}});
  const ContextReport report = count(snapshot);
  // Imports are followed depth-first, so i1 through i4 come before late.md. A repeated reference
  // in one file loads once, and late.md's references to itself and to CLAUDE.md add nothing
  // because both are already loaded.
  EXPECT_EQ(describe(report.startup),
            (Lines{"instructions CLAUDE.md", "import docs/i1.md <- CLAUDE.md", "import docs/i2.md <- docs/i1.md",
                   "import docs/i3.md <- docs/i2.md", "import docs/i4.md <- docs/i3.md", "import late.md <- CLAUDE.md"}));
  // CLAUDE.md is at depth 0, so i4 is at depth 4. i5, at depth 5, becomes a too-deep note and is
  // not loaded.
  EXPECT_EQ(describe(report.notes), Lines{"too-deep docs/i5.md <- docs/i4.md"});
}

TEST(SessionContext, ReferencesThatLeadNowhere) {
  const auto snapshot = snapshotOf({{"docs/CLAUDE.md",
                                     "Ask @alice. See @gone.md, @sub/none and @~/x.md\n"
                                     "@/etc/passwd @../../up.md @../ok.md @gone.md `@code.md`"},
                                    {"ok.md", "fine"}});
  const ContextReport report = count(snapshot, "docs");
  // References resolve from docs. Trailing punctuation is trimmed from gone.md, the second gone.md
  // adds no note, @alice. gives no note, and the code span is skipped. ../ok.md reaches ok.md at
  // the root.
  EXPECT_EQ(describe(report.notes),
            (Lines{"missing docs/gone.md <- docs/CLAUDE.md", "missing docs/sub/none <- docs/CLAUDE.md",
                   "outside ~/x.md <- docs/CLAUDE.md", "outside /etc/passwd <- docs/CLAUDE.md",
                   "outside ../../up.md <- docs/CLAUDE.md"}));
  EXPECT_EQ(describe(report.startup), (Lines{"instructions docs/CLAUDE.md", "import ok.md <- docs/CLAUDE.md"}));
}

TEST(SessionContext, RulesAlwaysOrByPath) {
  const auto snapshot = snapshotOf({{".claude/rules/always.md", "---\ndescription: x\n---\nAlways. @../../shared.md"},
                                    {".claude/rules/empty.md", "---\npaths: []\n---\nbody"},
                                    {".claude/rules/ts.md", "---\npaths:\n  - \"src/**/*.ts\"\n---\nTS only @../../ts-extra.md"},
                                    {".claude/rules/notes.txt", "not a rule"},
                                    {"shared.md", "s"},
                                    {"ts-extra.md", "t"},
                                    {"src/a.ts", ""}});
  const ContextReport report = count(snapshot);
  // Rules without paths, or with an empty list, load at startup. The rule with patterns waits, but
  // its import still loads at startup, resolved from .claude/rules. The .txt file is not a rule.
  EXPECT_EQ(describe(report.startup),
            (Lines{"rule .claude/rules/always.md", "import shared.md <- .claude/rules/always.md", "rule .claude/rules/empty.md",
                   "import ts-extra.md <- .claude/rules/ts.md"}));
  EXPECT_EQ(describe(report.later), Lines{"path-rule .claude/rules/ts.md"});
  EXPECT_EQ(report.later[0].patterns, Lines{"src/**/*.ts"});
  // A rule's tokens count its body only, without the front matter.
  EXPECT_EQ(report.startup[0].tokens, SessionContext::estimatedTokens(std::string_view("Always. @../../shared.md")));
  EXPECT_EQ(report.startup[0].patterns, std::nullopt);
  // The path rule loads in src, where its pattern matches a file.
  EXPECT_EQ(describe(report.root.folders.at(1).later), Lines{"path-rule .claude/rules/ts.md"});
}

TEST(SessionContext, SkillCommandAndAgentListings) {
  const std::string long1536(1536, 'd');
  const std::string accent = "e\xCC\x81";  // one character of three bytes
  std::string long1537;
  for (int i = 0; i < 1537; ++i) long1537 += accent;
  // A skill lists its name field, or failing that its folder name, then its description and
  // when_to_use; an empty description falls back to the first non-blank body line, trimmed. A
  // command lists its path under commands without .md, ignoring its name field, and then its first
  // body line. Agents without a text description are left out, and so is a SKILL.md two folders
  // deep.
  const auto snapshot = snapshotOf({
      {".claude/skills/plain/SKILL.md", "---\nname: Pretty\ndescription: Does things\nwhen_to_use: often\n---\nBody"},
      {".claude/skills/hidden/SKILL.md", "---\ndescription: x\ndisable-model-invocation: Yes\n---\nsecret body"},
      {".claude/skills/fromBody/SKILL.md", "---\ndescription: \"\"\n---\n\n  \t\n  First line  \nSecond"},
      {".claude/skills/exact/SKILL.md", "---\ndescription: " + long1536 + "\n---\n"},
      {".claude/skills/cut/SKILL.md", "---\ndescription: " + long1537 + "\n---\n"},
      {".claude/skills/deep/extra/SKILL.md", "not a skill"},
      {".claude/commands/git/commit.md", "---\nname: ignored\n---\nCommit it"},
      {".claude/agents/reviewer.md", "---\nname: Rev\ndescription: Reviews\n---\nYou review."},
      {".claude/agents/silent.md", "---\nname: Silent\n---\nNo description."},
      {".claude/agents/listed.md", "---\ndescription: [a, b]\n---\n"},
  });
  const ContextReport report = count(snapshot);
  // Skills come first in path order, then commands, then agents, and the disabled skill has no
  // listing. Descriptions are cut to 1536 of the test's three-byte characters, not bytes, and a
  // cut item is flagged.
  EXPECT_EQ(describe(report.startup),
            (Lines{"skill .claude/skills/cut/SKILL.md cut", "skill .claude/skills/exact/SKILL.md",
                   "skill .claude/skills/fromBody/SKILL.md", "skill .claude/skills/plain/SKILL.md",
                   "command .claude/commands/git/commit.md", "agent .claude/agents/reviewer.md"}));
  const auto tokensOf = [](const std::string& line) { return SessionContext::estimatedTokens(std::string_view(line)); };
  std::string cutTo1536;
  for (int i = 0; i < 1536; ++i) cutTo1536 += accent;
  EXPECT_EQ(report.startup[0].tokens, tokensOf("- cut: " + cutTo1536));
  EXPECT_EQ(report.startup[1].tokens, tokensOf("- exact: " + long1536));
  EXPECT_EQ(report.startup[2].tokens, tokensOf("- fromBody: First line"));
  EXPECT_EQ(report.startup[3].tokens, tokensOf("- Pretty: Does things often"));
  EXPECT_EQ(report.startup[4].tokens, tokensOf("- git/commit: Commit it"));
  EXPECT_EQ(report.startup[5].tokens, tokensOf("- Rev: Reviews"));
  // Bodies load later, disabled skills included; agents have none.
  EXPECT_EQ(describe(report.later),
            (Lines{"skill-content .claude/skills/cut/SKILL.md", "skill-content .claude/skills/exact/SKILL.md",
                   "skill-content .claude/skills/fromBody/SKILL.md", "skill-content .claude/skills/hidden/SKILL.md",
                   "skill-content .claude/skills/plain/SKILL.md", "skill-content .claude/commands/git/commit.md"}));
  // The disabled skill's body still loads later, counted without its front matter.
  EXPECT_EQ(report.later[3].tokens, tokensOf("secret body"));
}

TEST(SessionContext, CommentsAreNotCountedInInstructionsButAreInSkillBodies) {
  const std::string commented = "<!-- a long comment\nover lines -->\nKept line";
  const auto snapshot = snapshotOf({{"CLAUDE.md", commented},
                                    {".claude/skills/s/SKILL.md", "---\ndescription: d\n---\n" + commented}});
  const ContextReport report = count(snapshot);
  // Only "Kept line" counts for CLAUDE.md, while the skill body counts all of the commented text.
  EXPECT_EQ(report.startup[0].tokens, SessionContext::estimatedTokens(std::string_view("Kept line")));
  EXPECT_EQ(report.later[0].tokens, SessionContext::estimatedTokens(std::string_view(commented)));
}

TEST(SessionContext, AnUnreadableFileIsNotedOnce) {
  const auto snapshot = snapshotOf({{"CLAUDE.md", "@docs/x.md @docs/x.md"}, {"a/CLAUDE.md", "@../docs/x.md"}},
                                   {{".claude/skills/s/SKILL.md", 100}, {"docs/x.md", 10}});
  const ContextReport report = count(snapshot);
  // docs/x.md is imported twice by CLAUDE.md and again by the nested a/CLAUDE.md, yet gets one
  // note carrying its first importer. The unreadable skill's note has no via.
  EXPECT_EQ(describe(report.notes), (Lines{"unreadable docs/x.md <- CLAUDE.md", "unreadable .claude/skills/s/SKILL.md"}));
  // An unreadable skill yields no later skill content.
  EXPECT_TRUE(std::ranges::none_of(report.later, [](const ContextItem& item) { return item.kind == ContextKind::skillContent; }));
}

TEST(SessionContext, NestedFoldersAreCountedApartFromEachOther) {
  const auto snapshot = snapshotOf({
      {"CLAUDE.md", "@docs/shared.md"},
      {"docs/shared.md", "shared"},
      {"docs/both.md", "both"},
      {"a/CLAUDE.md", "a"},
      {"a/b/CLAUDE.md", "@../../docs/shared.md @../../docs/both.md"},
      {"a/b/.claude/rules/r.md", "rule"},
      {"a/b/.claude/rules/p.md", "---\npaths: x.ts\n---\np"},
      {"a/b/.claude/skills/s/SKILL.md", "---\ndescription: s\n---\nbody"},
      {"a/b/.claude/commands/c.md", "not listed for nested folders"},
      {"a/c/CLAUDE.md", "@../../docs/both.md"},
      {"a/b/x.ts", "x"},
      {"z/CLAUDE.md", "outside the start"},
  });
  const ContextReport report = count(snapshot, "a");
  // From start a, the root and a give the startup items. docs/shared.md, already loaded at
  // startup, is not repeated under a/b, but docs/both.md appears under both a/b and a/c. Nested
  // folders list rules, path rules and skills, but not commands.
  EXPECT_EQ(describe(report.startup),
            (Lines{"instructions CLAUDE.md", "import docs/shared.md <- CLAUDE.md", "instructions a/CLAUDE.md"}));
  EXPECT_EQ(describe(report.later),
            (Lines{"instructions a/b/CLAUDE.md @a/b", "import docs/both.md <- a/b/CLAUDE.md @a/b",
                   "path-rule a/b/.claude/rules/p.md @a/b", "rule a/b/.claude/rules/r.md @a/b",
                   "skill a/b/.claude/skills/s/SKILL.md @a/b", "instructions a/c/CLAUDE.md @a/c",
                   "import docs/both.md <- a/c/CLAUDE.md @a/c"}));
  // In the tree, the root and sibling folders hold nothing; a/b holds its items and the path rule.
  const ContextFolder& root = report.root;
  EXPECT_TRUE(root.later.empty());
  const ContextFolder& a = root.folders.at(0);
  ASSERT_EQ(a.path, "a");
  EXPECT_TRUE(a.later.empty());
  const ContextFolder& ab = a.folders.at(0);
  ASSERT_EQ(ab.path, "a/b");
  // The path rule's scalar "paths: x.ts" matches a/b/x.ts from base a/b, so the rule also lands in
  // a/b, after the folder's own items.
  EXPECT_EQ(describe(ab.later), (Lines{"instructions a/b/CLAUDE.md @a/b", "import docs/both.md <- a/b/CLAUDE.md @a/b",
                                       "rule a/b/.claude/rules/r.md @a/b", "skill a/b/.claude/skills/s/SKILL.md @a/b",
                                       "path-rule a/b/.claude/rules/p.md @a/b"}));
  // z lies outside the start, yet it is still offered as a start.
  EXPECT_EQ(report.starts, (Lines{"", "a", "a/b", "a/c", "z"}));
}

TEST(SessionContext, FilesToReadListsWhatTheCountNeeds) {
  const PathSizes sizes{{"CLAUDE.md", 50},          {"AGENTS.md", 5},           {"p/.claude/CLAUDE.md", 5},
                        {".claude/rules/r.md", 5},  {".claude/commands/c.md", 5}, {".claude/agents/a.md", 5},
                        {".claude/skills/s/SKILL.md", 5}, {".claude/skills/s/other.md", 5}, {".claude/settings.json", 5},
                        {"src/main.ts", 5},         {"src/other.ts", 5},        {"huge/CLAUDE.md", 5'000'000}};
  RepositorySnapshot snapshot{sizes, {}};
  // Without texts, every instruction, AGENTS, rule, command, agent and SKILL.md file within the
  // size limit is asked for, in byte order. Other skill files, settings, sources and the
  // 5,000,000-byte file are not.
  EXPECT_EQ(SessionContext::filesToRead(snapshot),
            (Lines{".claude/agents/a.md", ".claude/commands/c.md", ".claude/rules/r.md", ".claude/skills/s/SKILL.md",
                   "AGENTS.md", "CLAUDE.md", "p/.claude/CLAUDE.md"}));
  // Texts reveal imports; a rule is searched after its front matter only.
  snapshot.texts = {{"CLAUDE.md", "@src/main.ts @missing.md"},
                    {".claude/rules/r.md", "---\nnote: @../../src/other.ts\n---\n@../skills/s/other.md"}};
  // Once texts exist, CLAUDE.md and the rule drop out, and src/main.ts is asked for as an import
  // while missing.md, absent from sizes, is not. The rule's front-matter reference is ignored, and
  // its body reference resolves from .claude/rules to .claude/skills/s/other.md.
  EXPECT_EQ(SessionContext::filesToRead(snapshot),
            (Lines{".claude/agents/a.md", ".claude/commands/c.md", ".claude/skills/s/SKILL.md", ".claude/skills/s/other.md",
                   "AGENTS.md", "p/.claude/CLAUDE.md", "src/main.ts"}));
}

TEST(SessionContext, FilesToReadScansToDepthThree) {
  PathTexts chain{{"CLAUDE.md", "@c1.md"}, {"c1.md", "@c2.md"}, {"c2.md", "@c3.md"}, {"c3.md", "@c4.md"},
                  {"c4.md", "@c5.md"}, {"c5.md", "end"}};
  // Without the texts of c4 and c5, c4 is still needed, because CLAUDE.md, c1, c2 and c3 are
  // scanned at depths 0 to 3.
  RepositorySnapshot snapshot = snapshotOf(chain);
  snapshot.texts.erase("c4.md");
  snapshot.texts.erase("c5.md");
  EXPECT_EQ(SessionContext::filesToRead(snapshot), Lines{"c4.md"});  // c4 is at depth 4, never searched
  snapshot.texts["c4.md"] = chain["c4.md"];
  EXPECT_TRUE(SessionContext::filesToRead(snapshot).empty());
  // A shorter route to c3 does not change that c4 is the deepest file read.
  snapshot.texts["CLAUDE.md"] = "@c1.md @c3.md";
  // Through @c3.md, c3 sits at depth 1 and c4 at depth 2, so c4 is scanned and c5 is asked for.
  EXPECT_EQ(SessionContext::filesToRead(snapshot), Lines{"c5.md"});
}

// A reader fetches what filesToRead asks for until nothing new comes back; the count of the
// result then lacks nothing that the repository could give.
TEST(SessionContext, ReadingRoundsReachEveryNeededText) {
  const PathTexts repository{{"CLAUDE.md", "@docs/a.md"},
                             {"docs/a.md", "@b.md"},
                             {"docs/b.md", "<!-- @hidden.md -->\n@../pkg/CLAUDE.md"},
                             {"pkg/CLAUDE.md", "@notes.md"},
                             {"pkg/notes.md", "n"},
                             {"docs/hidden.md", "never needed"},
                             {"pkg/.claude/rules/r.md", "---\npaths: [src/*]\n---\n@../../../docs/a.md"},
                             {"src/code.ts", "code"}};
  // Starts from sizes alone, as a reader would before fetching any text.
  RepositorySnapshot snapshot{RepositorySnapshot::fromTexts(repository).sizes, {}};
  int rounds = 0;
  for (std::vector<std::string> paths; !(paths = SessionContext::filesToRead(snapshot)).empty(); ++rounds) {
    // Bounds the loop, so a request list that never empties fails the test instead of hanging.
    ASSERT_LT(rounds, 5);
    for (const std::string& path : paths) snapshot.texts[path] = repository.at(path);
  }
  // hidden.md is named only inside a comment, and src/code.ts only by a path rule's pattern, so
  // neither is ever fetched.
  EXPECT_FALSE(snapshot.texts.contains("docs/hidden.md"));
  EXPECT_FALSE(snapshot.texts.contains("src/code.ts"));
  for (const std::string_view start : {"", "pkg", "docs"}) {
    // From each start, the fetched texts give the same report that every text would.
    EXPECT_EQ(count(snapshot, start), count(RepositorySnapshot::fromTexts(repository), start)) << start;
  }
}
