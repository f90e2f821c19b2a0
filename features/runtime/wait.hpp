#pragma once
// Pauses of the models (the periodic check, device-flow polling) go through an injected `Wait`,
// never a bare timer, so tests decide when a pause ends. Every wait ends at once with
// `Cancelled` when its stop token asks for it.

#include <QObject>
#include <QCoro/QCoroTask>

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <stop_token>
#include <vector>

#include "runtime/cancelled.hpp"

namespace qv {

class Wait {
 public:
  virtual ~Wait() = default;
  // Pauses for `seconds` (nothing for 0 or less); gives `Cancelled` when `stop` is requested
  // before or during the pause.
  virtual QCoro::Task<std::expected<void, Cancelled>> wait(std::int64_t seconds, std::stop_token stop) = 0;
  // The same for a pause shorter than a second (a debounce after typing). A wait that counts
  // whole seconds only pauses for the seconds begun: the test waits record and hold 1 for 300.
  virtual QCoro::Task<std::expected<void, Cancelled>> waitMilliseconds(std::int64_t milliseconds, std::stop_token stop);
};

// Counts on the boot clock (CLOCK_BOOTTIME through a timerfd), which keeps running while the
// computer sleeps: a pause of an hour ends an hour after it began, slept through or not. The
// awaiting coroutine goes on on the thread that made this object (the user-interface thread),
// also when the stop is requested from another thread.
//
// A pause still held when the wait goes ends as cancelled, before the wait is gone: nothing else
// could resume it, and its coroutine, with what that holds (a model held by its own task), would
// never end.
class LiveWait final : public Wait {
 public:
  LiveWait() = default;
  ~LiveWait() override;
  LiveWait(const LiveWait&) = delete;
  LiveWait& operator=(const LiveWait&) = delete;

  QCoro::Task<std::expected<void, Cancelled>> wait(std::int64_t seconds, std::stop_token stop) override;
  QCoro::Task<std::expected<void, Cancelled>> waitMilliseconds(std::int64_t milliseconds, std::stop_token stop) override;

  struct Ending;

 private:
  QObject resumer_;  // every resumption is queued to it, never run inside a notifier's signal
  std::vector<std::weak_ptr<Ending>> held_;  // the pauses begun, ended or not
  bool closing_ = false;
};

// For tests: records the seconds asked and ends at once.
class RecordedWait final : public Wait {
 public:
  QCoro::Task<std::expected<void, Cancelled>> wait(std::int64_t seconds, std::stop_token stop) override;
  const std::vector<std::int64_t>& asked() const { return asked_; }

 private:
  std::vector<std::int64_t> asked_;
};

// For tests: every pause lasts until the test releases it by position (its place in the order
// the waits began), or until its stop is requested, which ends it before `request_stop`
// returns. Run it, and request stops, on one thread; it outlives its pauses.
class HeldWait final : public Wait {
 public:
  QCoro::Task<std::expected<void, Cancelled>> wait(std::int64_t seconds, std::stop_token stop) override;
  const std::vector<std::int64_t>& asked() const { return asked_; }
  // Pauses begun and not ended yet.
  std::size_t held() const;
  // Ends the pause at `position` normally; false when no pause is held there.
  bool release(std::size_t position);

 private:
  struct Pause;
  void end(std::size_t position, bool cancelled);
  std::vector<std::int64_t> asked_;
  std::vector<Pause*> pauses_;  // by position; null once ended
};

}  // namespace qv
