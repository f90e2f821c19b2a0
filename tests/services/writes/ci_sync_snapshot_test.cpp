#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/github_fake.hpp"
#include "text/base64.hpp"
#include "writes/ci_sync.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

const std::string snapshotBase = "/repos/acme/shop";

// One repository on the fake GitHub: its tree at head "c1" (tree "t1"), the blobs by id, and
// answers that replace the default one of a path.
struct Repository {
  struct Entry {
    std::string path;
    std::string sha;
    std::string mode = "100644";
  };
  std::int64_t id = 42;
  std::vector<Entry> tree;
  bool truncated = false;
  std::map<std::string, std::string> blobs;
  std::map<std::string, FakeAnswer> answers;  // by path under the repository, such as "/pulls"
};

void serve(FakeGitHub& github, Repository repository) {
  github.setFallback([repository](const LoggedRequest& request) -> FakeAnswer {
    if (!request.path.starts_with(snapshotBase)) return {404, R"({"message":"Not Found"})"};
    const std::string path = request.path.substr(snapshotBase.size());
    if (const auto answer = repository.answers.find(path); answer != repository.answers.end()) return answer->second;
    if (path.empty()) {
      return {200, R"({"id":)" + std::to_string(repository.id) +
                       R"(,"name":"shop","full_name":"acme/shop","owner":{"login":"acme"},"private":false,)"
                       R"("default_branch":"main","archived":false})"};
    }
    if (path == "/branches/main") return {200, R"({"name":"main","commit":{"sha":"c1"},"protected":false})"};
    if (path == "/git/commits/c1") return {200, R"({"sha":"c1","tree":{"sha":"t1"}})"};
    if (path == "/git/trees/t1") {
      std::string entries;
      for (const auto& entry : repository.tree) {
        if (!entries.empty()) entries += ",";
        entries += R"({"path":")" + entry.path + R"(","mode":")" + entry.mode + R"(","type":"blob","sha":")" +
                   entry.sha + R"("})";
      }
      return {200, R"({"sha":"t1","tree":[)" + entries + R"(],"truncated":)" +
                       (repository.truncated ? "true" : "false") + "}"};
    }
    if (path.starts_with("/git/blobs/")) {
      const auto blob = repository.blobs.find(path.substr(std::string("/git/blobs/").size()));
      if (blob == repository.blobs.end()) return {404, R"({"message":"Not Found"})"};
      return {200, R"({"encoding":"base64","content":")" + text::base64Encoded(blob->second) + R"("})"};
    }
    if (path == "/actions/runs") {
      return {200, R"({"total_count":1,"workflow_runs":[{"id":5,"path":".github/workflows/ci.yml",)"
                   R"("event":"push","html_url":"u"}]})"};
    }
    if (path == "/pulls") return {200, "[]"};
    return {404, R"({"message":"Not Found"})"};
  });
}

ManagedRepository managed() {
  ManagedRepository repository;
  repository.githubRepoId = 42;
  repository.ownerLogin = "acme";
  repository.name = "shop";
  repository.defaultBranch = "stale";  // the branch GitHub reports is read, not this one
  return repository;
}

std::expected<CISync::Snapshot, CISyncError> snapshotOf(FakeGitHub& github, Repository repository) {
  serve(github, std::move(repository));
  return CISync(github.client(), CITemplates::fallback()).snapshot(managed(), "t");
}

// "GET " and the repository's path before each rest.
std::vector<std::string> reads(std::initializer_list<std::string> rests) {
  std::vector<std::string> expected;
  for (const auto& rest : rests) expected.push_back("GET " + snapshotBase + rest);
  return expected;
}

}  // namespace

