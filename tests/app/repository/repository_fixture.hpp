#pragma once
// The application as the repository views meet it: Ana signed in to an in-memory backend as an
// editor of the organization Acme, whose project Web holds acme/web (commits straight to main,
// private); a connected GitHub account reaching acme/web on the loopback GitHub; a device store
// on a SQLite file and the navigation state. The backend can refuse chosen calls.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

#include "accounts/github_token_source.hpp"
#include "backend/in_memory_backend.hpp"
#include "served_repository.hpp"
#include "shell/app_model.hpp"
#include "shell/navigation.hpp"
#include "support/forwarding_backend.hpp"
#include "support/offline_app_model.hpp"
#include "support/temporary_folder.hpp"

namespace qv::testing {

// Refuses the calls named in `failing` ("setSyncStrategy", "removeRepository", "saveSettings").
class RefusingBackend final : public test::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  std::set<std::string> failing;

  BackendResult<void> setSyncStrategy(SyncStrategy strategy, const UUID& repositoryId) override {
    if (failing.contains("setSyncStrategy")) return std::unexpected(refusal());
    return inner->setSyncStrategy(strategy, repositoryId);
  }
  BackendResult<void> removeRepository(const UUID& repositoryId) override {
    if (failing.contains("removeRepository")) return std::unexpected(refusal());
    return inner->removeRepository(repositoryId);
  }
  BackendResult<SettingsLayer> saveSettings(const SettingsLayer& layer) override {
    if (failing.contains("saveSettings")) return std::unexpected(refusal());
    return inner->saveSettings(layer);
  }

  static BackendError refusal() { return BackendError::refused("The server is down for maintenance."); }
};

// Clicks a check box or radio button on its mark, as a person would.
inline void clickMark(QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

template <typename Executor = InlineTasks>
struct RepositoryApp {
  test::TemporaryFolder root;
  ServedRepository served;
  std::shared_ptr<InMemoryBackend> memory = InMemoryBackend::signedIn("ana");
  std::shared_ptr<RefusingBackend> backend = std::make_shared<RefusingBackend>(memory);
  InMemorySecretStore secrets;
  Executor tasks;
  Navigation navigation;
  std::shared_ptr<AppModel> app;
  Organization acme{UUID::random(), "acme", "Acme"};
  Project web{UUID::random(), acme.id, "web", "Web"};
  ManagedRepository repository{UUID::random(), web.id, 7, "acme", "web", "main", true, SyncStrategy::direct};

  explicit RepositoryApp(ServedRepository::Files files = {}, MemberRole role = MemberRole::editor)
      : served(std::move(files)) {
    app = test::makeOfflineAppModel(backend, served.gitHub.client(), secrets, root.path(), tasks);
    memory->addOrganization(acme, {Member{**memory->readProfile(), role}});
    memory->addProject(web);
    memory->addRepository(repository);
    GitHubTokenSource source(served.gitHub.client(), secrets, "Iv1.app",
                             [] { return GitHubTime(std::chrono::seconds(1'800'000'000)); });
    EXPECT_TRUE(source.storeAccount({GitHubUser{1, "ana", std::nullopt, std::nullopt}, {"ghu_ana"}}));
    navigation.setDestination(Destination::project(web.id));
  }

  // Runs `operation` to its end: held calls are released as they come.
  template <typename Result>
  void finish(QCoro::Task<Result> operation) {
    if constexpr (std::is_same_v<Executor, HeldTasks>) {
      tasks.releaseAll();
    } else {
      QCoro::waitFor(std::move(operation));
    }
  }

  // Signed in, the workspace and the project's repositories loaded, the account listed.
  void start() {
    finish(app->session()->start());
    finish(app->workspace()->reload());
    finish(app->workspace()->loadRepositories(web));
    finish(app->gitHubAccounts()->load());
  }

  // acme/web as the workspace lists it now.
  ManagedRepository stored() const {
    for (const ManagedRepository& each : app->workspace()->repositories().at(web.id)) {
      if (each.id == repository.id) return each;
    }
    return repository;
  }
  std::shared_ptr<RepositorySyncModel> model() { return app->repositorySyncModel(stored(), web); }

  void putLayer(const LayerTarget& target, SettingsKind kind, const std::string& json) {
    memory->putLayer(SettingsLayer{target, kind, *JSONObject::parse(json), 1, std::nullopt});
  }
  JSONObject layer(const LayerTarget& target, SettingsKind kind) const {
    return memory->readSettings(target, kind)->content;
  }

  // Lets queued redraws run.
  static void turn() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
};

}  // namespace qv::testing
