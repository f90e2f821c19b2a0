#include "runtime/stop_after.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

using namespace qv;
using namespace std::chrono_literals;

namespace {

using Steady = std::chrono::steady_clock;

// When the stop of `stopping` was requested, as the stop's own callback sees it; none when it was
// not within `within`.
std::optional<Steady::time_point> stoppedAt(const StopAfter& stopping, std::chrono::seconds within) {
  auto noted = std::make_shared<std::promise<Steady::time_point>>();
  auto when = noted->get_future();
  std::stop_callback note(stopping.token(), [noted] { noted->set_value(Steady::now()); });
  if (when.wait_for(within) != std::future_status::ready) return std::nullopt;
  return when.get();
}

// The threads of this process, as the kernel counts them.
int threadCount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

}  // namespace

TEST(StopAfter, AnEmptyOrNegativeSpanStopsAtOnce) {
  for (const std::chrono::seconds span : {0s, -1s, -3600s, std::chrono::seconds(std::int64_t{-1} << 40),
                                          std::chrono::seconds::min()}) {
    SCOPED_TRACE(span.count());
    const StopAfter stopping(span);
    EXPECT_TRUE(stoppedAt(stopping, 60s));
    EXPECT_TRUE(stopping.passed());
  }
}

TEST(StopAfter, StopsOnceItsTimeHasPassedAndNotBefore) {
  const auto begun = Steady::now();
  const StopAfter stopping(2s);
  const auto stopped = stoppedAt(stopping, 60s);
  ASSERT_TRUE(stopped);
  EXPECT_GE(*stopped - begun, 2s);
  EXPECT_TRUE(stopping.passed());
}

TEST(StopAfter, ASpanPastTheClocksRangeNeverStops) {
  // The clock counts nanoseconds: these lie past its range, or sum past it with the time now.
  for (const std::chrono::seconds span :
       {std::chrono::seconds::max(), std::chrono::seconds(std::numeric_limits<std::int64_t>::max() / 1'000'000'000),
        std::chrono::seconds(std::int64_t{1} << 40), std::chrono::seconds(std::chrono::hours(24 * 365 * 300))}) {
    SCOPED_TRACE(span.count());
    const StopAfter stopping(span);
    EXPECT_FALSE(stoppedAt(stopping, 1s));
    EXPECT_FALSE(stopping.passed());
  }
}

TEST(StopAfter, ItsThreadEndsWithItWithoutStopping) {
  const int before = threadCount();
  std::vector<std::stop_token> tokens;
  {
    std::vector<std::unique_ptr<StopAfter>> waiting;
    for (const std::chrono::seconds span : {3600s, std::chrono::seconds::max()}) {
      for (int each = 0; each < 10; ++each) {
        waiting.push_back(std::make_unique<StopAfter>(span));
        tokens.push_back(waiting.back()->token());
      }
    }
    EXPECT_GE(threadCount(), before + 20);
  }
  // The threads are joined as the objects go; the kernel may count one a moment longer.
  for (int tries = 0; threadCount() != before && tries < 1000; ++tries) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(threadCount(), before);
  for (const auto& token : tokens) EXPECT_FALSE(token.stop_requested());
}
