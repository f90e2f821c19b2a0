#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ci/ci_render.hpp"
#include "ci/content_hash.hpp"
#include "json/json_writer.hpp"
#include "support/github_fake.hpp"
#include "text/base64.hpp"
#include "writes/ci_sync.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

const std::string base = "/repos/acme/shop";
const std::string workflowA = ".github/workflows/qvt-a.yml";
const std::string workflowB = ".github/workflows/qvt-b.yml";
const std::string workflowC = ".github/workflows/qvt-c.yml";
const CITemplates templates{"1.9", {{workflowA, "a\n"}, {workflowB, "b\n"}, {workflowC, "c\n"}}, {}};

// The text `templates` render for a path from the configuration "{}".
std::string rendered(const std::string& path) {
  const auto rendering = CI::renderFromText("{}", std::nullopt, templates);
  for (const auto& file : rendering.value().files) {
    if (file.path == path) return file.text;
  }
  ADD_FAILURE() << path;
  return {};
}

CISync::Snapshot snapshotWith(std::map<std::string, std::string> files, std::optional<std::string> lock) {
  CISync::Snapshot snapshot;
  snapshot.gitHub = {42, "shop", "acme/shop", {"acme"}, false, "main", false, std::nullopt};
  snapshot.head = "c1";
  snapshot.config = "{}";
  snapshot.lock = std::move(lock);
  // Each file's blob id is its text's, as GitHub reports it.
  for (const auto& [path, text] : files) snapshot.blobs[path] = gitBlobHash(text);
  snapshot.knowsPullRequest = true;
  return snapshot;
}

// Serves the blobs of `files` by their ids.
void serveBlobs(FakeGitHub& github, std::map<std::string, std::string> files) {
  github.setFallback([files](const LoggedRequest& request) -> FakeAnswer {
    for (const auto& [path, text] : files) {
      if (request.path == base + "/git/blobs/" + gitBlobHash(text)) {
        return {200, R"({"encoding":"base64","content":")" + text::base64Encoded(text) + R"("})"};
      }
    }
    return {404, R"({"message":"Not Found"})"};
  });
}

CILock lockOf(std::vector<std::pair<std::string, std::string>> texts, std::optional<std::string> version = "1.9") {
  CILock lock{std::move(version), {}};
  for (const auto& [path, text] : texts) lock.files.push_back({path, lockHash(text)});
  return lock;
}

}  // namespace

TEST(CISyncReview, AConfigurationThatDoesNotRenderReadsNothingAndIsNotWritten) {
  FakeGitHub github;
  const CISync sync(github.client(), templates);
  const std::string refusedText = R"({"handoffs":1,"jobs":[{"id":"a","after":"static","workflow":"x.yml","depth":0}]})";
  const auto messages = CI::renderFromText(refusedText, std::nullopt, templates).error().messages;
  ASSERT_FALSE(messages.empty());

  const auto snapshot = snapshotWith({{workflowA, "old"}}, std::nullopt);
  const auto refused = sync.review(snapshot, refusedText, "t").value();
  EXPECT_EQ(refused.problems, messages);
  EXPECT_EQ(refused.rendered, std::nullopt);
  EXPECT_TRUE(refused.plan.empty());
  EXPECT_TRUE(refused.fileChanges({}).empty());
  EXPECT_EQ(sync.write(refused, {}, "t").error(), CISyncError(CISync::Refusal::doesNotRender(messages)));

  auto withoutConfig = snapshot;
  withoutConfig.config = std::nullopt;
  EXPECT_EQ(sync.review(withoutConfig, std::nullopt, "t").value().problems,
            std::vector<std::string>{".github/ci.json is not a JSON object. Fix it in the repository, or with /qvt-ci-config."});
  EXPECT_EQ(CISync::problems(CIRenderError::unreadable("jobs is not a list")),
            std::vector<std::string>{".github/ci.json cannot be rendered: jobs is not a list"});
  EXPECT_TRUE(github.lines().empty());
}