TEST(CISyncSnapshot, ReadsEveryFileAtHeadOneAfterAnother) {
  FakeGitHub github;
  Repository repository;
  repository.tree = {{".github/ci.json", "b-config"},
                     {".github/qvt/ci.lock.json", "b-lock"},
                     {".github/workflows/ci.yml", "b-workflow"},
                     {".prettierrc.json", "b-json"},
                     {".prettierrc.yaml", "b-yaml"},
                     {"src/.prettierrc", "b-nested"}};
  repository.blobs = {{"b-config", "{}\n"},
                      {"b-lock", "{\"version\": \"1\xFF\"}"},
                      {"b-json", R"({"printWidth": 120})"},
                      {"b-yaml", "printWidth: 90\n"}};
  repository.answers["/pulls"] = {200, R"([{"number":7,"html_url":"u","head":{"sha":"h","ref":"quorvalent/ci"},)"
                                       R"("state":"open"}])"};
  const auto snapshot = snapshotOf(github, repository);
  ASSERT_TRUE(snapshot);

  CISync::Snapshot expected;
  expected.gitHub = {42, "shop", "acme/shop", {"acme"}, false, "main", false, std::nullopt};
  expected.head = "c1";
  expected.config = "{}\n";
  expected.lock = "{\"version\": \"1\xEF\xBF\xBD\"}";
  expected.blobs = {{".github/ci.json", "b-config"},
                    {".github/qvt/ci.lock.json", "b-lock"},
                    {".github/workflows/ci.yml", "b-workflow"}};
  expected.runs = std::vector<GitHubWorkflowRun>{
      {5, std::nullopt, ".github/workflows/ci.yml", std::nullopt, "push", std::nullopt, std::nullopt, "u"}};
  expected.printWidth = 120;
  expected.pullRequest = GitHubPullRequest{7, "u", {"h", "quorvalent/ci"}, "open"};
  expected.knowsPullRequest = true;
  EXPECT_EQ(*snapshot, expected);

  // Only the first prettier configuration is read; other files under .github/ are not.
  EXPECT_EQ(github.lines(), reads({"", "/branches/main", "/git/commits/c1", "/git/trees/t1",
                                                   "/git/blobs/b-config", "/git/blobs/b-lock", "/git/blobs/b-json",
                                                   "/actions/runs", "/pulls"}));
  const auto log = github.log();
  EXPECT_EQ(log.at(7).queryValue("per_page"), "50");
  EXPECT_EQ(log.at(8).queryValue("head"), "acme:quorvalent/ci");
  EXPECT_EQ(log.at(8).queryValue("base"), "main");
  EXPECT_EQ(log.at(8).queryValue("per_page"), "1");
}

TEST(CISyncSnapshot, AnotherRepositoryUnderTheNameFailsAfterOneRequest) {
  FakeGitHub github;
  Repository repository;
  repository.id = 43;
  const auto snapshot = snapshotOf(github, repository);
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error(), CISyncError(SyncError::repositoryReplaced()));
  EXPECT_EQ(github.lines().size(), 1U);
}

TEST(CISyncSnapshot, FailedRunsAndPullRequestLookupLeaveTheSmallestSnapshot) {
  FakeGitHub github;
  Repository repository;
  repository.tree = {{"README.md", "b-readme"}};
  repository.answers["/actions/runs"] = {404, R"({"message":"Not Found"})"};
  repository.answers["/pulls"] = {500, R"({"message":"oops"})"};
  const auto snapshot = snapshotOf(github, repository);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->config, std::nullopt);
  EXPECT_EQ(snapshot->lock, std::nullopt);
  EXPECT_TRUE(snapshot->blobs.empty());
  EXPECT_EQ(snapshot->runs, std::nullopt);
  EXPECT_EQ(snapshot->printWidth, std::nullopt);
  EXPECT_FALSE(snapshot->knowsPullRequest);
  EXPECT_EQ(snapshot->pullRequest, std::nullopt);
  EXPECT_EQ(github.lines(), reads({"", "/branches/main", "/git/commits/c1", "/git/trees/t1",
                                                   "/actions/runs", "/pulls"}));
}

TEST(CISyncSnapshot, LinksAndNeighbouringFoldersStayOutOfTheBlobs) {
  FakeGitHub github;
  Repository repository;
  repository.tree = {{".github/ci.json", "b-link", "120000"},
                     {".github/workflows/ci.yml", "b-workflow"},
                     {".githubx/ci.yml", "b-other"},
                     {".github", "b-file"}};
  const auto snapshot = snapshotOf(github, repository);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->blobs, (std::map<std::string, std::string>{{".github/workflows/ci.yml", "b-workflow"}}));
  EXPECT_EQ(snapshot->config, std::nullopt);
  EXPECT_TRUE(snapshot->knowsPullRequest);
  EXPECT_EQ(github.lines().size(), 6U);
}

