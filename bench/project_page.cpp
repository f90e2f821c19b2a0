// The Repositories tab of a project page over 100 and 500 repositories whose sync models hold
// reviews with changes to write: the page made and its tab drawn (a row per repository, the
// write banner counted over every review), then one repository's model taking a new review, after
// which the page draws again (every row kept by id, the banner counted again).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoro/QCoroTask>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "backend/in_memory_backend.hpp"
#include "project/project_page.hpp"
#include "qt_benchmark_main.hpp"
#include "runtime/tasks.hpp"
#include "settings/settings_catalog.hpp"
#include "shell/app_model.hpp"
#include "support/offline_app_model.hpp"

namespace {

using namespace qv;

// A review of a repository the account may push to, with `changes` keys to add.
RepositorySettingsSync::Review reviewWithChanges(std::size_t changes) {
  RepositorySettingsSync::Review review;
  review.gitHub.defaultBranch = "main";
  review.gitHub.permissions = GitHubRepository::Permissions{false, true, true};
  review.review = SettingsReview::forFile(*JSONObject::parse(R"({"model": "x"})"), *JSONObject::parse(R"({"model": "x"})"),
                                          std::string("{\n  \"model\": \"x\"\n}\n"), {}, {})
                      .value();
  review.mergeRules = SettingsCatalog::shared().mergeRules();
  for (std::size_t index = 0; index < changes; ++index) {
    review.review.plan.push_back(PlannedChange{{"key" + std::to_string(index)}, PlannedChange::Kind::add});
  }
  review.languages = {{"C++", 800}, {"Shell", 200}};
  return review;
}

struct Project500 {
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("qv-bench-project-" + std::to_string(std::random_device()()));
  std::shared_ptr<InMemoryBackend> backend = InMemoryBackend::signedIn("ana");
  InMemorySecretStore secrets;
  InlineTasks tasks;
  std::shared_ptr<AppModel> app;
  Navigation navigation;
  Organization acme{UUID::random(), "acme", "Acme"};
  Project web{UUID::random(), acme.id, "web", "Web"};
  std::vector<ManagedRepository> repositories;

  explicit Project500(int count) {
    app = test::makeOfflineAppModel(backend, test::unreachableGitHub(), secrets, root, tasks);
    backend->addOrganization(acme, {Member{**backend->readProfile(), MemberRole::editor}});
    backend->addProject(web);
    for (int index = 0; index < count; ++index) {
      ManagedRepository repository{UUID::random(), web.id, 1000 + index, "acme", "repository-" + std::to_string(index),
                                   "main"};
      backend->addRepository(repository);
    }
    QCoro::waitFor(app->session()->start());
    QCoro::waitFor(app->workspace()->reload());
    QCoro::waitFor(app->workspace()->loadRepositories(web));
    repositories = app->workspace()->repositories().at(web.id);
    for (const ManagedRepository& repository : repositories) {
      app->repositorySyncModel(repository, web)->setReview(reviewWithChanges(2));
    }
  }
  ~Project500() {
    app.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

void drawn(benchmark::State& state) {
  Project500 project(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Not shown: the page's load, which would ask GitHub, does not start.
    ProjectPage page(project.web, ProjectPage::Shown::repositories, project.app, project.navigation, [](const QUrl&) {});
    page.resize(1000, 800);
    page.ensurePolished();
    page.layout()->activate();
    benchmark::DoNotOptimize(page.rows().size());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(drawn)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

void redrawnAfterOneChange(benchmark::State& state) {
  Project500 project(static_cast<int>(state.range(0)));
  ProjectPage page(project.web, ProjectPage::Shown::repositories, project.app, project.navigation, [](const QUrl&) {});
  page.resize(1000, 800);
  page.layout()->activate();
  const auto model = project.app->repositorySyncModel(project.repositories.front(), project.web);
  std::size_t changes = 1;
  for (auto _ : state) {
    model->setReview(reviewWithChanges(changes));
    changes = changes == 1 ? 3 : 1;
    page.layout()->activate();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(redrawnAfterOneChange)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return qv::bench::runBenchmarksInQt<QApplication>(argc, argv); }