TEST(CISyncReview, AnUnreadableLockAsksAboutEveryDifferingFile) {
  FakeGitHub github;
  const std::map<std::string, std::string> files = {{workflowA, rendered(workflowA)}, {workflowB, "b by hand\n"}};
  serveBlobs(github, files);
  const CISync sync(github.client(), templates);
  const auto review = sync.review(snapshotWith(files, "not json"), std::nullopt, "t").value();

  EXPECT_EQ(review.lockProblem, ".github/qvt/ci.lock.json cannot be read, so every file that differs is asked about.");
  EXPECT_EQ(review.previous, CILock::empty());
  ASSERT_EQ(review.plan.size(), 3U);
  EXPECT_EQ(review.plan[0].action, CIPlanAction::none);
  EXPECT_EQ(review.plan[1], (CIPlanEntry{workflowB, CIPlanAction::own, "b by hand\n", rendered(workflowB)}));
  EXPECT_EQ(review.plan[2].action, CIPlanAction::add);
  // Only the file that differs is downloaded.
  EXPECT_EQ(github.lines(), std::vector<std::string>{"GET " + base + "/git/blobs/" + gitBlobHash("b by hand\n")});

  const CILock lock = lockOf({{workflowA, rendered(workflowA)}, {workflowC, rendered(workflowC)}});
  EXPECT_EQ(review.fileChanges({}), (std::vector<GitHubFileChange>{{workflowC, rendered(workflowC), false},
                                                                     {".github/qvt/ci.lock.json", lock.text(), false}}));
  EXPECT_EQ(review.lockAfterWrite({}), lock);
  EXPECT_TRUE(review.hasChanges({}));
}

TEST(CISyncReview, ALockedFileThatDiffersIsReadOnceAndKeepsItsHashUnlessChosen) {
  FakeGitHub github;
  const std::map<std::string, std::string> files = {
      {workflowA, rendered(workflowA)}, {workflowB, "b by hand\n"}, {workflowC, "c by hand\n"}};
  serveBlobs(github, files);
  const CISync sync(github.client(), templates);
  const CILock previous = lockOf({{workflowB, "b as written\n"}});
  const auto review = sync.review(snapshotWith(files, previous.text()), std::nullopt, "t").value();

  EXPECT_EQ(review.lockProblem, std::nullopt);
  ASSERT_EQ(review.plan.size(), 3U);
  EXPECT_EQ(review.plan[1].action, CIPlanAction::changed);
  EXPECT_EQ(review.plan[2].action, CIPlanAction::own);
  EXPECT_EQ(github.lines().size(), 2U);  // b once, though the lock lists it too; then c

  // Neither chosen: b keeps its old hash, c stays out of the lock; only the lock changes.
  const CILock kept = lockOf({{workflowA, rendered(workflowA)}, {workflowB, "b as written\n"}});
  EXPECT_EQ(review.lockAfterWrite({}), kept);
  EXPECT_EQ(review.fileChanges({}), (std::vector<GitHubFileChange>{{".github/qvt/ci.lock.json", kept.text(), false}}));
  // Both chosen: both written and locked.
  const auto chosen = review.fileChanges({workflowB, workflowC});
  ASSERT_EQ(chosen.size(), 3U);
  EXPECT_EQ(chosen[0], (GitHubFileChange{workflowB, rendered(workflowB), false}));
  EXPECT_EQ(chosen[2].text, lockOf({{workflowA, rendered(workflowA)}, {workflowB, rendered(workflowB)},
                                    {workflowC, rendered(workflowC)}})
                                .text());
}

