// The review views as a page draws them: a diff of a 5,000-line settings file built and laid out
// 704 px wide, with one changed line, a line changed every 50 lines and every line changed;
// and a plan list of 1 to 1,000 planned changes. The diff view draws only the changed lines and
// three lines around each, so its cost should follow the number of lines shown, not the file.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <string>
#include <vector>

#include "qt_benchmark_main.hpp"
#include "review/diff_view.hpp"
#include "review/review_views.hpp"

namespace {

constexpr int width = 704;

// A settings text of `lines` lines; with `every` above 0, every `every`-th line differs.
std::string settingsLines(int lines, int every, bool changed) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const bool differs = changed && every > 0 && i % every == every / 2;
    text +=
        "  \"setting" + std::to_string(i) + "\": \"" + (differs ? "changed" : "value") + std::to_string(i) + "\",\n";
  }
  return text;
}

// Arguments: the lines between two changes (0: one change in the middle, 1: every line).
void diffView(benchmark::State& state) {
  constexpr int lines = 5000;
  const int every = static_cast<int>(state.range(0));
  const std::string before = settingsLines(lines, every == 0 ? lines : every, false);
  const std::string after = settingsLines(lines, every == 0 ? lines : every, true);
  const qv::TextDiff diff(before, after);
  std::size_t shown = 0;
  for (auto _ : state) {
    qv::DiffView view(diff);
    view.resize(width, view.heightForWidth(width));
    view.layout()->activate();
    for (qv::DiffLine* line : view.lines()) line->layout()->activate();
    shown = view.lines().size();
    benchmark::DoNotOptimize(shown);
  }
  state.counters["lines shown"] = static_cast<double>(shown);
}
BENCHMARK(diffView)->Arg(0)->Arg(50)->Arg(1)->Unit(benchmark::kMillisecond);

void planList(benchmark::State& state) {
  std::vector<qv::PlannedChange> plan;
  for (int i = 0; i < state.range(0); ++i) {
    plan.push_back({{"env", "VARIABLE_" + std::to_string(i)},
                    i % 3 == 0 ? qv::PlannedChange::Kind::add : qv::PlannedChange::Kind::change,
                    qv::JSONValue("old"),
                    qv::JSONValue("new value " + std::to_string(i)),
                    i % 7 == 0});
  }
  for (auto _ : state) {
    qv::PlanList list;
    list.setPlan(plan);
    list.resize(width, list.heightForWidth(width));
    list.layout()->activate();
    benchmark::DoNotOptimize(list.rows().size());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(planList)->RangeMultiplier(10)->Range(1, 1000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return qv::bench::runBenchmarksInQt<QApplication>(argc, argv);
}
