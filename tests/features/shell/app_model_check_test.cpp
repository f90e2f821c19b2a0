#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "accounts/github_token_source.hpp"
#include "backend/in_memory_backend.hpp"
#include "features/repository/scripted_sync.hpp"
#include "features/support/recording_backend.hpp"
#include "runtime/wait.hpp"
#include "shell/app_model.hpp"
#include "support/github_fake.hpp"
#include "support/offline_app_model.hpp"
#include "support/temporary_folder.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The application model over a recorded in-memory backend (signed in as "ana" unless started
// signed out), a device store on a SQLite file and a home folder in a temporary folder; GitHub
// is never reached. The executor is inline, or held where a test stages a change meanwhile.
template <typename Executor>
struct Launch {
  test::TemporaryFolder root;
  std::shared_ptr<RecordingBackend> backend;
  InMemorySecretStore secrets;
  Executor tasks;
  HeldWait wait;
  std::stop_source stop;
  std::shared_ptr<AppModel> app;
  std::optional<QCoro::Task<void>> running;

  explicit Launch(bool signedIn = true, GitHubClient gitHub = test::unreachableGitHub(),
                  AppModel::RepositorySyncServices syncServices = {})
      : backend(std::make_shared<RecordingBackend>(signedIn ? InMemoryBackend::signedIn("ana")
                                                            : InMemoryBackend::create())) {
    app = test::makeOfflineAppModel(backend, std::move(gitHub), secrets, root.path(), tasks, "quorvalent-app",
                                    std::move(syncServices));
  }
  ~Launch() {
    stop.request_stop();
    if constexpr (std::is_same_v<Executor, HeldTasks>) tasks.releaseAll();
  }

  void start() { running.emplace(app->start(1800, wait, stop.get_token())); }
  // Lets queued reactions run.
  void turn() { QCoreApplication::processEvents(); }
  std::size_t count(const std::string& operation) const {
    const auto calls = backend->calls();
    return static_cast<std::size_t>(std::ranges::count_if(
        calls, [&](const std::string& call) { return call.substr(0, call.find(' ')) == operation; }));
  }
  Project addProjectOf(const Account& account, const std::string& name) {
    const Organization organization{UUID::random(), name, name};
    const Profile profile{account.id, name, std::nullopt};
    backend->inner->addOrganization(organization, {Member{profile, MemberRole::editor}});
    const Project project{UUID::random(), organization.id, name, name};
    backend->inner->addProject(project);
    return project;
  }
};

}  // namespace

TEST(AppModelCheck, ALaunchSignedInLoadsTheWorkspaceOnceAndWaitsAfterTheCheck) {
  Launch<HeldTasks> launch;
  launch.start();
  // The first reaction's check runs; the loop's own check found it running.
  EXPECT_TRUE(launch.wait.asked().empty());
  launch.tasks.releaseAll();
  launch.turn();
  EXPECT_TRUE(launch.app->workspace()->isLoaded());
  EXPECT_EQ(launch.count("listOrganizations"), 1U);
  EXPECT_TRUE(launch.app->checkedAt());
  EXPECT_FALSE(launch.app->isChecking());
  EXPECT_EQ(launch.wait.asked(), std::vector<std::int64_t>{1800});
  // Without repositories the overview is the own settings line alone.
  const auto lines = launch.app->overviewLines();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines.front().id(), "own");

  // The pause ends: the next check reloads.
  ASSERT_TRUE(launch.wait.release(0));
  launch.tasks.releaseAll();
  EXPECT_EQ(launch.count("listOrganizations"), 2U);
  EXPECT_EQ(launch.wait.asked(), (std::vector<std::int64_t>{1800, 1800}));
  launch.stop.request_stop();
  EXPECT_TRUE(launch.running->isReady());
}

