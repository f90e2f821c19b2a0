// The statusline validator on one long "after" command, the text the layer editor checks on
// every keystroke, from 25 KB to 200 KB: the time per byte should stay flat as it grows. Three
// shapes: one long word holding secret words ("tokentoken…", which once took seconds), a long
// option ("--tokentoken…") and many short assignments of variables.

#include <benchmark/benchmark.h>

#include <string>

#include "catalog/statusline_validator.hpp"

namespace {

std::string command(int shape, std::size_t bytes) {
  std::string text = shape == 1 ? "--" : "";
  const std::string piece = shape == 2 ? "API_TOKEN=$TOKEN_VALUE " : "token";
  while (text.size() < bytes) text += piece;
  return text;
}

void validateAfter(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const auto bytes = static_cast<std::size_t>(state.range(1));
  const qv::JSONObject layer{{"after", qv::JSONValue(command(shape, bytes))}};
  for (auto _ : state) {
    auto findings = qv::StatuslineValidator::validate(layer, qv::LayerFile::repository);
    benchmark::DoNotOptimize(findings);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

}  // namespace

BENCHMARK(validateAfter)
    ->ArgsProduct({{0, 1, 2}, {25'000, 50'000, 100'000, 200'000}})
    ->ArgNames({"shape", "bytes"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
