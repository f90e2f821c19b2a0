// One keystroke in the layer editor: the new text is read, validated, located and its findings
// worded on the user-interface thread, and the page then asks whether there are changes, which
// compares the content with the stored layer in the house layout. Settings texts of 16 KB to
// 1 MB, loaded from the backend and then typed into, full of findings: unknown keys, values of
// the wrong kind and secret-looking values in every member. The time per byte should stay flat.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "qt_benchmark_main.hpp"
#include "backend/in_memory_backend.hpp"
#include "editor/layer_editor_model.hpp"
#include "runtime/tasks.hpp"

namespace {

// A repository settings text of roughly `bytes` bytes in which every member has findings.
std::string settingsText(std::size_t bytes) {
  std::string text = R"json({"model": 5, "permissions": {"defaultMode": "sideways", "allow": [)json";
  std::size_t rule = 0;
  while (text.size() < bytes / 2) {
    text += (rule ? ", " : "") + std::string("\"Bash(npm run task-") + std::to_string(rule) + ":*)\"";
    ++rule;
  }
  text += "]}";
  std::size_t item = 0;
  while (text.size() < bytes) {
    text += ",\n  \"unknown" + std::to_string(item) + "\": {\"apiToken\": \"abcdefgh" + std::to_string(item) +
            "\", \"list\": [1, \"x\", {\"a\": true}]}";
    ++item;
  }
  return text + "\n}";
}

void typeIntoLayer(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::string stored = settingsText(bytes);
  // Two texts that differ in one value, so that every step is a real change.
  const std::string typed[2] = {stored, std::string(stored).replace(stored.find("sideways"), 8, "sidewayz")};

  auto backend = qv::InMemoryBackend::create();
  const auto target = qv::LayerTarget::repository(qv::UUID::random());
  backend->putLayer({target, qv::SettingsKind::settings, *qv::JSONObject::parse(stored), 1, std::nullopt});
  qv::InlineTasks tasks;
  auto editor = std::make_shared<qv::LayerEditorModel>(target, qv::SettingsKind::settings, backend, tasks,
                                                       qv::SettingsCatalog::shared());
  QCoro::waitFor(editor->load());
  if (!editor->isLoaded() || editor->marks().empty()) {
    std::fprintf(stderr, "the layer did not load with findings\n");
    std::abort();
  }
  std::size_t step = 0;
  for (auto _ : state) {
    editor->setText(typed[++step % 2]);
    benchmark::DoNotOptimize(editor->hasChanges());
  }
  state.counters["marks"] = static_cast<double>(editor->marks().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(typeIntoLayer)->RangeMultiplier(4)->Range(16 << 10, 1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return qv::bench::runBenchmarksInQt<QCoreApplication>(argc, argv);
}
