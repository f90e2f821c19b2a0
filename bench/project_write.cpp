// The project write sheet over 10, 100 and 500 repositories whose models hold reviews: which can
// be written and which are held (every repository asked on every read; a quarter have an MCP
// server chosen to be written over, so their settings and .mcp.json are planned again), and a
// refresh of them all over a sync that answers at once. The growth is fitted against the count.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instant_sync.hpp"
#include "qt_benchmark_main.hpp"
#include "repository/project_write_model.hpp"
#include "runtime/tasks.hpp"

namespace {

using namespace qv;
using Review = RepositorySettingsSync::Review;

JSONObject object(std::string_view text) { return *JSONObject::parse(text); }

const McpCatalog& docsCatalog() {
  static const McpCatalog catalog = [] {
    McpCatalog built;
    built.servers = {{"docs", 1, "Docs", "", object(R"({"command": "docs"})"), {}, {}, {}}};
    return built;
  }();
  return catalog;
}

// A settings file with one change waiting; every fourth repository also holds its own "docs"
// MCP server, and every eighth one a value changed by hand.
Review review(std::size_t index) {
  Review review;
  review.gitHub.defaultBranch = "main";
  review.gitHub.permissions = GitHubRepository::Permissions{false, true, true};
  review.review = SettingsReview::forFile(object(R"({"model": "x", "effort": "high"})"), object(R"({"model": "x"})"),
                                          std::string("{\n  \"model\": \"x\"\n}\n"), {}, {})
                      .value();
  review.mergeRules = SettingsCatalog::shared().mergeRules();
  if (index % 4 == 0) {
    review.mcp =
        McpReview::make({"docs"}, {}, {}, R"({"mcpServers": {"docs": {"command": "mine"}}})", {}, docsCatalog())
            .value();
  }
  if (index % 8 == 1) {
    review.review.drift = {DriftChange{{"model"}, DriftChange::Kind::changed, JSONValue("x"), JSONValue("y")}};
  }
  return review;
}

QCoro::Task<std::optional<std::string>> token(const ManagedRepository&) { co_return std::string("gho_token"); }

struct Sheet {
  InlineTasks tasks;
  std::vector<std::shared_ptr<RepositorySyncModel>> models;
  std::shared_ptr<ProjectWriteModel> sheet;

  explicit Sheet(std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
      ManagedRepository repository;
      repository.ownerLogin = "acme";
      repository.name = "repository-" + std::to_string(index);
      auto model = std::make_shared<RepositorySyncModel>(repository, qv::Project{},
                                                         std::make_shared<bench::InstantSync>(review(index)), token, tasks);
      models.push_back(model);
    }
    sheet = std::make_shared<ProjectWriteModel>(qv::Project{}, [this] { return models; });
    auto refreshing = sheet->refreshAll();  // inline: done on return
    for (auto& model : models) {
      if (model->review()->mcp) model->replaceMcpServer("docs", true);
    }
  }
};

void WhoIsWrittenAndHeld(benchmark::State& state) {
  Sheet project(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto writable = project.sheet->repositoriesToWrite();
    auto held = project.sheet->heldRepositories();
    benchmark::DoNotOptimize(writable);
    benchmark::DoNotOptimize(held);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(WhoIsWrittenAndHeld)->Arg(10)->Arg(100)->Arg(500)->Complexity();

void RefreshAll(benchmark::State& state) {
  Sheet project(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto refreshing = project.sheet->refreshAll();
    benchmark::DoNotOptimize(project.sheet->isWorking());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(RefreshAll)->Arg(10)->Arg(100)->Arg(500)->Complexity();

}  // namespace

int main(int argc, char** argv) {
  return qv::bench::runBenchmarksInQt<QCoreApplication>(argc, argv);
}
