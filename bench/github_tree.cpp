// Decoding GitHub's recursive tree answers of 10,000, 50,000 and 100,000 entries (GitHub cuts a
// listing at 100,000) into a GitHubTree, beside nlohmann's parse of the same text; and the
// Base64 decoding of blobs of 1 MB and 10 MB as GitHub sends them, a line break every 60
// characters. Bytes per second are reported, and the growth is fitted against the size.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>

#include "github/github_client.hpp"
#include "text/base64.hpp"

namespace {

std::string sha(std::mt19937& random) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(40, '0');
  for (char& c : out) c = hex[random() % 16];
  return out;
}

// One folder entry in ten, the rest files under nested folders, a few links and submodules.
std::string treeAnswer(int entries) {
  std::mt19937 random(7);
  std::string text = R"({"sha":")" + sha(random) + R"(","url":"https://api.github.com/repos/acme/shop/git/trees/x","tree":[)";
  for (int i = 0; i < entries; ++i) {
    const std::string path = "src/module" + std::to_string(i / 100) + "/part" + std::to_string(i % 37) + "/file" +
                             std::to_string(i) + ".ts";
    if (i) text += ',';
    if (i % 10 == 0) {
      text += R"({"path":")" + path.substr(0, path.rfind('/')) + R"(","mode":"040000","type":"tree","sha":")" +
              sha(random) + R"(","url":"https://api.github.com/repos/acme/shop/git/trees/)" + std::to_string(i) + "\"}";
    } else {
      const char* mode = i % 97 == 0 ? "120000" : "100644";
      const char* type = i % 501 == 0 ? "commit" : "blob";
      text += R"({"path":")" + path + R"(","mode":")" + mode + R"(","type":")" + type + R"(","sha":")" + sha(random) +
              R"(","size":)" + std::to_string(random() % 200000) +
              R"(,"url":"https://api.github.com/repos/acme/shop/git/blobs/)" + std::to_string(i) + "\"}";
    }
  }
  return text + R"(],"truncated":false})";
}

std::string blobContent(std::size_t bytes) {
  std::mt19937 random(11);
  std::string raw(bytes, '\0');
  for (char& c : raw) c = static_cast<char>(random());
  const std::string encoded = qv::text::base64Encoded(raw);
  std::string wrapped;
  wrapped.reserve(encoded.size() + encoded.size() / 60 + 1);
  for (std::size_t at = 0; at < encoded.size(); at += 60) wrapped += encoded.substr(at, 60) + '\n';
  return wrapped;
}

void DecodeTree(benchmark::State& state) {
  const std::string text = treeAnswer(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto tree = qv::GitHubClient::decodeTree(text);
    if (!tree) state.SkipWithError("the tree did not decode");
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(DecodeTree)->Arg(10'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void NlohmannParseTree(benchmark::State& state) {
  const std::string text = treeAnswer(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(NlohmannParseTree)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void DecodeBase64Blob(benchmark::State& state) {
  const std::string text = blobContent(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qv::text::base64Decoded(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(DecodeBase64Blob)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
