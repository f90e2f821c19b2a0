#pragma once
// One measured call per child process, as a user's program makes it the first time: the child
// prepares its inputs, gives the heap's free memory back to the system (so the call gets fresh
// pages, as in a program that has just started), then times the call alone in CPU time and
// records the most memory it took beyond what was resident before it (its peak resident size
// less the resident size at its start). Each benchmark iteration is one child; the time
// reported is the child's CPU time for the call (manual time).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace qv::bench {

struct FreshRun {
  double cpuSeconds = 0;
  double peakBytes = 0;
};

// The CPU time this process has used.
inline double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A field of /proc/self/status in bytes ("VmRSS:", "VmHWM:"), read without the heap, so that
// reading it grows nothing it measures.
inline double statusBytes(const char* field) {
  char buffer[4096];
  const int fd = ::open("/proc/self/status", O_RDONLY);
  const ssize_t length = fd < 0 ? -1 : ::read(fd, buffer, sizeof buffer - 1);
  if (fd >= 0) ::close(fd);
  if (length <= 0) return 0;
  buffer[length] = 0;
  const char* at = std::strstr(buffer, field);
  return at ? static_cast<double>(std::strtoull(at + std::strlen(field) + 1, nullptr, 10)) * 1024 : 0;
}

// Starts the peak resident size over from the resident size now.
inline void resetPeak() {
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
}

// `prepare` runs in the child and returns the call to measure.
template <typename Prepare>
FreshRun runFresh(Prepare&& prepare) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) std::abort();
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    close(pipeEnds[0]);
    auto call = prepare();
    malloc_trim(0);
    resetPeak();
    const double resident = statusBytes("VmRSS:");
    const double start = cpuSeconds();
    call();
    FreshRun run{cpuSeconds() - start, 0};
    run.peakBytes = std::max(0.0, statusBytes("VmHWM:") - resident);
    const bool sent = write(pipeEnds[1], &run, sizeof run) == static_cast<ssize_t>(sizeof run);
    _exit(sent ? 0 : 1);
  }
  close(pipeEnds[1]);
  FreshRun run;
  const bool received = read(pipeEnds[0], &run, sizeof run) == static_cast<ssize_t>(sizeof run);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return run;
}

// Every iteration in a child of its own; the benchmark must be registered with UseManualTime.
// Adds the counter "peak_MB", the largest peak of the iterations.
template <typename Prepare>
void measureFresh(benchmark::State& state, Prepare&& prepare) {
  double peak = 0;
  for (auto _ : state) {
    const FreshRun run = runFresh(prepare);
    state.SetIterationTime(run.cpuSeconds);
    peak = std::max(peak, run.peakBytes);
  }
  state.counters["peak_MB"] = peak / 1e6;
}

}  // namespace qv::bench
