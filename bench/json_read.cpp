// Reading throughput of the located reader beside RapidJSON (DOM) and nlohmann's ordered_json
// on the same inputs: a 4 KB settings-like file and a generated document of about 5 MB with
// deep nesting, long strings, many numbers and one object of 100,000 members. Bytes per second
// are reported for each, so the columns compare directly.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include <random>
#include <string>

#include "json/json_locations.hpp"

namespace {

std::string settingsText() {
  std::string text = R"json({
  "$schema": "https://json.schemastore.org/claude-code-settings.json",
  "model": "opus",
  "includeCoAuthoredBy": false,
  "cleanupPeriodDays": 30,
  "env": {"BASH_DEFAULT_TIMEOUT_MS": "120000", "MAX_THINKING_TOKENS": "8000"},
  "permissions": {
    "defaultMode": "acceptEdits",
    "allow": [)json";
  for (int i = 0; i < 60; ++i) {
    text += (i ? ", " : "") + std::string("\"Bash(npm run script-") + std::to_string(i) + ":*)\"";
  }
  text += R"json(],
    "deny": ["Read(./.env)", "Read(./.env.*)", "Read(./secrets/**)", "Bash(curl:*)"],
    "additionalDirectories": ["../shared", "../docs"]
  },
  "hooks": {
    "PostToolUse": [
      {"matcher": "Edit|Write", "hooks": [{"type": "command", "command": "sh .claude/hooks/format.sh", "timeout": 30}]}
    ]
  },
  "statusLine": {"type": "command", "command": "sh \"${CLAUDE_PROJECT_DIR:-.}/.claude/quorvalent/statusline.sh\""},
  "enabledPlugins": {"formatter@tools": true, "reviewer@tools": false},
  "weights": [1.5, 2.25, -0.125, 1e-3, 6.02e23]
})json";
  return text;
}

std::string largeText() {
  std::mt19937 random(42);
  std::string text = "{\"members\": {";
  for (int i = 0; i < 100000; ++i) {
    text += (i ? ",\"key" : "\"key") + std::to_string(i) + "\":" + std::to_string(random() % 100000);
  }
  text += "}, \"deep\": ";
  for (int i = 0; i < 30; ++i) text += "{\"level\": [";
  text += "\"bottom\"";
  for (int i = 0; i < 30; ++i) text += "]}";
  text += ", \"strings\": [";
  const std::string chunk = "a long string with \\\"escapes\\\" and \\u00e9 and caf\xC3\xA9 text ";
  for (int i = 0; i < 4000; ++i) {
    text += i ? ",\"" : "\"";
    for (int k = 0; k < 8; ++k) text += chunk;
    text += "\"";
  }
  text += "], \"numbers\": [";
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  for (int i = 0; i < 150000; ++i) {
    text += (i ? "," : "") + std::to_string(real(random));
  }
  text += "]}";
  return text;
}

const std::string& input(int which) {
  static const std::string small = settingsText();
  static const std::string large = largeText();
  return which == 0 ? small : large;
}

void BM_LocatedReader(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto root = qv::JSONLocations::parse(text);
    if (!root) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_JSONValueParse(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto value = qv::JSONValue::parse(text);
    if (!value) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RapidJSON(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if (document.HasParseError()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannOrdered(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto document = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

// Argument 0 is the 4 KB settings file, 1 the 5 MB document.
BENCHMARK(BM_LocatedReader)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JSONValueParse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RapidJSON)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NlohmannOrdered)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
