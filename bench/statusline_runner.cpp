// The shipped statusline runner under dash, as Claude Code starts it, with status data of 10,000
// to 80,000 lines on standard input (each line of it used to cost a copy of all before it): the
// time should grow in step with the lines. Each run is one process, so the figures include the
// start of dash and awk, which the run without status data shows alone.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalog/statusline.hpp"

namespace {

namespace fs = std::filesystem;

struct Runner {
  fs::path folder;
  Runner() {
    std::string pattern = (fs::temp_directory_path() / "qv-bench-statusline-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    std::ofstream(folder / "statusline.sh", std::ios::binary) << qv::Statusline::script();
    std::ofstream(folder / "statusline.json", std::ios::binary) << R"({"lines": [[{"show": "model"}]]})";
  }
  ~Runner() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

void runStatusline(benchmark::State& state) {
  static const Runner runner;
  const auto lines = state.range(0);
  std::string input = R"({"model": {"display_name": "Opus"}, "items": [)";
  for (std::int64_t i = 0; i < lines; ++i) input += std::string(i ? "," : "") + "\n  {\"n\": " + std::to_string(i) + "}";
  input += "\n]}\n";
  const fs::path data = runner.folder / ("input-" + std::to_string(lines) + ".json");
  std::ofstream(data, std::ios::binary) << input;
  const std::string command = "dash '" + (runner.folder / "statusline.sh").string() + "' <'" + data.string() + "' >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("the runner failed");
  }
  state.SetItemsProcessed(state.iterations() * lines);
}

}  // namespace

BENCHMARK(runStatusline)
    ->Arg(0)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(40'000)
    ->Arg(80'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
