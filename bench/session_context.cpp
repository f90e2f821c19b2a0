// Counting a session's context over synthetic repositories of 10,000, 100,000 and 500,000
// files, one in 25 of them an instruction file that imports shared docs,
// with path rules and skills in every tenth folder. Reports files per second and fits the
// time to a straight line in the number of files: a small RMS shows that the cost is linear.

#include <benchmark/benchmark.h>

#include <string>

#include "context/session_context.hpp"

namespace {

qv::RepositorySnapshot syntheticRepository(int files) {
  qv::RepositorySnapshot snapshot;
  const int folders = files / 25;
  for (int f = 0; f < 50; ++f) {
    snapshot.texts["docs/guide" + std::to_string(f) + ".md"] = "Guide " + std::to_string(f) + "\n" + std::string(400, 'g');
  }
  snapshot.texts["CLAUDE.md"] = "Project rules.\n@docs/guide0.md\n";
  for (int folder = 0; folder < folders; ++folder) {
    const std::string path = "pkg" + std::to_string(folder / 10) + "/mod" + std::to_string(folder % 10);
    snapshot.texts[path + "/CLAUDE.md"] =
        "Module notes for " + path + ".\n<!-- reviewed -->\nSee @../../docs/guide" + std::to_string(folder % 50) + ".md\n";
    if (folder % 10 == 0) {
      snapshot.texts[path + "/.claude/rules/ts.md"] = "---\npaths:\n  - \"src/**/*.ts\"\n---\nTypeScript rules.\n";
      snapshot.texts[path + "/.claude/skills/build/SKILL.md"] = "---\ndescription: Builds the module\n---\nRun the build.\n";
    }
  }
  for (const auto& [path, text] : snapshot.texts) snapshot.sizes[path] = static_cast<std::int64_t>(text.size());
  for (int file = 0; static_cast<int>(snapshot.sizes.size()) < files; ++file) {
    const int folder = file % folders;
    const std::string path = "pkg" + std::to_string(folder / 10) + "/mod" + std::to_string(folder % 10) +
                             (file % 3 == 0 ? "/src/" : "/lib/") + "file" + std::to_string(file) + ".ts";
    snapshot.sizes[path] = 1000 + file % 5000;
  }
  // The repository reader fills the map from GitHub's tree listing, which comes sorted, so its
  // entries lie in memory in path order; made out of order, walking them alone costs ten times as
  // much per file once they outgrow the caches.
  qv::PathSizes listed;
  for (const auto& [path, size] : snapshot.sizes) listed.emplace_hint(listed.end(), path, size);
  snapshot.sizes = std::move(listed);
  return snapshot;
}

void reportFiles(benchmark::State& state, const qv::RepositorySnapshot& snapshot) {
  state.SetComplexityN(state.range(0));
  state.counters["files_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(snapshot.sizes.size()), benchmark::Counter::kIsRate);
}

void BM_SessionContextReport(benchmark::State& state) {
  const qv::RepositorySnapshot snapshot = syntheticRepository(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qv::SessionContext::report(snapshot, ""));
  reportFiles(state, snapshot);
}
BENCHMARK(BM_SessionContextReport)->Arg(10'000)->Arg(100'000)->Arg(500'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_SessionContextFilesToRead(benchmark::State& state) {
  const qv::RepositorySnapshot snapshot = syntheticRepository(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qv::SessionContext::filesToRead(snapshot));
  reportFiles(state, snapshot);
}
BENCHMARK(BM_SessionContextFilesToRead)->Arg(10'000)->Arg(100'000)->Arg(500'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
