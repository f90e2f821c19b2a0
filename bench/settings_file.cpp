// Planned changes, updates and drift of a settings file whose list holds 1,000 to 100,000
// items: the time per item should stay flat as the list grows. The last write put items
// 0..n-1 there, the new object wants items n/2..3n/2-1, and the file holds the written items
// the other way round plus one of its own, so every item is searched for out of order.

#include <benchmark/benchmark.h>

#include <string>

#include "settings/settings_file.hpp"

namespace {

struct Lists {
  qv::JSONObject next, written;
  std::string text;
};

Lists listsOf(int count) {
  auto rule = [](int i) { return qv::JSONValue("Bash(npm run task-" + std::to_string(i) + ":*)"); };
  qv::JSONValue::Array written, wanted, file;
  for (int i = 0; i < count; ++i) written.push_back(rule(i));
  for (int i = count / 2; i < count + count / 2; ++i) wanted.push_back(rule(i));
  for (int i = count; i-- > 0;) file.push_back(rule(i));
  file.push_back("own");
  const auto wrap = [](qv::JSONValue::Array list) {
    return qv::JSONObject{{"permissions", qv::JSONObject{{"allow", std::move(list)}}}};
  };
  return {wrap(wanted), wrap(written), wrap(file).formatDefault() + "\n"};
}

void finish(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void plan(benchmark::State& state) {
  const Lists lists = listsOf(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qv::SettingsFile::plan(lists.next, lists.written, lists.text));
  finish(state);
}

void update(benchmark::State& state) {
  const Lists lists = listsOf(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qv::SettingsFile::update(lists.next, lists.written, lists.text));
  state.counters["bytes"] = static_cast<double>(lists.text.size());
  finish(state);
}

void drift(benchmark::State& state) {
  const Lists lists = listsOf(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qv::SettingsFile::drift(lists.text, lists.next));
  finish(state);
}

BENCHMARK(plan)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(update)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(drift)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