TEST(AppModelCheck, SignOutLeavesNothingOfThePersonAndTheFirstSignInEmptiesNothing) {
  Launch<InlineTasks> launch;
  const Account ana = *launch.backend->currentAccount();
  const Project web = launch.addProjectOf(ana, "web");
  const ManagedRepository site{UUID::random(), web.id, 7, "acme", "site", "main"};
  launch.backend->inner->addRepository(site);
  launch.start();
  ASSERT_TRUE(launch.app->checkedAt());
  EXPECT_EQ(launch.app->overviewLines().size(), 2U);

  AppModel& app = *launch.app;
  const LayerTarget target = LayerTarget::project(web.id);
  const auto workspace = app.workspace();
  const auto own = app.userSettingsModel(ana.id);
  const auto builder = app.statuslineBuilderModel(target);
  const auto comparison = app.comparisonModel(web);
  const auto write = app.projectWriteModel(web);
  const auto editor = app.layerEditorModel(target);
  const auto sync = app.repositorySyncModel(site, web);
  const auto ci = app.ciRepositoryModel(site, web);
  const std::size_t loads = launch.count("listOrganizations");

  QCoro::waitFor(app.session()->signOut());
  launch.turn();
  EXPECT_NE(app.workspace(), workspace);
  EXPECT_FALSE(app.workspace()->isLoaded());
  EXPECT_FALSE(app.checkedAt());
  EXPECT_FALSE(app.isChecking());
  EXPECT_EQ(launch.count("listOrganizations"), loads);
  EXPECT_TRUE(app.overviewLines().empty());
  // Every cache was emptied, the statusline builders, comparisons and project writes with them.
  EXPECT_NE(app.userSettingsModel(ana.id), own);
  EXPECT_NE(app.statuslineBuilderModel(target), builder);
  EXPECT_NE(app.comparisonModel(web), comparison);
  EXPECT_NE(app.projectWriteModel(web), write);
  EXPECT_NE(app.layerEditorModel(target), editor);
  EXPECT_NE(app.repositorySyncModel(site, web), sync);
  EXPECT_NE(app.ciRepositoryModel(site, web), ci);

  // A sign-in after the sign-out: choosing a username empties nothing, and once ready the
  // workspace is loaded at once.
  const auto kept = app.statuslineBuilderModel(target);
  const auto keptWorkspace = app.workspace();
  QCoro::waitFor(app.session()->signIn("bo@example.com", "open sesame"));
  launch.turn();
  ASSERT_TRUE(std::holds_alternative<SessionModel::ChoosingUsername>(app.session()->stage()));
  const auto choosing = app.userSettingsModel(std::get<SessionModel::ChoosingUsername>(app.session()->stage()).account.id);
  QCoro::waitFor(app.session()->chooseUsername("bo", "Bo"));
  launch.turn();
  ASSERT_TRUE(app.account());
  EXPECT_EQ(app.statuslineBuilderModel(target), kept);
  EXPECT_EQ(app.userSettingsModel(app.account()->id), choosing);
  EXPECT_EQ(app.workspace(), keptWorkspace);
  EXPECT_TRUE(app.workspace()->isLoaded());
  EXPECT_EQ(launch.count("listOrganizations"), loads + 1);
  EXPECT_TRUE(app.checkedAt());
}

TEST(AppModelCheck, ASignOutDuringTheOwnSettingsReviewStopsTheCheckThere) {
  Launch<HeldTasks> launch;
  const Account ana = *launch.backend->currentAccount();
  launch.addProjectOf(ana, "web");
  launch.start();
  // Released call by call until the workspace has loaded: the own settings are next.
  for (std::size_t position = 0; !launch.app->workspace()->isLoaded(); ++position) {
    ASSERT_LT(position, launch.tasks.started());
    launch.tasks.release(position);
  }
  ASSERT_TRUE(launch.app->isChecking());
  ASSERT_GT(launch.tasks.held(), 0U);

  const std::size_t signingOut = launch.tasks.started();
  QCoro::Task<void> signOut = launch.app->session()->signOut();
  ASSERT_TRUE(launch.tasks.release(signingOut));
  QCoro::waitFor(signOut);
  launch.turn();
  ASSERT_TRUE(std::holds_alternative<SessionModel::SignedOut>(launch.app->session()->stage()));

  launch.tasks.releaseAll();
  launch.turn();
  EXPECT_EQ(launch.count("listRepositories"), 0U);
  EXPECT_FALSE(launch.app->checkedAt());
  EXPECT_FALSE(launch.app->isChecking());
  EXPECT_FALSE(launch.app->workspace()->isLoaded());
}

