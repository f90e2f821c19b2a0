#pragma once
// A stop requested once a span of time has passed, for a blocking call that takes a stop token
// and must not outlive a deadline (a request whose answer trickles in would otherwise run for
// as long as the other side keeps sending). The timer's thread ends with the object.

#include <chrono>
#include <stop_token>
#include <thread>

namespace qv {

class StopAfter {
 public:
  // `after` may be any count of seconds, however large; no time or less stops at once.
  explicit StopAfter(std::chrono::seconds after);
  StopAfter(const StopAfter&) = delete;
  StopAfter& operator=(const StopAfter&) = delete;

  std::stop_token token() const { return source_.get_token(); }
  // Whether the time had passed, and the stop was requested.
  bool passed() const { return source_.stop_requested(); }

 private:
  std::stop_source source_;
  std::jthread timer_;  // last: it ends, and stops using `source_`, before `source_` goes
};

}  // namespace qv