TEST(CISyncReview, EverythingInLineWritesNothingAndAnEditedConfigurationWritesItAlone) {
  FakeGitHub github;
  const std::map<std::string, std::string> files = {
      {workflowA, rendered(workflowA)}, {workflowB, rendered(workflowB)}, {workflowC, rendered(workflowC)}};
  const CILock lock = lockOf({{workflowA, rendered(workflowA)}, {workflowB, rendered(workflowB)},
                              {workflowC, rendered(workflowC)}});
  const CISync sync(github.client(), templates);
  const auto snapshot = snapshotWith(files, lock.text());

  const auto inLine = sync.review(snapshot, std::nullopt, "t").value();
  EXPECT_FALSE(inLine.hasChanges({workflowA}));
  EXPECT_FALSE(inLine.changesConfig());
  EXPECT_EQ(sync.write(inLine, {}, "t").value(), RepositoryFileSync::Outcome(RepositoryFileSync::unchanged{}));

  const auto edited = sync.review(snapshot, "{ }", "t").value();
  const auto changes = edited.fileChanges({});
  EXPECT_EQ(changes, (std::vector<GitHubFileChange>{{".github/ci.json", "{ }", false}}));
  EXPECT_EQ(sync.message(edited, changes).title, "Change the CI configuration");
  EXPECT_TRUE(github.lines().empty());

  // The same configuration with an outdated lock version: the lock alone, under the update title.
  const auto older = sync.review(snapshotWith(files, lockOf({}, "1.8").text()), std::nullopt, "t").value();
  const auto lockOnly = older.fileChanges({});
  ASSERT_EQ(lockOnly.size(), 1U);
  EXPECT_EQ(lockOnly[0].text, lock.text());
  EXPECT_EQ(sync.message(older, lockOnly).title, "Update CI to packages/ci 1.9");
}

TEST(CISyncReview, ALockFromNewerTemplatesRefusesTheWrite) {
  FakeGitHub github;
  const CISync sync(github.client(), templates);
  const std::map<std::string, std::string> files = {
      {workflowA, rendered(workflowA)}, {workflowB, rendered(workflowB)}, {workflowC, rendered(workflowC)}};
  const auto newer = sync.review(snapshotWith(files, lockOf({}, "1.10").text()), std::nullopt, "t").value();
  EXPECT_EQ(sync.write(newer, {}, "t").error(), CISyncError(CISync::Refusal::newerVersion("1.10")));
  for (const std::optional<std::string>& version : {std::optional<std::string>("1.9"), std::optional<std::string>()}) {
    const auto passes = sync.review(snapshotWith(files, lockOf({}, version).text()), std::nullopt, "t").value();
    EXPECT_FALSE(std::holds_alternative<CISync::Refusal>(sync.write(passes, {}, "t").error())) << version.value_or("none");
  }
}

TEST(CISyncWrite, OnePullRequestFromTheReviewedHeadWithoutAMerge) {
  FakeGitHub github;
  const std::string old = ".github/workflows/qvt-old.yml";
  const std::map<std::string, std::string> files = {
      {workflowA, rendered(workflowA)}, {workflowB, rendered(workflowB)}, {old, "old\n"}};
  serveBlobs(github, files);
  const CISync sync(github.client(), templates);
  const auto review =
      sync.review(snapshotWith(files, lockOf({{workflowA, rendered(workflowA)}, {old, "old\n"}}).text()), std::nullopt, "t")
          .value();
  const std::size_t reads = github.lines().size();
  github.script({{204, ""},
                 {201, R"({"ref":"refs/heads/quorvalent/ci","object":{"sha":"c1"}})"},
                 {200, R"({"sha":"c1","tree":{"sha":"t0"},"parents":[]})"},
                 {201, R"({"sha":"t2","url":"u"})"},
                 {201, R"({"sha":"c2","url":"u"})"},
                 {200, R"({"ref":"refs/heads/quorvalent/ci","object":{"sha":"c2"}})"},
                 {201, R"({"number":12,"html_url":"https://github.com/acme/shop/pull/12",)"
                       R"("head":{"sha":"c2","ref":"quorvalent/ci"},"state":"open"})"}});
  EXPECT_EQ(sync.write(review, {}, "t").value(),
            RepositoryFileSync::Outcome(RepositoryFileSync::pullRequestOpen{12, "https://github.com/acme/shop/pull/12"}));

  const auto lines = github.lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(reads), lines.end()),
            (std::vector<std::string>{"DELETE " + base + "/git/refs/heads/quorvalent/ci", "POST " + base + "/git/refs",
                                      "GET " + base + "/git/commits/c1", "POST " + base + "/git/trees",
                                      "POST " + base + "/git/commits", "PATCH " + base + "/git/refs/heads/quorvalent/ci",
                                      "POST " + base + "/pulls"}));
  const auto log = github.log();
  EXPECT_EQ(log.at(reads + 1).json(), *JSONValue::parse(R"({"ref":"refs/heads/quorvalent/ci","sha":"c1"})"));
  const std::string body =
      "Written by Quorvalent from `.github/ci.json` and packages/ci 1.9 (decision 0049).\n\n"
      "- `.github/workflows/qvt-c.yml`\n"
      "- Remove `.github/workflows/qvt-old.yml`\n"
      "- `.github/qvt/ci.lock.json`\n\n"
      "Files changed outside Quorvalent are replaced only where chosen in the review.";
  EXPECT_EQ(log.at(reads + 6).json(),
            *JSONValue::parse(R"({"title":"Update CI to packages/ci 1.9","body":)" + compactJSON(JSONValue(body)) +
                              R"(,"head":"quorvalent/ci","base":"main"})"));
}

