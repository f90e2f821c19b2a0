#pragma once
// What the project view tests share: the application model over an in-memory backend where
// "ana" is signed in and an editor of "acme", whose project "Web" holds acme/one, acme/two and
// acme/three; the loopback GitHub serves those repositories, and the account "lee" is connected
// with a token that never runs out and reaches them through one installation. The project's
// settings layer sets a model, so each repository has one change to write until written.
//
// The executor is InlineTasks or HeldTasks; `settle` runs a task to its end with either.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QLocale>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "backend/in_memory_backend.hpp"
#include "served_github.hpp"
#include "shell/app_model.hpp"
#include "shell/navigation.hpp"
#include "support/forwarding_backend.hpp"
#include "support/offline_app_model.hpp"
#include "support/temporary_folder.hpp"
#include "support/view_pictures.hpp"

namespace qv::testing {

// Passes every call on, and keeps the token each registration was sent with.
class RegistrationLog final : public test::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;

  BackendResult<ManagedRepository> registerRepository(const GitHubRepository& repository, const UUID& projectId,
                                                      std::string_view githubToken) override {
    {
      std::lock_guard lock(mutex_);
      tokens_.emplace_back(githubToken);
    }
    return inner->registerRepository(repository, projectId, githubToken);
  }
  std::vector<std::string> tokens() const {
    std::lock_guard lock(mutex_);
    return tokens_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> tokens_;
};

template <typename Executor>
struct ProjectWorld {
  test::TemporaryFolder root;
  std::shared_ptr<InMemoryBackend> store = InMemoryBackend::signedIn("ana");
  std::shared_ptr<RegistrationLog> backend = std::make_shared<RegistrationLog>(store);
  Profile ana = **store->readProfile();
  ServedGitHub github;
  InMemorySecretStore secrets;
  Executor tasks;
  std::shared_ptr<AppModel> app;
  Navigation navigation;
  Organization acme{UUID::random(), "acme", "Acme"};
  Project web{UUID::random(), acme.id, "web", "Web"};
  std::vector<ManagedRepository> repositories;
  GitHubUser lee{7, "lee", std::nullopt, std::nullopt};

  // Without `connected` no GitHub account is connected.
  explicit ProjectWorld(std::optional<MemberRole> role = MemberRole::editor, int count = 3, bool connected = true,
                        std::string appName = "quorvalent-app") {
    app = test::makeOfflineAppModel(backend, github.client(), secrets, root.path(), tasks, std::move(appName));
    std::vector<Member> members;
    if (role) members.push_back(Member{ana, *role});
    store->addOrganization(acme, members);
    store->addProject(web);
    const char* names[] = {"one", "two", "three"};
    std::vector<std::string> reached;
    for (int index = 0; index < count; ++index) {
      const std::string name = index < 3 ? names[index] : "r" + std::to_string(index);
      ManagedRepository repository{UUID::random(), web.id, 101 + index, "acme", name, "main"};
      store->addRepository(repository);
      repositories.push_back(repository);
      github.add(ServedRepository{.id = 101 + index, .name = name});
      reached.push_back("acme/" + name);
    }
    store->putLayer(SettingsLayer{LayerTarget::project(web.id), SettingsKind::settings,
                                  *JSONObject::parse(R"({"model": "opus"})"), 1, std::nullopt});
    if (connected) connect(lee, {reached});
    settle(app->session()->start());
    settle(app->workspace()->reload());
  }
  ~ProjectWorld() {
    if constexpr (std::is_same_v<Executor, HeldTasks>) tasks.releaseAll();
  }

  // Runs `task` to its end: held calls are let go, also those the released ones start.
  template <typename T>
  T settle(QCoro::Task<T> task) {
    if constexpr (std::is_same_v<Executor, HeldTasks>) tasks.releaseAll();
    return QCoro::waitFor(std::move(task));
  }

  // Connects `user` with the token "ghu_<login>", reaching `installations`.
  void connect(const GitHubUser& user, std::vector<std::vector<std::string>> installations) {
    GitHubTokenSource source(github.client(), secrets, "Iv1.app", [] { return GitHubTime{}; });
    EXPECT_TRUE(source.storeAccount({user, {"ghu_" + user.login, std::nullopt, std::nullopt, std::nullopt}}));
    github.install("ghu_" + user.login, std::move(installations));
    settle(app->gitHubAccounts()->load());
  }
  void loadRepositories() { settle(app->workspace()->loadRepositories(web)); }
  std::shared_ptr<RepositorySyncModel> model(std::size_t index) {
    return app->repositorySyncModel(repositories.at(index), web);
  }
  // Every repository of the project reviewed.
  void reviewAll() {
    loadRepositories();
    for (std::size_t index = 0; index < repositories.size(); ++index) settle(model(index)->refresh());
  }
};

// Lets the earliest held call go.
inline bool releaseFirst(HeldTasks& tasks) {
  for (std::size_t position = 0; position < tasks.started(); ++position) {
    if (tasks.release(position)) return true;
  }
  return false;
}

// Numbers and dates the English way in every test of the program.
class EnglishLocale : public ::testing::Environment {
 public:
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};
inline const auto* const englishLocale = ::testing::AddGlobalTestEnvironment(new EnglishLocale);

// Lays out what is pending, as the event loop would before the next frame, and saves the picture.
inline void look(QWidget& view, const std::string& name) {
  QCoreApplication::processEvents();
  savePicture(view, name);
}

}  // namespace qv::testing
