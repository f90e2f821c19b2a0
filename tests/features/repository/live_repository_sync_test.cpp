#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backend/in_memory_backend.hpp"
#include "repository/live_repository_sync_service.hpp"
#include "repository/repository_sync_model.hpp"
#include "runtime/tasks.hpp"
#include "scripted_sync.hpp"
#include "support/github_fake.hpp"
#include "text/base64.hpp"

using namespace qv;
using namespace qv::testing;
using Status = RepositorySyncModel::Status;

namespace {

// acme/web as the loopback GitHub serves it: pushable, no protected branch, and the files
// written to it served back.
struct ServedRepository {
  std::mutex mutex;
  std::map<std::string, std::string> files;

  FakeAnswer answer(const LoggedRequest& request) {
    const std::string base = "/repos/acme/web";
    const std::string contents = base + "/contents/";
    if (request.method == "GET" && request.path == base) {
      return {200, R"({"id": 7, "name": "web", "full_name": "acme/web", "owner": {"login": "acme"},
                      "private": false, "default_branch": "main", "archived": false,
                      "permissions": {"admin": false, "push": true, "pull": true}})"};
    }
    std::lock_guard lock(mutex);
    if (request.path.starts_with(contents)) {
      const std::string path = request.path.substr(contents.size());
      if (request.method == "PUT") {
        const JSONValue body = request.json();
        files[path] = text::base64Decoded(*body.ifObject()->getValue("content")->ifString()).value_or("");
        return {200, R"({"content": {"sha": "b2"}, "commit": {"sha": "c3"}})"};
      }
      const auto file = files.find(path);
      if (file != files.end()) {
        return {200, R"({"type": "file", "encoding": "base64", "sha": "b2", "content": ")" +
                         text::base64Encoded(file->second) + R"("})"};
      }
    }
    return {404, R"({"message": "Not Found"})"};
  }
};

}  // namespace

TEST(LiveRepositorySync, ARefreshFindsTheLayerWaitingAndADirectWriteIsOneCommitOfTheSettingsFile) {
  ManagedRepository repository = managedRepository("acme", "web");
  repository.syncStrategy = SyncStrategy::direct;
  const Project project{repository.projectId, UUID::random(), "web", "Web"};

  auto backend = InMemoryBackend::create();
  backend->putLayer(SettingsLayer{LayerTarget::repository(repository.id), SettingsKind::settings,
                                  fixtures::object(R"({"model": "opus"})"), 1, std::nullopt});
  FakeGitHub gitHub;
  ServedRepository served;
  gitHub.setFallback([&served](const LoggedRequest& request) { return served.answer(request); });
  auto sync = std::make_shared<LiveRepositorySyncService>(RepositorySettingsSync{
      backend, gitHub.client(), RepositorySettingsSync::Catalogs{.settings = SettingsCatalog::shared()}});
  LiveTasks tasks;
  auto model = std::make_shared<RepositorySyncModel>(
      repository, project, sync, [](const ManagedRepository&) { return answerToken("gho_token"); }, tasks);

  QCoro::waitFor(model->refresh());
  EXPECT_EQ(model->status(), Status::changesWaiting{1});
  EXPECT_TRUE(model->canWrite());
  EXPECT_FALSE(model->notice());

  const std::size_t before = gitHub.log().size();
  QCoro::waitFor(model->write());
  std::vector<LoggedRequest> writes;
  const auto log = gitHub.log();
  for (std::size_t index = before; index < log.size(); ++index) {
    if (log[index].method != "GET") writes.push_back(log[index]);
  }
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes.front().line(), "PUT /repos/acme/web/contents/.claude/settings.json");
  EXPECT_FALSE(writes.front().json().ifObject()->getValue("sha"));
  EXPECT_EQ(model->notice(), Notice::success("Committed to main of acme/web."));

  const auto recorded = backend->recorded();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded.front().kind, SettingsKind::settings);
  EXPECT_EQ(recorded.front().repositoryId, repository.id);
  EXPECT_EQ(recorded.front().status, SyncStatus::synced);
  EXPECT_EQ(recorded.front().commitSHA, "c3");
  EXPECT_EQ(recorded.front().managed, fixtures::object(R"({"model": "opus"})"));
  // The review after the write reads the file as written.
  EXPECT_EQ(model->status(), Status::inSync{});
  EXPECT_FALSE(model->isWorking());
}
