// Planned changes, updates and drift of a settings file whose list holds 10,000 to 1,000,000
// items: the time per item should stay flat as the list grows. The last write put items
// 0..n-1 there, the new object wants items n/2..3n/2-1, and the file holds the written items
// the other way round plus one of its own, so every item is searched for out of order. Each
// call is made once in a child process, as a program that has just read the file makes it
// (fresh_process.hpp): the time is that process's CPU time for the call, result freed
// included, and "peak_MB" the most memory the call took beyond what was resident before.

#include <benchmark/benchmark.h>

#include <string>

#include "fresh_process.hpp"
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

void finish(benchmark::State& state, int count) {
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["file_MB"] = static_cast<double>(listsOf(count).text.size()) / 1e6;
}

void plan(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  qv::bench::measureFresh(state, [&] {
    return [lists = listsOf(count)] { benchmark::DoNotOptimize(qv::SettingsFile::plan(lists.next, lists.written, lists.text)); };
  });
  finish(state, count);
}

void update(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  qv::bench::measureFresh(state, [&] {
    return [lists = listsOf(count)] { benchmark::DoNotOptimize(qv::SettingsFile::update(lists.next, lists.written, lists.text)); };
  });
  finish(state, count);
}

void drift(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  qv::bench::measureFresh(state, [&] {
    return [lists = listsOf(count)] { benchmark::DoNotOptimize(qv::SettingsFile::drift(lists.text, lists.next)); };
  });
  finish(state, count);
}

BENCHMARK(plan)->RangeMultiplier(10)->Range(10000, 1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(update)->RangeMultiplier(10)->Range(10000, 1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(drift)->RangeMultiplier(10)->Range(10000, 1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
