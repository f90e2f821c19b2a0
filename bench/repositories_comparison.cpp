// The comparison of a project's repositories' .claude/settings.json, as the comparison page asks
// for it on every redraw: 10, 100 and 500 repositories whose models hold reviews that read a
// settings file of about 4 KB each, compared against the organization's and project's layers
// merged. Most values are shared by every repository, some by one in five, one is the
// repository's own. The growth is fitted against the count.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "qt_benchmark_main.hpp"
#include "backend/in_memory_backend.hpp"
#include "repository/repositories_comparison_model.hpp"
#include "runtime/tasks.hpp"

namespace {

using namespace qv;
using Review = RepositorySettingsSync::Review;

// About 4 KB of settings: 110 shared permission rules, shared and grouped environment values,
// hooks-like nested objects, and one value of the repository's own.
std::string settingsText(std::size_t index) {
  std::vector<std::string> allow;
  for (int rule = 0; rule < 110; ++rule) allow.push_back(fmt::format(R"j("Bash(npm run task-{:02}:*)")j", rule));
  allow.push_back(fmt::format(R"j("Bash(make group-{})")j", index % 5));
  std::vector<std::string> env;
  for (int value = 0; value < 36; ++value) env.push_back(fmt::format("\"SHARED_{:02}\": \"value {}\"", value, value));
  env.push_back(fmt::format("\"GROUP\": \"{}\"", index % 5));
  env.push_back(fmt::format("\"OWN\": \"repository {}\"", index));
  return fmt::format(
      R"j({{"model": "opus", "effortLevel": "{}", "permissions": {{"allow": [{}], "deny": ["Read(./.env)"]}},
          "env": {{{}}}, "includeCoAuthoredBy": false, "cleanupPeriodDays": 30}})j",
      index % 2 == 0 ? "high" : "medium", fmt::join(allow, ", "), fmt::join(env, ", "));
}

struct Page {
  InlineTasks tasks;
  qv::Project project{UUID::random(), UUID::random(), "web", "Web"};
  std::shared_ptr<InMemoryBackend> backend = InMemoryBackend::create();
  std::vector<std::shared_ptr<RepositorySyncModel>> models;
  std::shared_ptr<RepositoriesComparisonModel> page;

  explicit Page(std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
      ManagedRepository repository;
      repository.ownerLogin = "acme";
      repository.name = "repository-" + std::to_string(index);
      auto model = std::make_shared<RepositorySyncModel>(repository, project, nullptr, nullptr, tasks);
      Review review;
      review.review.current = settingsText(index);
      model->setReview(review);
      models.push_back(model);
    }
    backend->putLayer({LayerTarget::organization(project.organizationId), SettingsKind::settings,
                       *JSONObject::parse(R"({"model": "opus", "cleanupPeriodDays": 30})"), 1, std::nullopt});
    backend->putLayer({LayerTarget::project(project.id), SettingsKind::settings,
                       *JSONObject::parse(R"j({"permissions": {"deny": ["Read(./.env)"]}})j"), 1, std::nullopt});
    auto editor = std::make_shared<LayerEditorModel>(LayerTarget::project(project.id), SettingsKind::settings, backend,
                                                     tasks, SettingsCatalog::shared());
    page = std::make_shared<RepositoriesComparisonModel>(project, editor, backend, SettingsCatalog::shared(),
                                                         [this] { return models; }, tasks);
    auto loading = page->load();  // inline: done on return
  }
};

void SettingsDifferences(benchmark::State& state) {
  Page project(static_cast<std::size_t>(state.range(0)));
  const auto once = project.page->settingsDifferences();
  if (!once || !once->unread.empty()) {
    state.SkipWithError("the settings files do not compare");
    return;
  }
  state.counters["groups"] = static_cast<double>(once->groups.size());
  state.counters["fileBytes"] = static_cast<double>(settingsText(0).size());
  for (auto _ : state) {
    auto differences = project.page->settingsDifferences();
    benchmark::DoNotOptimize(differences);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(SettingsDifferences)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

int main(int argc, char** argv) {
  return qv::bench::runBenchmarksInQt<QCoreApplication>(argc, argv);
}