TEST(AppModelCheck, AnotherPersonReadyDuringACheckGetsACheckOfTheirOwn) {
  Launch<HeldTasks> launch;
  const Account ana = *launch.backend->currentAccount();
  launch.addProjectOf(ana, "web");
  launch.start();
  for (std::size_t position = 0; !launch.app->workspace()->isLoaded(); ++position) {
    ASSERT_LT(position, launch.tasks.started());
    launch.tasks.release(position);
  }
  const auto anasWorkspace = launch.app->workspace();

  // Bo signs in and chooses a username while Ana's check waits for her own settings.
  std::size_t next = launch.tasks.started();
  QCoro::Task<void> signIn = launch.app->session()->signIn("bo@example.com", "open sesame");
  while (next < launch.tasks.started()) launch.tasks.release(next++);
  QCoro::waitFor(signIn);
  launch.turn();
  QCoro::Task<void> choose = launch.app->session()->chooseUsername("bo", "Bo");
  while (next < launch.tasks.started()) launch.tasks.release(next++);
  QCoro::waitFor(choose);
  launch.turn();
  ASSERT_TRUE(launch.app->account());
  EXPECT_NE(launch.app->account()->id, ana.id);
  EXPECT_NE(launch.app->workspace(), anasWorkspace);
  EXPECT_EQ(launch.count("listRepositories"), 0U);
  EXPECT_TRUE(launch.app->isChecking());  // Ana's, still waiting
  const Project api = launch.addProjectOf(*launch.app->account(), "api");

  launch.tasks.releaseAll();
  launch.turn();
  // Ana's check stopped before any project's repositories; Bo's loaded each project's once.
  EXPECT_TRUE(launch.app->workspace()->isLoaded());
  EXPECT_EQ(launch.app->workspace()->organizations().size(), 2U);
  EXPECT_TRUE(launch.app->workspace()->repositories().contains(api.id));
  EXPECT_EQ(launch.count("listRepositories"), 2U);
  EXPECT_TRUE(launch.app->checkedAt());
  EXPECT_FALSE(launch.app->isChecking());
}

// Ana with a connected GitHub account that reaches the nine repositories acme/r1 … acme/r9 of
// her project, whose reviews all go to one scripted sync; every call is held until released.
struct NineRepositories {
  FakeGitHub gitHub;
  std::shared_ptr<ScriptedSync> sync = std::make_shared<ScriptedSync>();
  Launch<HeldTasks> launch{true, gitHub.client(), [sync = sync] { return sync; }};

