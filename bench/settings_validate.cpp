// Validation of a settings layer against the shipped catalog and secret forms, for layers of
// about 64 KB up to about 1 MB: the time per byte should stay flat as the layer grows. The
// layer mixes known keys, unknown keys, nested objects, lists of rules and secret-shaped
// strings, so every check of the validator runs. Then single long values of several shapes,
// validated and left out of a device report: again the time per byte should stay flat.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/device_report.hpp"
#include "settings/settings_validator.hpp"

namespace {

// A layer of roughly `bytes` bytes.
qv::JSONObject layerOfSize(std::size_t bytes) {
  std::string text = R"json({"model": "opus", "permissions": {"defaultMode": "plan", "allow": [)json";
  std::size_t rule = 0;
  while (text.size() < bytes / 2) {
    text += (rule ? ", " : "") + std::string("\"Bash(npm run task-") + std::to_string(rule) + ":*)\"";
    ++rule;
  }
  text += R"json(]}, "env": {)json";
  std::size_t variable = 0;
  while (text.size() < bytes * 3 / 4) {
    text += (variable ? ", " : "") + std::string("\"VARIABLE_") + std::to_string(variable) + "\": \"value-" +
            std::to_string(variable) + "\"";
    ++variable;
  }
  text += R"json(}, "custom": {)json";
  std::size_t item = 0;
  while (text.size() < bytes) {
    text += (item ? ", " : "") + std::string("\"item") + std::to_string(item) +
            "\": {\"apiToken\": \"abcdefgh" + std::to_string(item) + "\", \"list\": [1, \"x\", {\"a\": true}]}";
    ++item;
  }
  text += "}}";
  auto layer = qv::JSONObject::parse(text);
  if (!layer) {
    std::fprintf(stderr, "unreadable layer: %s at %zu\n", layer.error().reason.c_str(), layer.error().offset);
    std::abort();
  }
  return std::move(*layer);
}

void validateLayer(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const qv::JSONObject layer = layerOfSize(bytes);
  const qv::SettingsValidator validator(qv::SettingsCatalog::shared());
  validator.validate(layer, qv::LayerFile::project);  // the catalog and the forms load once, outside the timing
  for (auto _ : state) {
    benchmark::DoNotOptimize(validator.validate(layer, qv::LayerFile::project));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(validateLayer)->RangeMultiplier(4)->Range(64 << 10, 1 << 20)->Unit(benchmark::kMillisecond);

// One long value of a shape that the secret forms look at closely, from 16 KB to 1 MB: dotted
// words, dashes, base64, addresses. Validated under a key that names a secret (so every test
// runs) and reported as a device's settings file.
enum Shape { dotted, dashes, base64, addresses };

std::string longValue(Shape shape, std::size_t bytes) {
  static constexpr const char* units[] = {"word.", "a-b-", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZn+/",
                                          "https://example.com/a?b=c&x=https://"};
  std::string value;
  while (value.size() < bytes) value += units[shape];
  value.resize(bytes);
  return value;
}

void setShapeLabel(benchmark::State& state) {
  static constexpr const char* names[] = {"dotted words", "dashes", "base64", "addresses"};
  state.SetLabel(names[state.range(0)]);
}

void validateLongValue(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(1));
  const qv::JSONObject layer{{"apiToken", longValue(static_cast<Shape>(state.range(0)), bytes)}};
  const qv::SettingsValidator validator(qv::SettingsCatalog::shared());
  validator.validate(layer, qv::LayerFile::organization);
  for (auto _ : state) {
    benchmark::DoNotOptimize(validator.validate(layer, qv::LayerFile::organization));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  setShapeLabel(state);
}
BENCHMARK(validateLongValue)
    ->ArgsProduct({{dotted, dashes, base64, addresses}, {16 << 10, 64 << 10, 256 << 10, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

void reportLongValue(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(1));
  const std::string text = qv::JSONObject{{"value", longValue(static_cast<Shape>(state.range(0)), bytes)}}.formatDefault();
  qv::DeviceReport::fromText(text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(qv::DeviceReport::fromText(text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  setShapeLabel(state);
}
BENCHMARK(reportLongValue)
    ->ArgsProduct({{dotted, dashes, base64, addresses}, {16 << 10, 64 << 10, 256 << 10, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
