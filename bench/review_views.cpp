// The review views as a page draws them, in a scrolling window 704 wide and 900 high: a diff of
// a 5,000-line settings file with one changed line, a line changed every 50 lines and every line
// changed (8, 800 and 10,000 lines shown), made, laid out and painted; the same diffs scrolled to
// the end and back; and plan lists of 1 to 10,000 planned changes made, laid out and painted.
// Only the rows in view are made and painted, so drawing should cost about the same whatever
// the number of lines or changes; what grows is measuring each row's height.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <string>
#include <vector>

#include "qt_benchmark_main.hpp"
#include "review/diff_view.hpp"
#include "review/review_views.hpp"
#include "scrolled_view.hpp"

namespace {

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
qv::TextDiff settingsDiff(const benchmark::State& state) {
  constexpr int lines = 5000;
  const int every = static_cast<int>(state.range(0));
  return qv::TextDiff(settingsLines(lines, every == 0 ? lines : every, false),
                      settingsLines(lines, every == 0 ? lines : every, true));
}

void diffDrawn(benchmark::State& state) {
  const qv::TextDiff diff = settingsDiff(state);
  qv::bench::ScrolledView window;
  for (auto _ : state) {
    auto* view = new qv::DiffView(diff);
    window.show(view);
    benchmark::DoNotOptimize(view->height());
  }
  std::size_t shown = 0;
  for (const auto& hunk : diff.hunks(3)) shown += hunk.lines.size();
  state.counters["lines shown"] = static_cast<double>(shown);
}
BENCHMARK(diffDrawn)->Arg(0)->Arg(50)->Arg(1)->Unit(benchmark::kMillisecond);

void diffScrolled(benchmark::State& state) {
  qv::bench::ScrolledView window;
  window.show(new qv::DiffView(settingsDiff(state)));
  for (auto _ : state) {
    window.scrollToEnd();
    window.scrollToStart();
  }
}
BENCHMARK(diffScrolled)->Arg(0)->Arg(50)->Arg(1)->Unit(benchmark::kMillisecond);

void planDrawn(benchmark::State& state) {
  std::vector<qv::PlannedChange> plan;
  for (int i = 0; i < state.range(0); ++i) {
    plan.push_back({{"env", "VARIABLE_" + std::to_string(i)},
                    i % 3 == 0 ? qv::PlannedChange::Kind::add : qv::PlannedChange::Kind::change,
                    qv::JSONValue("old"),
                    qv::JSONValue("new value " + std::to_string(i)),
                    i % 7 == 0});
  }
  qv::bench::ScrolledView window;
  for (auto _ : state) {
    auto* list = new qv::PlanList;
    list->setPlan(plan);
    window.show(list);
    benchmark::DoNotOptimize(list->rows().size());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(planDrawn)->RangeMultiplier(10)->Range(1, 10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return qv::bench::runBenchmarksInQt<QApplication>(argc, argv);
}