  NineRepositories() {
    // GitHub gives repository acme/rN the id N.
    gitHub.setFallback([](const LoggedRequest& request) -> FakeAnswer {
      const std::string prefix = "/repos/acme/r";
      if (!request.path.starts_with(prefix)) return {404, R"({"message":"Not Found"})"};
      const std::string id = request.path.substr(prefix.size());
      return {200, R"({"id":)" + id + R"(,"name":"r)" + id + R"(","full_name":"acme/r)" + id +
                       R"(","owner":{"login":"acme"},"private":false,"default_branch":"main","archived":false})"};
    });
    GitHubTokenSource source(gitHub.client(), launch.secrets, "Iv1.app",
                             [] { return GitHubTime(std::chrono::seconds(1'800'000'000)); });
    EXPECT_TRUE(source.storeAccount({GitHubUser{1, "ana", std::nullopt, std::nullopt}, {"ghu_ana"}}));
    const Project web = launch.addProjectOf(*launch.backend->currentAccount(), "web");
    for (std::int64_t id = 1; id <= 9; ++id) {
      launch.backend->inner->addRepository({UUID::random(), web.id, id, "acme", "r" + std::to_string(id), "main"});
    }
  }

  // Repository models with a review under way.
  std::size_t reviewing() {
    std::size_t count = 0;
    for (const auto& [repository, project] : launch.app->allRepositories()) {
      count += launch.app->repositorySyncModel(repository, project)->isWorking() ? 1 : 0;
    }
    return count;
  }
  std::size_t reviews() const {
    return static_cast<std::size_t>(std::ranges::count_if(
        sync->operations(), [](const std::string& call) { return call.starts_with("review "); }));
  }

  // Releases held calls one at a time, in the order they were started, until `done` says so or
  // none is held; after each, `look` sees the model.
  template <typename Done, typename Look>
  void releaseUntil(Done done, Look look) {
    for (std::size_t position = 0; position < launch.tasks.started() && !done(); ++position) {
      if (launch.tasks.release(position)) look();
    }
  }
};

TEST(AppModelCheck, ACheckReviewsTheRepositoriesFourAtATime) {
  NineRepositories world;
  world.launch.start();
  // The most reviews under way at once, in each stretch between two moments with none.
  std::vector<std::size_t> batches;
  std::size_t most = 0;
  world.releaseUntil([] { return false; }, [&] {
    const std::size_t now = world.reviewing();
    most = std::max(most, now);
    if (now == 0 && most > 0) batches.push_back(std::exchange(most, 0));
  });
  world.launch.turn();
  EXPECT_EQ(batches, (std::vector<std::size_t>{4, 4, 1}));
  EXPECT_EQ(world.reviews(), 9U);
  EXPECT_TRUE(world.launch.app->checkedAt());
}

TEST(AppModelCheck, ASignOutWhileABatchIsReviewedStopsTheCheckBeforeTheNext) {
  NineRepositories world;
  world.launch.start();
  world.releaseUntil([&] { return world.reviewing() == AppModel::reviewsAtOnce; }, [] {});
  ASSERT_EQ(world.reviewing(), AppModel::reviewsAtOnce);
  ASSERT_EQ(world.reviews(), 0U);

  const std::size_t signingOut = world.launch.tasks.started();
  QCoro::Task<void> signOut = world.launch.app->session()->signOut();
  ASSERT_TRUE(world.launch.tasks.release(signingOut));
  QCoro::waitFor(signOut);
  world.launch.turn();

  world.launch.tasks.releaseAll();
  world.launch.turn();
  EXPECT_EQ(world.reviews(), AppModel::reviewsAtOnce);
  EXPECT_FALSE(world.launch.app->checkedAt());
  EXPECT_FALSE(world.launch.app->isChecking());
}

TEST(AppModelCheck, AProjectWhoseRepositoriesFailLeavesTheNoticeAndTheCheckGoesOn) {
  Launch<InlineTasks> launch;
  const Account ana = *launch.backend->currentAccount();
  const Project web = launch.addProjectOf(ana, "web");
  launch.backend->inner->addRepository({UUID::random(), web.id, 7, "acme", "site", "main"});
  launch.backend->fail("listRepositories");
  launch.start();
  EXPECT_TRUE(launch.app->workspace()->notice());
  EXPECT_TRUE(launch.app->checkedAt());
  EXPECT_FALSE(launch.app->isChecking());
  EXPECT_EQ(launch.app->overviewLines().size(), 1U);

  // A check outside the ready stage does nothing.
  QCoro::waitFor(launch.app->session()->signOut());
  launch.turn();
  const std::size_t calls = launch.backend->calls().size();
  QCoro::waitFor(launch.app->check());
  EXPECT_EQ(launch.backend->calls().size(), calls);
  EXPECT_FALSE(launch.app->isChecking());
}
