/*
 * Tests GitHubClient's read calls against FakeGitHub, which answers each request with the next
 * scripted status and body and logs what was sent. Every test scripts answers in call order and
 * checks how each one is decoded or turned into a GitHubError. It then checks the logged request
 * line and query. Missing things come back in two ways: readFile and listFolder give success
 * holding nothing on a 404, while branch and treeOfCommit give notFound.
 */
#include <gtest/gtest.h>

#include "support/github_fake.hpp"
#include "text/base64.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The repository every call targets; its owner and name form the /repos/acme/shop paths.
const GitHubRepository shop{1, "shop", "acme/shop", {"acme"}, false, "main", false, std::nullopt};

GitHubError readErrorOf(const GitHubFailure& failure) { return std::get<GitHubError>(failure); }

// Builds a contents answer. The content is spliced in unescaped, so callers pass JSON-escaped
// text. The path member differs from the requested path, which shows that results take the
// requested one.
std::string fileAnswer(std::string_view type, std::string_view encoding, std::string_view content) {
  return R"({"type":")" + std::string(type) + R"(","encoding":")" + std::string(encoding) + R"(","content":")" +
         std::string(content) + R"(","sha":"s1","path":"other/name"})";
}

// A pull request whose head ref is the branch the tests look up.
const std::string pullRequestJSON = R"({"number":7,"html_url":"u","head":{"sha":"h","ref":"quorvalent/ci"}})";

}  // namespace

TEST(GitHubReads, ReadFileGivesUTF8TextOrNothingOrUnreadable) {
  FakeGitHub github;
  github.script({{404, R"({"message":"Not Found"})"},
                 {200, "[]"},
                 {200, fileAnswer("file", "base64", "aGVs\\nbG8=\\n")},
                 {200, fileAnswer("file", "utf-8", "hello")},
                 {200, fileAnswer("symlink", "base64", "aGVsbG8=")},
                 {200, fileAnswer("file", "base64", text::base64Encoded("\xFF\xFE"))},
                 {200, R"({"type":"file","content":"aGVsbG8=","sha":"s1"})"},
                 {403, R"({"message":"no"})"}});
  const GitHubClient client = github.client();
  const auto read = [&] { return client.readFile("docs/a b.md", shop, "main", "t"); };

  // A 404 is success with no file, not an error.
  const auto missing = read();
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);
  // An array answer, which is a folder's listing, is unreadable for a file read.
  EXPECT_EQ(readErrorOf(read().error()), GitHubError::unreadableResponse());
  // Base64 content broken by line breaks is still decoded. The path comes from the request and the
  // sha from the answer.
  EXPECT_EQ(read().value(), (std::optional<GitHubFile>(GitHubFile{"docs/a b.md", "hello", "s1"})));
  // In turn: a utf-8 encoding, a symlink, base64 bytes that are not valid UTF-8, and no encoding
  // at all.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(readErrorOf(read().error()), GitHubError::unreadableResponse()) << i;
  EXPECT_EQ(readErrorOf(read().error()), GitHubError::forbidden("no"));

  const auto first = github.log().at(0);
  // The space in the path is percent-encoded, and the ref travels in the query.
  EXPECT_EQ(first.line(), "GET /repos/acme/shop/contents/docs/a%20b.md");
  EXPECT_EQ(first.rawQuery, "ref=main");
}

