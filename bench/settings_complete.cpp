// Completion in a settings text of about 200 KB, as the editor asks on every change: the
// answer should come well under one frame (16 ms). The text holds a long permission list and
// a long environment object; the cursor stands where a top-level key goes at the start (the
// whole object is read for the keys after the cursor), in an unfinished key at the end (the
// whole text is read before it), and at a value inside the permissions group.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "settings/settings_completion.hpp"

namespace {

constexpr std::string_view kCursor = "<cursor>";

// About `bytes` bytes of settings text with the cursor mark at `where` (0: first key, 1: last
// key, 2: a value in the permissions group).
std::string markedText(std::size_t bytes, int where) {
  std::string text = "{\n  ";
  if (where == 0) text += kCursor;
  text += "\n  \"model\": \"opus\",\n  \"permissions\": {\n    \"allow\": [";
  for (std::size_t rule = 0; text.size() < bytes / 2; ++rule) {
    text += (rule ? ",\n      " : "\n      ") + std::string("\"Bash(npm run task-") + std::to_string(rule) + ":*)\"";
  }
  text += "\n    ],\n    \"defaultMode\": \"";
  if (where == 2) text += kCursor;
  text += "\"\n  },\n  \"env\": {";
  for (std::size_t variable = 0; text.size() < bytes; ++variable) {
    text += (variable ? ",\n    " : "\n    ") + std::string("\"VARIABLE_") + std::to_string(variable) +
            "\": \"value with \\\"quotes\\\" and \\u00e9 " + std::to_string(variable) + "\"";
  }
  text += "\n  },\n  \"sa";
  if (where == 1) text += kCursor;
  text += "\n}\n";
  return text;
}

void completeInLargeText(benchmark::State& state) {
  std::string text = markedText(200 << 10, static_cast<int>(state.range(0)));
  const std::size_t cursor = text.find(kCursor);
  text.erase(cursor, kCursor.size());
  const qv::SettingsCompletion completion{qv::SettingsCatalog::shared(), qv::LayerFile::project};
  if (!completion.complete(text, static_cast<std::int64_t>(cursor))) std::abort();  // loads the catalog too
  for (auto _ : state) {
    benchmark::DoNotOptimize(completion.complete(text, static_cast<std::int64_t>(cursor)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(completeInLargeText)->ArgName("place")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
