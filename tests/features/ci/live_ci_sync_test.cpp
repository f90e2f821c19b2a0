#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <string>

#include "ci/ci_repository_model.hpp"
#include "scripted_ci_sync.hpp"
#include "support/github_fake.hpp"
#include "text/base64.hpp"
#include "wording/explanation.hpp"

using namespace qv;
using namespace qv::testing;
using Status = CIRepositoryModel::Status;

namespace {

const std::string base = "/repos/acme/web";

// acme/web on the loopback GitHub: `.github/ci.json` alone under .github/ at head "c1", pushable;
// a commit's tree that holds a workflow file is refused as GitHub refuses an app without the
// workflows permission.
FakeAnswer answer(const LoggedRequest& request) {
  if (!request.path.starts_with(base)) return {404, R"({"message":"Not Found"})"};
  const std::string path = request.path.substr(base.size());
  if (path.empty()) {
    return {200, R"({"id":7,"name":"web","full_name":"acme/web","owner":{"login":"acme"},"private":false,)"
                 R"("default_branch":"main","archived":false,"permissions":{"admin":false,"push":true,"pull":true}})"};
  }
  if (path == "/branches/main") return {200, R"({"name":"main","commit":{"sha":"c1"},"protected":false})"};
  if (path == "/git/commits/c1") return {200, R"({"sha":"c1","tree":{"sha":"t1"}})"};
  if (path == "/git/trees/t1") {
    return {200, R"({"sha":"t1","tree":[{"path":".github/ci.json","mode":"100644","type":"blob","sha":"b1"}],)"
                 R"("truncated":false})"};
  }
  if (path == "/git/blobs/b1") return {200, R"({"encoding":"base64","content":")" + text::base64Encoded("{}\n") + "\"}"};
  if (path == "/actions/runs") {
    return {200, R"({"total_count":1,"workflow_runs":[{"id":5,"path":".github/workflows/qvt-nightly.yml@refs/heads/main",)"
                 R"("head_branch":"main","event":"schedule","status":"completed","conclusion":"success","html_url":"u"}]})"};
  }
  if (path == "/pulls") return {200, "[]"};
  if (request.method == "DELETE" && path == "/git/refs/heads/quorvalent/ci") return {204, ""};
  if (request.method == "POST" && path == "/git/refs") {
    return {201, R"({"ref":"refs/heads/quorvalent/ci","object":{"sha":"c1"}})"};
  }
  if (request.method == "POST" && path == "/git/trees" && request.body.find(".github/workflows/") != std::string::npos) {
    return {403, R"({"message":"Resource not accessible by integration"})"};
  }
  return {404, R"({"message":"Not Found"})"};
}

}  // namespace

TEST(LiveCISync, AWriteOfWorkflowFilesRefusedForTheAppsPermissionIsNotLookedAtAgain) {
  FakeGitHub gitHub;
  gitHub.setFallback(answer);
  auto sync = std::make_shared<LiveCISyncService>(CISync(gitHub.client(), CITemplates::shared()));
  LiveTasks tasks;
  auto model = std::make_shared<CIRepositoryModel>(
      ciRepository("acme", "web"), Project{}, sync, [](const ManagedRepository&) { return answerToken("gho_token"); },
      tasks);

  QCoro::waitFor(model->refresh());
  ASSERT_TRUE(model->review()) << (model->notice() ? model->notice()->text : "no notice");
  EXPECT_EQ(model->templatesVersion(), CITemplates::shared().version);
  EXPECT_TRUE(model->review()->problems.empty());
  // Every rendered workflow is missing; the lock comes with them.
  const auto changes = model->review()->fileChanges({});
  ASSERT_GE(changes.size(), 2U);
  EXPECT_EQ(model->status(), Status::toWrite{changes.size() - 1});
  EXPECT_TRUE(model->canWrite());
  const auto runs = model->runs();
  ASSERT_EQ(runs.size(), 3U);
  EXPECT_EQ(runs[2].stateText(), "passed");

  const std::size_t before = gitHub.log().size();
  EXPECT_FALSE(QCoro::waitFor(model->write(*model->review(), model->replacing())));
  const auto lines = gitHub.lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
            (std::vector<std::string>{"DELETE " + base + "/git/refs/heads/quorvalent/ci", "POST " + base + "/git/refs",
                                      "GET " + base + "/git/commits/c1", "POST " + base + "/git/trees"}));
  EXPECT_TRUE(model->lacksWorkflowsPermission());
  EXPECT_EQ(model->status(), Status::missingWorkflowsPermission{});
  EXPECT_EQ(model->notice(), Notice::problem(std::string(Explanation::workflowsPermissionText)));
  EXPECT_EQ(model->failure(), std::nullopt);
  EXPECT_FALSE(model->isWorking());

  QCoro::waitFor(model->refresh());
  EXPECT_FALSE(model->lacksWorkflowsPermission());
  EXPECT_TRUE(model->status().is<Status::toWrite>());
}
