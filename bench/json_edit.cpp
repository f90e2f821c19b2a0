// The format-preserving editor on settings-like texts from 16 KB to 1 MB: changing one
// scalar deep inside (the members around it are copied), adding a member to the largest
// object (that object is rebuilt around its old member texts) and writing a list back in a
// new order. Each reports its cost against the text's size, so the fitted complexity shows
// whether the work grows with the text or with the square of the member count.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "json/json_locations.hpp"

namespace {

// A settings file whose "mcpServers" object holds `servers` members and whose allow list
// holds as many rules; about 190 bytes per server.
std::string settingsText(int servers) {
  std::string text = "{\n  \"model\": \"opus\",\n  \"cleanupPeriodDays\": 30,\n  \"permissions\": {\n    \"allow\": [\n";
  for (int i = 0; i < servers; ++i) {
    text += (i ? ",\n" : "") + std::string("      \"Bash(npm run script-") + std::to_string(i) + ":*)\"";
  }
  text += "\n    ],\n    \"defaultMode\": \"acceptEdits\"\n  },\n  \"mcpServers\": {\n";
  for (int i = 0; i < servers; ++i) {
    const std::string n = std::to_string(i);
    text += (i ? ",\n" : "") + std::string("    \"server-") + n + "\": {\n      \"command\": \"npx\",\n      \"args\": [\"-y\", \"@tools/server-" +
            n + "\"],\n      \"env\": {\"TOKEN_" + n + "\": \"${TOKEN}\"}\n    }";
  }
  text += "\n  },\n  \"statusLine\": {\"type\": \"command\", \"command\": \"sh statusline.sh\"}\n}\n";
  return text;
}

struct Document {
  std::string text;
  qv::JSONLocations locations;
  qv::JSONValue value;
};

Document document(int servers) {
  std::string text = settingsText(servers);
  auto locations = qv::JSONLocations::fromText(text);
  if (!locations) std::abort();
  qv::JSONValue value = locations->root.value();
  return {std::move(text), std::move(*locations), std::move(value)};
}

qv::JSONObject& member(qv::JSONValue& value, std::string_view key) { return *value.ifObject()->getValue(key)->ifObject(); }

void run(benchmark::State& state, const Document& doc, const qv::JSONValue& changed) {
  for (auto _ : state) {
    std::string out = doc.locations.rewriteText(doc.text, changed);
    benchmark::DoNotOptimize(out);
  }
  state.SetComplexityN(static_cast<int64_t>(doc.text.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
  state.counters["bytes"] = static_cast<double>(doc.text.size());
}

void BM_ChangeOneValue(benchmark::State& state) {
  const Document doc = document(static_cast<int>(state.range(0)));
  qv::JSONValue changed = doc.value;
  auto& servers = member(changed, "mcpServers");
  servers.members[servers.members.size() / 2].value.ifObject()->setValue("uvx", "command");
  run(state, doc, changed);
}

void BM_AddMemberToLargeObject(benchmark::State& state) {
  const Document doc = document(static_cast<int>(state.range(0)));
  qv::JSONValue changed = doc.value;
  member(changed, "mcpServers").members.push_back({"added", qv::JSONObject{{"command", "npx"}}});
  run(state, doc, changed);
}

void BM_ReverseList(benchmark::State& state) {
  const Document doc = document(static_cast<int>(state.range(0)));
  qv::JSONValue changed = doc.value;
  auto& allow = *member(changed, "permissions").getValue("allow")->ifArray();
  std::reverse(allow.begin(), allow.end());
  run(state, doc, changed);
}

// The pairing alone as a plain search finds it: each new item looks through the free old
// items in old order for the first equal one. For comparison with the editor's whole rewrite.
void BM_ReverseListPlainSearch(benchmark::State& state) {
  Document doc = document(static_cast<int>(state.range(0)));
  const auto& old = *member(doc.value, "permissions").getValue("allow")->ifArray();
  qv::JSONValue::Array items = old;
  std::reverse(items.begin(), items.end());
  for (auto _ : state) {
    std::vector<bool> taken(old.size());
    std::size_t paired = 0;
    for (const auto& item : items) {
      for (std::size_t k = 0; k < old.size(); ++k) {
        if (!taken[k] && old[k] == item) {
          taken[k] = true;
          ++paired;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(paired);
  }
  state.SetComplexityN(static_cast<int64_t>(doc.text.size()));
}

void BM_Unchanged(benchmark::State& state) {
  const Document doc = document(static_cast<int>(state.range(0)));
  run(state, doc, doc.value);
}

}  // namespace

// 92 servers make about 16 KB, 5,888 about 1 MB.
BENCHMARK(BM_ChangeOneValue)->RangeMultiplier(4)->Range(92, 5888)->Complexity()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddMemberToLargeObject)->RangeMultiplier(4)->Range(92, 5888)->Complexity()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Unchanged)->RangeMultiplier(4)->Range(92, 5888)->Complexity()->Unit(benchmark::kMicrosecond);
// Reversing finds each item's old text through a hash of its value: linear up to 10,000 items.
BENCHMARK(BM_ReverseList)->Arg(92)->Arg(368)->Arg(1472)->Arg(5888)->Arg(10000)->Complexity()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReverseListPlainSearch)->Arg(1472)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
