/*
 * Checks the GitHubWire request and answer types on their own, with no client. writeGitHubJSON
 * must produce exactly the bodies sent to the Git data API. readGitHubJSON must refuse an answer
 * whole when a required member is missing, null or mistyped.
 */
#include <gtest/gtest.h>

#include "github/github_wire.hpp"
#include "json/json_writer.hpp"

using namespace qv;
using namespace qv::GitHubWire;

namespace {

template <class T>
std::optional<T> wireAnswer(std::string_view text) {
  // Parses without a check, so the text must be well-formed JSON.
  return readGitHubJSON(*JSONValue::parse(text), std::type_identity<T>{});
}

}  // namespace

TEST(GitHubWire, TreeEntriesWriteContentOrANullShaNeverBoth) {
  // An entry with content, even empty content, writes content; an entry with no content writes a
  // null sha. No entry writes both.
  const TreeRequest request{"t0", {{"a.sh", "100755", "blob", "x"}, {"empty", "100644", "blob", ""},
                                   {"gone", "100644", "blob", std::nullopt}}};
  EXPECT_EQ(compactJSON(writeGitHubJSON(request)),
            R"({"base_tree":"t0","tree":[{"path":"a.sh","mode":"100755","type":"blob","content":"x"},)"
            R"({"path":"empty","mode":"100644","type":"blob","content":""},)"
            R"({"path":"gone","mode":"100644","type":"blob","sha":null}]})");
  // An empty entry list is still written as an empty array.
  EXPECT_EQ(compactJSON(writeGitHubJSON(TreeRequest{"t0", {}})), R"({"base_tree":"t0","tree":[]})");
  EXPECT_EQ(compactJSON(writeGitHubJSON(CommitRequest{"m", "t1", {"p1"}})),
            R"({"message":"m","tree":"t1","parents":["p1"]})");
  // force is written out even when it is false.
  EXPECT_EQ(compactJSON(writeGitHubJSON(ReferenceUpdate{"c1", false})), R"({"sha":"c1","force":false})");
}

TEST(GitHubWire, TokenAnswerHasOnlyOptionalMembers) {
  // Every member of a token answer is optional. So an error answer decodes, the unknown scope is
  // skipped, and the token members stay empty.
  const auto error = wireAnswer<TokenAnswer>(R"({"error":"e","error_description":"d","scope":"x"})");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->error, "e");
  EXPECT_EQ(error->errorDescription, "d");
  EXPECT_FALSE(error->accessToken || error->expiresIn || error->refreshToken || error->refreshTokenExpiresIn ||
               error->interval);

  const auto tokens = wireAnswer<TokenAnswer>(R"({"access_token":"a","expires_in":28800,"refresh_token":null})");
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->accessToken, "a");
  EXPECT_EQ(tokens->expiresIn, 28800);
  EXPECT_FALSE(tokens->refreshToken || tokens->refreshTokenExpiresIn);
  // A lifetime given as text fails the whole answer, even though the member is optional.
  EXPECT_FALSE(wireAnswer<TokenAnswer>(R"({"access_token":"a","expires_in":"28800"})"));
}

TEST(GitHubWire, AnswersFailWholeOnAMissingOrMistypedRequiredMember) {
  const auto tree = wireAnswer<TreeAnswer>(
      R"({"sha":"t","tree":[{"path":"a","mode":"100644","type":"blob","sha":"s","size":3},)"
      R"({"path":"d","mode":"040000","type":"tree","sha":"s2"}],"truncated":true})");
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->tree.size(), 2U);
  EXPECT_EQ(tree->tree[0].size, 3);
  // size is optional; the tree entry has none.
  EXPECT_EQ(tree->tree[1].size, std::nullopt);
  EXPECT_TRUE(tree->truncated);
  // A tree answer holding only its list fails.
  EXPECT_FALSE(wireAnswer<TreeAnswer>(R"({"tree":[]})"));
  // An entry without its sha fails the whole answer.
  EXPECT_FALSE(wireAnswer<TreeAnswer>(R"({"tree":[{"path":"a","mode":"100644","type":"blob"}],"truncated":false})"));

  const auto file = wireAnswer<FileContent>(R"({"type":"file","encoding":null,"content":"","sha":"s"})");
  ASSERT_TRUE(file);
  // A null encoding reads as absent.
  EXPECT_EQ(file->encoding, std::nullopt);
  // A write answer's content must not be null.
  EXPECT_FALSE(wireAnswer<WriteAnswer>(R"({"content":null,"commit":{"sha":"c"}})"));
  // An error answer needs message, and as text.
  EXPECT_FALSE(wireAnswer<ErrorAnswer>(R"({"documentation_url":"d"})"));
  EXPECT_FALSE(wireAnswer<ErrorAnswer>(R"({"message":5})"));
  EXPECT_FALSE(wireAnswer<CommitObject>(R"({"tree":"t"})"));
  // An installation page needs its installations array; a count alone, a null, or another page's
  // list fails.
  for (const char* text : {R"({"total_count":0})", R"({"installations":null})", R"({"workflow_runs":[]})"}) {
    EXPECT_FALSE(wireAnswer<InstallationPage>(text)) << text;
  }
  // An empty run list with its count decodes.
  const auto page = wireAnswer<WorkflowRunPage>(R"({"total_count":0,"workflow_runs":[]})");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->workflowRuns.empty());
  EXPECT_FALSE(wireAnswer<RepositoryPage>(R"({"repositories":[{"id":1}]})"));
}
