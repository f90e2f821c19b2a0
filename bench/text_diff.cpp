// The line diff beside `git diff --no-index` on the same pairs of files: 10,000 and 100,000
// lines of code-like text with 1% of the lines changed, and the same sizes with every line
// changed. Both sides read the two files from disk; ours also cuts the diff into hunks with
// three lines of context, as git's output does. `peak_bytes` is the most memory our diff held
// at once, for comparison with the files' size (`file_bytes`).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <string>

#include "text/text_diff.hpp"

extern char** environ;

// Live and peak heap bytes of the process, for the memory figure.
namespace {
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  const std::size_t now = liveBytes += malloc_usable_size(p);
  std::size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  liveBytes -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

namespace fs = std::filesystem;

struct FilePair {
  fs::path before, after;
  std::size_t bytes = 0;
};

std::string codeLine(std::mt19937& random, int i) {
  static const char* words[] = {"value", "settings", "merge", "layer", "return", "const", "auto", "file",
                                "write", "plan", "drift", "item", "list", "object", "text", "range"};
  if (i % 10 == 9) return "  }";
  if (i % 25 == 0) return "";
  std::string line = "    ";
  const int count = 3 + static_cast<int>(random() % 6);
  for (int w = 0; w < count; ++w) line += std::string(words[random() % 16]) + (w + 1 < count ? " " : ";");
  return line + " // " + std::to_string(i);
}

// Files in a temporary folder, made once per size and change rate.
const FilePair& files(int lines, int changedPercent) {
  static std::map<std::pair<int, int>, FilePair> made;
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "qv-diff-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  auto [it, isNew] = made.try_emplace({lines, changedPercent});
  if (!isNew) return it->second;
  std::mt19937 random(static_cast<unsigned>(lines + changedPercent));
  std::string before, after;
  for (int i = 0; i < lines; ++i) {
    const std::string line = codeLine(random, i);
    before += line + "\n";
    const bool changed = changedPercent == 100 ? line != "  }" && !line.empty()
                                               : static_cast<int>(random() % 100) < changedPercent;
    after += (changed ? "    changed " + std::to_string(random()) + " // " + std::to_string(i) : line) + "\n";
  }
  FilePair& pair = it->second;
  const std::string name = std::to_string(lines) + "-" + std::to_string(changedPercent);
  pair.before = folder / (name + "-before.txt");
  pair.after = folder / (name + "-after.txt");
  std::ofstream(pair.before, std::ios::binary) << before;
  std::ofstream(pair.after, std::ios::binary) << after;
  pair.bytes = before.size() + after.size();
  return pair;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(fs::file_size(path), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

std::size_t diffAndCut(const FilePair& pair) {
  const std::string before = readFile(pair.before);
  const std::string after = readFile(pair.after);
  const qv::TextDiff diff(before, after);
  return diff.hunks(3).size();
}

void BM_TextDiff(benchmark::State& state) {
  const FilePair& pair = files(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(diffAndCut(pair));
  const std::size_t base = liveBytes.load();
  peakBytes = base;
  benchmark::DoNotOptimize(diffAndCut(pair));
  state.counters["peak_bytes"] = static_cast<double>(peakBytes.load() - base);
  state.counters["file_bytes"] = static_cast<double>(pair.bytes);
}

void BM_GitDiff(benchmark::State& state) {
  const FilePair& pair = files(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string before = pair.before.string(), after = pair.after.string();
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"git", "diff", "--no-index", "--no-color", "--", before.c_str(), after.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "git", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("git could not be started");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    // git exits with 1 when the files differ.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) state.SkipWithError("git diff failed");
  }
  state.counters["file_bytes"] = static_cast<double>(pair.bytes);
}

}  // namespace

// Arguments: lines, percent of lines changed.
BENCHMARK(BM_TextDiff)
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({10000, 100})
    ->Args({100000, 100})
    ->Args({1000000, 100})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitDiff)->Args({10000, 1})->Args({100000, 1})->Args({10000, 100})->Args({100000, 100})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
