// The repository review as its page draws it, in a scrolling window 704 wide and 900 high: a
// review of a settings file of 500 or 5,000 lines with one planned change every ten settings (50
// or 500 changes, and as many runs of lines in the diff) made, laid out and painted; then the
// same review drawn again after the model's busy flag flips on and off, and after one file of
// the repository's own is chosen to be written over and back. Only the rows of the plan and
// the diff that are in view are made, so the first drawing should cost about the same at either
// size; a redraw gives every part its input again and only a part whose input changed is made
// anew.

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
#include "scrolled_view.hpp"
#include "support/offline_app_model.hpp"

namespace {

using namespace qv;

constexpr int every = 10;

JSONObject settingsObject(int settings, bool changed) {
  JSONObject object;
  for (int i = 0; i < settings; ++i) {
    const bool differs = changed && i % every == 0;
    object.setValue(JSONValue(std::string(differs ? "changed" : "value") + std::to_string(i)),
                    "setting" + std::to_string(i));
  }
  return object;
}

// Arguments: the settings of the file.
struct Fixture {
  std::filesystem::path root = std::filesystem::temp_directory_path() / ("qv-bench-review-" + std::to_string(::getpid()));
  InMemorySecretStore secrets;
  InlineTasks tasks;
  Navigation navigation;
  std::shared_ptr<AppModel> app;
  std::shared_ptr<RepositorySyncModel> model;
  bench::ScrolledView window;

  explicit Fixture(int settings) {
    app = test::makeOfflineAppModel(InMemoryBackend::signedIn("ana"), test::unreachableGitHub(), secrets, root, tasks);
    ManagedRepository repository{UUID::random(), UUID::random(), 7, "acme", "web", "main", true, SyncStrategy::direct};
    RepositorySettingsSync::Review review;
    review.gitHub.defaultBranch = "main";
    review.gitHub.permissions = GitHubRepository::Permissions{false, true, true};
    const JSONObject before = settingsObject(settings, false);
    review.review =
        *SettingsReview::forFile(settingsObject(settings, true), before, JSONValue(before).formatDefault(), {}, {});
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
    view->renderNow();
    window.show(view);
    return view;
  }
  void redraw(RepositoryReview& view) {
    view.renderNow();
    window.draw();
  }
};

void drawn(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  std::size_t planned = 0;
  for (auto _ : state) {
    RepositoryReview* view = fixture.draw();
    planned = view->planList()->plan().size();
    benchmark::DoNotOptimize(planned);
  }
  state.counters["planned changes"] = static_cast<double>(planned);
}
BENCHMARK(drawn)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void busyFlipped(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  RepositoryReview* view = fixture.draw();
  for (auto _ : state) {
    fixture.model->setIsWorking(true);
    fixture.redraw(*view);
    fixture.model->setIsWorking(false);
    fixture.redraw(*view);
  }
}
BENCHMARK(busyFlipped)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void replacementToggled(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  RepositoryReview* view = fixture.draw();
  for (auto _ : state) {
    fixture.model->replaceAgent("agents/code-reviewer.md", true);
    fixture.redraw(*view);
    fixture.model->replaceAgent("agents/code-reviewer.md", false);
    fixture.redraw(*view);
  }
}
BENCHMARK(replacementToggled)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return qv::bench::runBenchmarksInQt<QApplication>(argc, argv);
}
