#pragma once
// The main of benchmarks whose models or views need a Qt application: coroutines of the models
// wait in its event loop, and widgets need the GUI application.

#include <benchmark/benchmark.h>

namespace qv::bench {

template <class Application>
int runBenchmarksInQt(int argc, char** argv) {
  Application application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace qv::bench
