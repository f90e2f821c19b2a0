// The application model's reads over a workspace of 100 and 1,000 managed repositories in ten
// projects: every repository with its project, the lines of the system tray item (the own
// settings and one line per repository's sync model), and a lookup of each repository's cached
// sync model. The models are made before the timing, as the first check makes them. The growth
// is fitted against the count.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "backend/in_memory_backend.hpp"
#include "qt_benchmark_main.hpp"
#include "shell/app_model.hpp"
#include "support/offline_app_model.hpp"

namespace {

using namespace qv;

struct Application {
  std::filesystem::path root = std::filesystem::temp_directory_path() / ("qv-bench-app-" + UUID::random().text());
  std::shared_ptr<InMemoryBackend> backend = InMemoryBackend::signedIn("ana");
  InMemorySecretStore secrets;
  InlineTasks tasks;
  std::shared_ptr<AppModel> app;

  explicit Application(std::size_t repositories) {
    const Profile ana = **backend->readProfile();
    const Organization acme{UUID::random(), "acme", "acme"};
    backend->addOrganization(acme, {Member{ana, MemberRole::editor}});
    std::vector<Project> projects;
    for (int index = 0; index < 10; ++index) {
      projects.push_back({UUID::random(), acme.id, "project-" + std::to_string(index), "Project"});
      backend->addProject(projects.back());
    }
    for (std::size_t index = 0; index < repositories; ++index) {
      backend->addRepository({UUID::random(), projects[index % projects.size()].id, static_cast<std::int64_t>(index),
                              "acme", "repository-" + std::to_string(index), "main"});
    }
    app = test::makeOfflineAppModel(backend, test::unreachableGitHub(), secrets, root, tasks);
    QCoro::waitFor(app->session()->start());
    QCoro::waitFor(app->workspace()->reload());
    for (const Project& project : projects) QCoro::waitFor(app->workspace()->loadRepositories(project));
    benchmark::DoNotOptimize(app->overviewLines());
  }
  ~Application() {
    app.reset();
    std::filesystem::remove_all(root);
  }
};

void AllRepositories(benchmark::State& state) {
  Application application(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto all = application.app->allRepositories();
    benchmark::DoNotOptimize(all);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(AllRepositories)->Arg(100)->Arg(1000)->Complexity();

void OverviewLines(benchmark::State& state) {
  Application application(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto lines = application.app->overviewLines();
    benchmark::DoNotOptimize(lines);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(OverviewLines)->Arg(100)->Arg(1000)->Complexity();

void SyncModelLookups(benchmark::State& state) {
  Application application(static_cast<std::size_t>(state.range(0)));
  const auto all = application.app->allRepositories();
  for (auto _ : state) {
    for (const auto& [repository, project] : all) {
      benchmark::DoNotOptimize(application.app->repositorySyncModel(repository, project));
    }
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(SyncModelLookups)->Arg(100)->Arg(1000)->Complexity();

}  // namespace

int main(int argc, char** argv) { return qv::bench::runBenchmarksInQt<QCoreApplication>(argc, argv); }
