// Matching throughput of rule path globs: 100 patterns of the kinds rules use, each checked
// against 100,000 repository paths. Reports paths per second (each path tried against every
// pattern) and single matches per second.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "context/glob.hpp"

namespace {

std::vector<std::string> repositoryPaths() {
  const char* roots[] = {"src", "lib", "docs", "packages/api", "packages/web", "tests", "tools/scripts"};
  const char* extensions[] = {"ts", "tsx", "js", "md", "json", "py", "go", "rs"};
  std::vector<std::string> paths;
  paths.reserve(100'000);
  for (int i = 0; paths.size() < 100'000; ++i) {
    std::string path = roots[i % 7];
    for (int depth = 0; depth < i % 4; ++depth) path += "/module" + std::to_string((i / 7 + depth) % 40);
    path += "/file_" + std::to_string(i) + "." + extensions[(i / 3) % 8];
    paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<qv::Glob> rulePatterns() {
  const char* shapes[] = {"src/**/*.ts",     "**/*.md",          "docs/**",          "packages/*/src/**/*.{ts,tsx}",
                          "*.json",          "tests/**/test_?*.py", "lib/[a-m]*/**", "**/module1?/*.go",
                          "tools/**/*.[!j]s", "packages/{api,web}/**/file_1*.*"};
  std::vector<qv::Glob> globs;
  for (int i = 0; i < 100; ++i) {
    std::string pattern = shapes[i % 10];
    if (i >= 10) pattern = "**/module" + std::to_string(i % 40) + "/" + pattern;  // deeper, less selective variants
    globs.emplace_back(pattern);
  }
  return globs;
}

void BM_GlobMatch(benchmark::State& state) {
  const auto paths = repositoryPaths();
  const auto globs = rulePatterns();
  std::size_t matched = 0;
  for (auto _ : state) {
    for (const std::string& path : paths) {
      for (const qv::Glob& glob : globs) matched += glob.matches(path) ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(matched);
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["paths_per_second"] = benchmark::Counter(iterations * static_cast<double>(paths.size()),
                                                          benchmark::Counter::kIsRate);
  state.counters["matches_per_second"] = benchmark::Counter(
      iterations * static_cast<double>(paths.size() * globs.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GlobMatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