TEST(GitHubReads, ListFolderSortsFilesApartFromTheRest) {
  FakeGitHub github;
  github.script({{200, R"([{"type":"file","name":"b.md"},{"type":"file","name":"A.md"},{"type":"dir","name":"a"},)"
                       R"({"type":"symlink","name":"link","size":3}])"},
                 {200, fileAnswer("file", "base64", "aGVsbG8=")},
                 {404, "{}"},
                 {500, "{}"}});
  const GitHubClient client = github.client();
  // The files land in the first list, ordered A.md then b.md; the directory and the symlink share
  // the second.
  EXPECT_EQ(client.listFolder(".claude/agents", shop, "c1", "t").value(),
            (std::optional<GitHubFolderListing>(GitHubFolderListing{{"A.md", "b.md"}, {"a", "link"}})));
  // An object answer means the path is a file, which gives nothing rather than an error.
  EXPECT_EQ(client.listFolder("README.md", shop, "c1", "t").value(), std::optional<GitHubFolderListing>());
  EXPECT_EQ(client.listFolder("gone", shop, "c1", "t").value(), std::optional<GitHubFolderListing>());
  // A 500 with no message gives unexpected with an empty message.
  EXPECT_EQ(readErrorOf(client.listFolder("x", shop, "c1", "t").error()), GitHubError::unexpected(500, ""));
}

TEST(GitHubReads, TreeOfCommitKeepsBlobsInGitHubsOrder) {
  FakeGitHub github;
  github.script({{200, R"({"sha":"c1","tree":{"sha":"t9"}})"},
                 {200, R"({"sha":"t9","tree":[)"
                       R"({"path":"b.md","mode":"100644","type":"blob","sha":"s1","size":12},)"
                       R"({"path":"docs","mode":"040000","type":"tree","sha":"s2"},)"
                       R"({"path":"docs/link","mode":"120000","type":"blob","sha":"s3","size":4},)"
                       R"({"path":"vendor/lib","mode":"160000","type":"commit","sha":"s4"},)"
                       R"({"path":"a.sh","mode":"100755","type":"blob","sha":"s5"}],"truncated":true})"}});
  // treeOfCommit first asks for the commit to learn its tree sha, then asks for the tree.
  const auto tree = github.client().treeOfCommit("c1", shop, "t");
  ASSERT_TRUE(tree);
  // Only blob entries are kept, in the answer's order; the directory and commit entries are
  // dropped. Mode 120000 sets the fourth member, a missing size becomes 0, and truncated is passed
  // on.
  EXPECT_EQ(*tree, (GitHubTree{{{"b.md", "s1", 12, false}, {"docs/link", "s3", 4, true}, {"a.sh", "s5", 0, false}},
                               true}));
  const auto log = github.log();
  ASSERT_EQ(log.size(), 2U);
  EXPECT_EQ(log[0].line(), "GET /repos/acme/shop/git/commits/c1");
  EXPECT_EQ(log[1].line(), "GET /repos/acme/shop/git/trees/t9");
  // recursive=1 brings every level of the tree in one answer.
  EXPECT_EQ(log[1].rawQuery, "recursive=1");

  FakeGitHub missing;
  missing.script({{404, "{}"}});
  // A 404 on the commit gives notFound, and the tree is never requested.
  EXPECT_EQ(readErrorOf(missing.client().treeOfCommit("c1", shop, "t").error()), GitHubError::notFound());
  EXPECT_EQ(missing.log().size(), 1U);
}