TEST(CISyncSnapshot, TruncatedTreeReadsUnlistedCIFilesThroughTheContentsAtHead) {
  FakeGitHub github;
  Repository repository;
  repository.truncated = true;
  repository.tree = {{".prettierrc", "b-prettier"}, {"package.json", "b-package"}};
  const auto snapshot = snapshotOf(github, repository);
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->isTruncated);
  EXPECT_EQ(snapshot->config, std::nullopt);
  EXPECT_EQ(snapshot->lock, std::nullopt);
  EXPECT_EQ(snapshot->printWidth, std::nullopt);  // without reading a root file
  EXPECT_EQ(github.lines(), reads({"", "/branches/main", "/git/commits/c1", "/git/trees/t1",
                                                   "/contents/.github/ci.json", "/contents/.github/qvt/ci.lock.json",
                                                   "/actions/runs", "/pulls"}));
  EXPECT_EQ(github.log().at(4).rawQuery, "ref=c1");

  FakeGitHub found;
  repository.answers["/contents/.github/ci.json"] = {
      200, R"({"type":"file","encoding":"base64","content":")" + text::base64Encoded("{}") +
               R"(","sha":"s","path":".github/ci.json"})"};
  EXPECT_EQ(snapshotOf(found, repository).value().config, "{}");

  FakeGitHub failing;
  repository.answers["/contents/.github/ci.json"] = {500, R"({"message":"oops"})"};
  const auto failed = snapshotOf(failing, repository);
  ASSERT_FALSE(failed);
  ASSERT_TRUE(std::holds_alternative<GitHubError>(failed.error()));
  EXPECT_EQ(std::get<GitHubError>(failed.error()).status, 500);
  EXPECT_EQ(failing.lines().size(), 5U);  // nothing after the failed read
}

TEST(CISyncSnapshot, EarlyReadAndCIFileFailuresEndTheSnapshot) {
  for (const std::string path : {"", "/branches/main", "/git/trees/t1", "/git/blobs/b-config"}) {
    FakeGitHub github;
    Repository repository;
    repository.tree = {{".github/ci.json", "b-config"}};
    repository.blobs = {{"b-config", "{}"}};
    repository.answers[path] = {401, R"({"message":"Bad credentials"})"};
    const auto snapshot = snapshotOf(github, repository);
    ASSERT_FALSE(snapshot) << path;
    EXPECT_EQ(snapshot.error(), CISyncError(GitHubError::unauthorized())) << path;
  }
}

TEST(CISyncSnapshot, PrintWidthComesFromTheFirstPrettierSourceThenTheEditorConfig) {
  const std::string editorConfig100 = "root = true\n[*.json]\nmax_line_length = 100\n";
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;  // path to text; a text "!" is a blob that cannot be read
    std::optional<std::int64_t> width;
  };
  const std::vector<Case> cases = {
      {"editorconfig alone", {{".editorconfig", editorConfig100}}, 100},
      {"nothing", {{"README.md", "x"}}, std::nullopt},
      {"package.json wins", {{"package.json", R"({"prettier":{"printWidth":100}})"}, {".prettierrc", "printWidth: 120"}}, 100},
      {"package.json without prettier, silent yml",
       {{"package.json", R"({"name":"shop"})"}, {".prettierrc.yml", "semi: false\n"}},
       80},
      {"silent with editorconfig", {{".prettierrc", "{}"}, {".editorconfig", editorConfig100}}, 100},
      {"stated width ignores editorconfig", {{".prettierrc", R"({"printWidth":90})"}, {".editorconfig", editorConfig100}}, 90},
      {"unknown", {{".prettierrc", "- a list"}, {".editorconfig", editorConfig100}}, std::nullopt},
      {"toml only", {{".prettierrc.toml", "printWidth = 100"}, {".editorconfig", editorConfig100}}, std::nullopt},
      {"script only", {{"prettier.config.js", "module.exports = {}"}, {".editorconfig", editorConfig100}}, std::nullopt},
      {"configuration in .github", {{".github/.prettierrc", "{}"}, {".prettierrc.json", R"({"printWidth":120})"}}, std::nullopt},
      {"script in workflows", {{".github/workflows/prettier.config.js", "x"}, {".editorconfig", editorConfig100}}, std::nullopt},
      {"unreadable package.json", {{"package.json", "!"}, {".prettierrc", R"({"printWidth":120})"}}, std::nullopt},
      {"unreadable editorconfig", {{".prettierrc", "{}"}, {".editorconfig", "!"}}, std::nullopt},
      {"nested files are not root files", {{"web/package.json", R"({"prettier":{"printWidth":100}})"}}, std::nullopt},
  };
  for (const auto& testCase : cases) {
    FakeGitHub github;
    Repository repository;
    for (const auto& [path, text] : testCase.files) {
      const std::string sha = "b" + std::to_string(repository.tree.size());
      repository.tree.push_back({path, sha});
      if (text != "!") repository.blobs[sha] = text;
    }
    const auto snapshot = snapshotOf(github, repository);
    ASSERT_TRUE(snapshot) << testCase.name;
    EXPECT_EQ(snapshot->printWidth, testCase.width) << testCase.name;
  }
}
