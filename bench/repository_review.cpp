// The repository review as its page draws it, 704 px wide: a review of a 5,000-line settings
// file with 500 planned changes (every tenth setting changed) drawn from nothing; then the same
// review drawn again after the model's busy flag flips on and off, and after one file of the
// repository's own is chosen to be written over and back. A redraw gives every part its input
// again and only a part whose input changed is made anew, so the two redraws should cost a
// small part of the first drawing.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <string>

#include "backend/in_memory_backend.hpp"
#include "instant_sync.hpp"
#include "platform/secret_store.hpp"
#include "qt_benchmark_main.hpp"
#include "repository/repository_review.hpp"
#include "review/agents_review.hpp"
#include "support/offline_app_model.hpp"

namespace {

using namespace qv;

constexpr int width = 704;
constexpr int settings = 5000;
constexpr int every = 10;

JSONObject settingsObject(bool changed) {
  JSONObject object;
  for (int i = 0; i < settings; ++i) {
    const bool differs = changed && i % every == 0;
    object.setValue(JSONValue(std::string(differs ? "changed" : "value") + std::to_string(i)),
                    "setting" + std::to_string(i));
  }
  return object;
}

struct Fixture {
  std::filesystem::path root = std::filesystem::temp_directory_path() / ("qv-bench-review-" + std::to_string(::getpid()));
  InMemorySecretStore secrets;
  InlineTasks tasks;
  Navigation navigation;
  std::shared_ptr<AppModel> app;
  std::shared_ptr<RepositorySyncModel> model;

  Fixture() {
    app = test::makeOfflineAppModel(InMemoryBackend::signedIn("ana"), test::unreachableGitHub(), secrets, root, tasks);
    ManagedRepository repository{UUID::random(), UUID::random(), 7, "acme", "web", "main", true, SyncStrategy::direct};
    RepositorySettingsSync::Review review;
    review.gitHub.defaultBranch = "main";
    review.gitHub.permissions = GitHubRepository::Permissions{false, true, true};
    const JSONObject before = settingsObject(false);
    review.review = *SettingsReview::forFile(settingsObject(true), before, JSONValue(before).formatDefault(), {}, {});
    review.mergeRules = SettingsCatalog::shared().mergeRules();
    // One file of the repository's own that a write would leave unless chosen.
    review.agents = AgentsReview{{"code-reviewer"}, {}, {{"agents/code-reviewer.md", "# mine\n"}}, {},
                                  AgentCatalog{AgentCatalog::shared()}};
    model = std::make_shared<RepositorySyncModel>(repository, Project{repository.projectId, UUID::random(), "web", "Web"},
                                                  std::make_shared<bench::InstantSync>(std::move(review)),
                                                  [](const ManagedRepository&) -> QCoro::Task<std::optional<std::string>> {
                                                    co_return std::string("token");
                                                  },
                                                  tasks);
    QCoro::waitFor(model->refresh());
  }
  ~Fixture() { std::filesystem::remove_all(root); }

  RepositoryReview* draw() {
    auto* view = new RepositoryReview(app, navigation, [](const QUrl&) {}, model, true);
    settle(*view);
    return view;
  }
  static void settle(RepositoryReview& view) {
    view.renderNow();
    view.resize(width, view.heightForWidth(width) > 0 ? view.heightForWidth(width) : 4000);
    view.layout()->activate();
  }
};

void drawn(benchmark::State& state) {
  Fixture fixture;
  std::size_t planned = 0;
  for (auto _ : state) {
    std::unique_ptr<RepositoryReview> view(fixture.draw());
    planned = view->planList()->rows().size();
    benchmark::DoNotOptimize(planned);
  }
  state.counters["planned changes"] = static_cast<double>(planned);
}
BENCHMARK(drawn)->Unit(benchmark::kMillisecond);

void busyFlipped(benchmark::State& state) {
  Fixture fixture;
  std::unique_ptr<RepositoryReview> view(fixture.draw());
  for (auto _ : state) {
    fixture.model->setIsWorking(true);
    Fixture::settle(*view);
    fixture.model->setIsWorking(false);
    Fixture::settle(*view);
  }
}
BENCHMARK(busyFlipped)->Unit(benchmark::kMillisecond);

void replacementToggled(benchmark::State& state) {
  Fixture fixture;
  std::unique_ptr<RepositoryReview> view(fixture.draw());
  for (auto _ : state) {
    fixture.model->replaceAgent("agents/code-reviewer.md", true);
    Fixture::settle(*view);
    fixture.model->replaceAgent("agents/code-reviewer.md", false);
    Fixture::settle(*view);
  }
}
BENCHMARK(replacementToggled)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return qv::bench::runBenchmarksInQt<QApplication>(argc, argv);
}