TEST(CISyncWrite, AnIntegrationRefusedWorkflowFilesLacksTheWorkflowsPermission) {
  const std::string refusal = R"({"message":"Resource not accessible by integration"})";
  struct Case {
    std::string name;
    std::optional<std::string> config;  // none writes the missing workflow; a text, the configuration alone
    std::vector<std::pair<std::string, std::string>> headers;
    GitHubError error;
  };
  const std::vector<Case> cases = {
      {"workflow change", std::nullopt, {}, GitHubError::missingWorkflowsPermission("Resource not accessible by integration")},
      {"a permission named", std::nullopt, {{"X-Accepted-GitHub-Permissions", "contents=write"}},
       GitHubError::forbidden("Resource not accessible by integration Needs contents=write.")},
      {"no workflow change", "{ }", {}, GitHubError::forbidden("Resource not accessible by integration")},
  };
  for (const auto& testCase : cases) {
    FakeGitHub github;
    const CISync sync(github.client(), templates);
    std::map<std::string, std::string> files = {{workflowA, rendered(workflowA)}, {workflowB, rendered(workflowB)}};
    if (testCase.config) files[workflowC] = rendered(workflowC);
    const CILock lock = lockOf({{workflowA, rendered(workflowA)}, {workflowB, rendered(workflowB)},
                                {workflowC, rendered(workflowC)}});
    const auto review = sync.review(snapshotWith(files, lock.text()), testCase.config, "t").value();
    ASSERT_TRUE(github.lines().empty()) << testCase.name;
    github.script({{204, ""}, {403, refusal, testCase.headers}});
    EXPECT_EQ(sync.write(review, {}, "t").error(), CISyncError(testCase.error)) << testCase.name;
  }
}

TEST(CISyncReview, ATruncatedTreeReadsUnlistedFilesThroughTheContents) {
  FakeGitHub github;
  serveBlobs(github, {});
  const CISync sync(github.client(), templates);
  auto snapshot = snapshotWith({}, std::nullopt);
  snapshot.isTruncated = true;
  const auto review = sync.review(snapshot, std::nullopt, "t").value();
  ASSERT_EQ(review.plan.size(), 3U);
  for (const auto& entry : review.plan) EXPECT_EQ(entry.action, CIPlanAction::add) << entry.path;
  const auto log = github.log();
  ASSERT_EQ(log.size(), 3U);
  EXPECT_EQ(log[0].line(), "GET " + base + "/contents/" + workflowA);
  EXPECT_EQ(log[0].rawQuery, "ref=c1");

  FakeGitHub failing;
  failing.script({{500, R"({"message":"oops"})"}});
  const auto failed = CISync(failing.client(), templates).review(snapshot, std::nullopt, "t");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), CISyncError(GitHubError::unexpected(500, "oops")));
  EXPECT_EQ(failing.lines().size(), 1U);
}
