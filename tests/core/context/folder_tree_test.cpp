/*
 * Tests SessionContext::folderTree, which turns a flat map of paths and sizes into nested
 * ContextFolder records with summed bytes and file counts. It also spreads later items over that
 * tree: items tied to a folder go to that folder, path rules go to each folder holding a file
 * their patterns match, and only folders at or below the start take any. The last test builds a
 * deep chain through SessionContext::report on a thread with a small stack.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <optional>
#include <stdexcept>

#include "context/folder_tree.hpp"
#include "context/session_context.hpp"
#include "context_fixtures.hpp"

using namespace qv;
using qv::testing::describe;
using Lines = std::vector<std::string>;

namespace {

// Builds a path rule item worth 4 tokens, so laterTokens sums are easy to check.
ContextItem pathRule(std::string path, Lines patterns, std::optional<std::string> folder = std::nullopt) {
  ContextItem item{std::move(path), ContextKind::pathRule, 4};
  item.patterns = std::move(patterns);
  item.folder = std::move(folder);
  return item;
}

// Throwing makes a missing folder fail the test with its name, instead of returning a dangling
// reference.
const ContextFolder& child(const ContextFolder& folder, std::string_view name) {
  for (const ContextFolder& sub : folder.folders) {
    if (sub.name() == name) return sub;
  }
  throw std::runtime_error("no folder " + std::string(name) + " in " + folder.path);
}

// Every folder path that has later items, with their descriptions.
void collectLater(const ContextFolder& folder, std::vector<std::pair<std::string, Lines>>& out) {
  // Visits parents before children, in each folder's stored order, so expected lists follow the
  // tree's own sort.
  if (!folder.later.empty()) out.emplace_back(folder.path, describe(folder.later));
  for (const ContextFolder& sub : folder.folders) collectLater(sub, out);
}

std::vector<std::pair<std::string, Lines>> laterByFolder(const ContextFolder& root) {
  std::vector<std::pair<std::string, Lines>> out;
  collectLater(root, out);
  return out;
}

}  // namespace

TEST(FolderTree, SumsSizesAndCountsUpTheTree) {
  EXPECT_EQ(SessionContext::folderTree({}, "", {}), ContextFolder{});
  const ContextFolder root =
      SessionContext::folderTree({{"a/x.txt", 10}, {"a/b/y.txt", 20}, {"top.md", 3}, {"a/B/z", 1}}, "", {});
  // 34 = 10 + 20 + 3 + 1. Bytes and fileCount count every file below a folder, while files holds
  // only its direct files.
  EXPECT_EQ(root.bytes, 34);
  EXPECT_EQ(root.fileCount, 4);
  EXPECT_EQ(root.files, (std::vector<ContextFile>{{"top.md", 3}}));
  const ContextFolder& a = root.folders.at(0);
  EXPECT_EQ(a.path, "a");
  EXPECT_EQ(a.bytes, 31);
  EXPECT_EQ(a.fileCount, 3);
  EXPECT_EQ(a.files, (std::vector<ContextFile>{{"a/x.txt", 10}}));
  // Capital letters sort before small ones.
  ASSERT_EQ(a.folders.size(), 2u);
  EXPECT_EQ(a.folders[0].path, "a/B");
  EXPECT_EQ(a.folders[1].path, "a/b");
  EXPECT_EQ(a.folders[1].bytes, 20);
  EXPECT_EQ(a.folders[1].fileCount, 1);
  EXPECT_EQ(a.folders[1].files, (std::vector<ContextFile>{{"a/b/y.txt", 20}}));
}

TEST(FolderTree, LaterItemsOnlyAtOrBelowTheStart) {
  const PathSizes sizes{{"a/x.md", 1}, {"a/b/y.md", 1}, {"c/z.md", 1}, {"r.md", 1}};
  const std::vector<ContextItem> later{pathRule(".claude/rules/md.md", {"**/*.md"})};
  EXPECT_EQ(laterByFolder(SessionContext::folderTree(sizes, "", later)),
            (std::vector<std::pair<std::string, Lines>>{{"", {"path-rule .claude/rules/md.md"}},
                                                         {"a", {"path-rule .claude/rules/md.md"}},
                                                         {"a/b", {"path-rule .claude/rules/md.md"}},
                                                         {"c", {"path-rule .claude/rules/md.md"}}}));
  EXPECT_EQ(laterByFolder(SessionContext::folderTree(sizes, "a", later)),
            (std::vector<std::pair<std::string, Lines>>{{"a", {"path-rule .claude/rules/md.md"}},
                                                         {"a/b", {"path-rule .claude/rules/md.md"}}}));
}

