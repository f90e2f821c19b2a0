/*
 * Tests ReadGroup: start launches a read that receives a stop_token and returns a std::expected,
 * await returns a read's result by its handle, and finish or the destructor cancels the reads
 * still running. The blocking helper logs its start, counts down a latch and waits until its token
 * is stopped, then logs the cancellation. Log::without drops the "start" lines, whose order across
 * threads varies.
 */
#include "platform/read_group.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <latch>
#include <mutex>
#include <string>
#include <vector>

using namespace qv;

namespace {

using Result = std::expected<int, std::string>;

// A log shared by the reads; a blocking read waits for its cancellation and logs it.
struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> without(const std::string& prefix) {
    std::lock_guard lock(mutex);
    std::vector<std::string> kept;
    for (const auto& line : lines) {
      if (!line.starts_with(prefix)) kept.push_back(line);
    }
    return kept;
  }
};

auto blocking(Log& log, std::latch& started, int number) {
  return [&log, &started, number](std::stop_token stop) -> Result {
    log.add("start " + std::to_string(number));
    started.count_down();
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is never true, so this wait returns only through the stop_token, that is, only
    // when the read is cancelled.
    wake.wait(lock, stop, [] { return false; });
    log.add("cancelled " + std::to_string(number));
    return std::unexpected("late " + std::to_string(number));
  };
}

TEST(ReadGroup, AFailureComesBackOnlyOnceTheLaterReadsAreCancelledLastFirst) {
  Log log;
  // The latch lets the test wait until all three blocking reads have begun, so the cancellations
  // reach reads that are running.
  std::latch started(3);
  const auto review = [&]() -> Result {
    ReadGroup<std::string> group;
    const auto one = group.start([&log](std::stop_token) -> Result {
      log.add("end 1");
      return 1;
    });
    const auto two = group.start([](std::stop_token) -> Result { return std::unexpected("two"); });
    for (int number = 3; number <= 5; ++number) group.start(blocking(log, started, number));
    started.wait();
    if (auto value = group.await(one); !value) return value;
    if (auto value = group.await(two); !value) {
      // "reported" comes after "cancelled 5", "cancelled 4" and "cancelled 3". So finish cancels
      // the reads still running, newest first, and returns only once they have ended.
      group.finish();
      log.add("reported");
      return value;
    }
    return 0;
  };
  EXPECT_EQ(review(), Result(std::unexpected("two")));
  EXPECT_EQ(log.without("start"),
            (std::vector<std::string>{"end 1", "cancelled 5", "cancelled 4", "cancelled 3", "reported"}));
}

TEST(ReadGroup, TheDestructorCancelsWhatStillRunsAndAwaitGivesEachResult) {
  Log log;
  std::latch started(2);
  {
    ReadGroup<std::string> group;
    const auto text = group.start([](std::stop_token) -> std::expected<std::string, std::string> { return "a"; });
    group.start(blocking(log, started, 1));
    group.start(blocking(log, started, 2));
    started.wait();
    EXPECT_EQ(group.await(text).value(), "a");
  }
  // Leaving the scope cancels read 2 before read 1, newest first, even though only the first read
  // was awaited.
  EXPECT_EQ(log.without("start"), (std::vector<std::string>{"cancelled 2", "cancelled 1"}));
}

}  // namespace