TEST(GitHubReads, BlobsLanguagesAndWorkflowRuns) {
  FakeGitHub github;
  github.script({{200, R"({"content":"//4A\n","encoding":"base64","sha":"b"})"},
                 {200, R"({"content":"x","encoding":"utf-8"})"},
                 {200, R"({"C++":1200,"Shell":30})"},
                 {200, R"({"C++":"1200"})"},
                 {200, R"({"total_count":1,"workflow_runs":[{"id":5,"path":"p","event":"push","html_url":"u"}]})"},
                 {404, "{}"}});
  const GitHubClient client = github.client();
  // The length 3 keeps the trailing NUL byte, since blob bytes need not be text; the line break in
  // the base64 is ignored.
  EXPECT_EQ(client.readBlob("b", shop, "t"), std::string("\xFF\xFE\x00", 3));
  // A blob in utf-8 encoding is unreadable here.
  EXPECT_EQ(readErrorOf(client.readBlob("b", shop, "t").error()), GitHubError::unreadableResponse());
  EXPECT_EQ(client.languages(shop, "t"), (Languages::ByteCounts{{"C++", 1200}, {"Shell", 30}}));
  // A byte count given as text fails the whole map.
  EXPECT_EQ(readErrorOf(client.languages(shop, "t").error()), GitHubError::unreadableResponse());
  // A run decodes with only id, path, event and html_url present.
  const auto runs = client.workflowRuns(shop, 20, "t");
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 1U);
  EXPECT_EQ(runs->front().id, 5);
  // A 404 from branch is a notFound error, unlike the 404s of readFile and listFolder.
  EXPECT_EQ(readErrorOf(client.branch("quorvalent/ci", shop, "t").error()), GitHubError::notFound());

  const auto log = github.log();
  EXPECT_EQ(log[0].line(), "GET /repos/acme/shop/git/blobs/b");
  EXPECT_EQ(log[2].line(), "GET /repos/acme/shop/languages");
  EXPECT_EQ(log[4].line(), "GET /repos/acme/shop/actions/runs");
  EXPECT_EQ(log[4].rawQuery, "exclude_pull_requests=true&per_page=20");
  // The slash in the branch name stays unescaped in the path.
  EXPECT_EQ(log[5].line(), "GET /repos/acme/shop/branches/quorvalent/ci");
}

TEST(GitHubReads, OpenPullRequestOfABranchIntoTheDefaultBranch) {
  FakeGitHub github;
  github.script({{200, "[" + pullRequestJSON + "," + pullRequestJSON + "]"}, {200, "[]"}, {200, "{}"}});
  const GitHubClient client = github.client();
  const auto found = client.openPullRequests("quorvalent/ci", shop, "t");
  // The outer optional is the call's success; the inner one is the pull request.
  ASSERT_TRUE(found && *found);
  // Of two matching pull requests, the first is taken.
  EXPECT_EQ((*found)->number, 7);
  EXPECT_EQ(client.openPullRequests("quorvalent/ci", shop, "t").value(), std::optional<GitHubPullRequest>());
  // An object where a list was expected is unreadable.
  EXPECT_EQ(readErrorOf(client.openPullRequests("quorvalent/ci", shop, "t").error()), GitHubError::unreadableResponse());
  const auto first = github.log().at(0);
  EXPECT_EQ(first.line(), "GET /repos/acme/shop/pulls");
  // head is owner:branch with the slash sent as %2F, base is the default branch, and per_page=1
  // asks for one match.
  EXPECT_EQ(first.rawQuery, "base=main&head=acme:quorvalent%2Fci&per_page=1&state=open");
}

TEST(GitHubReads, UsersInstallationsAndRepositories) {
  FakeGitHub github;
  github.script({{200, R"({"id":7,"login":"octo"})"},
                 {200, R"({"installations":[{"id":3,"account":{"id":9,"login":"acme"},"repository_selection":"all"}]})"},
                 {200, R"({"total_count":0,"repositories":[]})"},
                 {200, R"({"id":1,"name":"shop","full_name":"acme/shop","owner":{"login":"acme"},"private":false,)"
                       R"("default_branch":"main","archived":false})"},
                 {200, pullRequestJSON}});
  const GitHubClient client = github.client();
  EXPECT_EQ(client.currentUser("t"), (GitHubUser{7, "octo", std::nullopt, std::nullopt}));
  const auto installations = client.installations("t");
  ASSERT_TRUE(installations);
  EXPECT_EQ(installations->size(), 1U);
  // An empty page gives an empty list, not an error.
  EXPECT_EQ(client.installationRepositories(3, "t"), std::vector<GitHubRepository>{});
  EXPECT_EQ(client.repository("acme", "shop", "t"), shop);
  EXPECT_EQ(client.pullRequest(7, shop, "t")->head.ref, "quorvalent/ci");
  // lines gives each request line in the order sent.
  EXPECT_EQ(github.lines(), (std::vector<std::string>{"GET /user", "GET /user/installations",
                                                      "GET /user/installations/3/repositories",
                                                      "GET /repos/acme/shop", "GET /repos/acme/shop/pulls/7"}));
}
