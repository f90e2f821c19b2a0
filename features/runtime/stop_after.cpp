#include "runtime/stop_after.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

// Now plus `after`, or none when that lies past what the clock can count. A span of no time or
// less ends now: in the clock's ticks a large negative count would overflow as well.
std::optional<Clock::time_point> deadlineIn(std::chrono::seconds after) {
  const Clock::time_point now = Clock::now();
  if (after <= std::chrono::seconds::zero()) return now;
  if (after >= std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now)) return std::nullopt;
  return now + after;
}

}  // namespace

StopAfter::StopAfter(std::chrono::seconds after)
    : timer_([this, deadline = deadlineIn(after)](std::stop_token ended) {
        std::mutex lock;
        std::condition_variable_any wake;
        std::unique_lock waiting(lock);
        // Ends early only when the object goes.
        if (deadline) {
          wake.wait_until(waiting, ended, *deadline, [] { return false; });
        } else {
          wake.wait(waiting, ended, [] { return false; });
        }
        if (!ended.stop_requested()) source_.request_stop();
      }) {}

}  // namespace qv