TEST(FolderTree, PathRulesMatchFilesRelativeToTheirBase) {
  const PathSizes sizes{{"src/main.ts", 1},      {"src/util.ts", 1},       {"lib/main.ts", 1},
                        {"pkg/src/a.ts", 1},     {"pkg/src/b.ts", 1},      {"src/a.ts", 1},
                        {"pkg/.claude/rules/p.md", 1}, {"other/src/a.ts", 1}, {"pkg/deep/src/a.ts", 1}};
  const std::vector<ContextItem> later{
      pathRule(".claude/rules/main.md", {"src/main.ts"}),
      pathRule("pkg/.claude/rules/p.md", {"src/a.ts", "nothing"}),
      pathRule(".claude/rules/broken.md", {"src/[a", "{src"}),
      pathRule(".claude/rules/ts.md", {"src/*.ts"}),
  };
  // The rule under pkg/.claude/rules matches relative to pkg, so "src/a.ts" reaches pkg/src only,
  // not src, other/src or pkg/deep/src. The broken patterns place nothing, and src lists each
  // matching rule once even though several of its files match.
  EXPECT_EQ(laterByFolder(SessionContext::folderTree(sizes, "", later)),
            (std::vector<std::pair<std::string, Lines>>{
                {"pkg/src", {"path-rule pkg/.claude/rules/p.md"}},
                {"src", {"path-rule .claude/rules/main.md", "path-rule .claude/rules/ts.md"}}}));
}

TEST(FolderTree, FolderItemsGoToTheirFolderAndNestedPathRulesWhereTheyMatch) {
  const PathSizes sizes{{"a/b/CLAUDE.md", 1}, {"a/b/x.ts", 1}, {"a/b/c/x.ts", 1}, {"a/x.ts", 1}};
  ContextItem instructions{"a/b/CLAUDE.md", ContextKind::instructions, 1};
  instructions.folder = "a/b";
  const ContextItem content{".claude/skills/s/SKILL.md", ContextKind::skillContent, 3};
  const std::vector<ContextItem> later{content, pathRule("a/b/.claude/rules/r.md", {"**/x.ts"}, "a/b"), instructions};
  const ContextFolder root = SessionContext::folderTree(sizes, "", later);
  EXPECT_EQ(laterByFolder(root), (std::vector<std::pair<std::string, Lines>>{
                                     {"a/b", {"instructions a/b/CLAUDE.md @a/b", "path-rule a/b/.claude/rules/r.md @a/b"}},
                                     {"a/b/c", {"path-rule a/b/.claude/rules/r.md @a/b"}}}));
  // 1 token for the instruction file plus 4 for the path rule.
  EXPECT_EQ(child(child(root, "a"), "b").laterTokens(), 5);
}

// The count builds the tree without recursion: a file under thousands of nested folders, counted
// on a thread whose stack holds only a few hundred bytes a folder, gives the whole chain.
TEST(FolderTree, DeepFoldersOnASmallStack) {
  // 3000 levels share 512 KB, which leaves about 174 bytes of stack per folder.
  constexpr int depth = 3000;
  RepositorySnapshot snapshot;
  std::string folder;
  for (int i = 0; i < depth; ++i) folder += (i ? "/d" : "d");
  snapshot.sizes[folder + "/CLAUDE.md"] = 4;
  snapshot.sizes["top.txt"] = 6;
  snapshot.texts[folder + "/CLAUDE.md"] = "deep";
  std::optional<ContextReport> report;
  // 512 KB of stack; the report is handed back and dropped on this thread.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 512 * 1024);
  // Job hands the thread references, so the report it builds lands in the optional owned by this
  // function.
  struct Job {
    const RepositorySnapshot& snapshot;
    std::optional<ContextReport>& report;
  } job{snapshot, report};
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create needs.
  ASSERT_EQ(pthread_create(&thread, &attributes, [](void* data) -> void* {
    auto& job = *static_cast<Job*>(data);
    job.report = SessionContext::report(job.snapshot, "");
    return nullptr;
  }, &job), 0);
  // Joining before reading the report makes the thread's write visible here.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);

  ASSERT_TRUE(report.has_value());
  // Only CLAUDE.md and top.txt exist. Each of the 3000 folders holds 4 bytes because top.txt sits
  // at the root.
  EXPECT_EQ(report->root.fileCount, 2);
  const ContextFolder* current = &report->root;
  for (int level = 1; level <= depth; ++level) {
    ASSERT_EQ(current->folders.size(), 1u) << level;
    current = &current->folders.front();
    ASSERT_EQ(current->bytes, 4) << level;
  }
  EXPECT_EQ(current->path, folder);
  ASSERT_EQ(current->later.size(), 1u);  // the nested instruction file loads once Claude works there
  EXPECT_EQ(current->later.front().path, folder + "/CLAUDE.md");
}
