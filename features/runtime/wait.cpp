#include "runtime/wait.hpp"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "posix/file_descriptor.hpp"

namespace qv {
namespace {

using WaitResult = std::expected<void, Cancelled>;
using StopCallback = std::stop_callback<std::function<void()>>;

}  // namespace

// How a live pause ended. Shared by the timer, the stop callback and the coroutine; read and
// written only on the resuming thread, where every ending is queued.
struct LiveWait::Ending {
  std::coroutine_handle<> handle;
  bool ended = false;
  bool cancelled = false;
};

namespace {

using Ending = LiveWait::Ending;

void finish(Ending& ending, bool cancelled) {
  if (ending.ended) return;
  ending.ended = true;
  ending.cancelled = cancelled;
  ending.handle.resume();
}

// Suspends until the boot-clock timer `fd` fires or `stop` is requested, whichever comes
// first; gives whether it was the stop. Without a timer (`fd` < 0) a Qt timer stands in.
class BootClockPause {
 public:
  BootClockPause(int fd, std::int64_t milliseconds, QObject* resumer, std::stop_token stop)
      : fd_(fd), milliseconds_(milliseconds), resumer_(resumer), stop_(std::move(stop)) {}

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> waiting) {
    ending_->handle = waiting;
    auto ending = ending_;
    QObject* resumer = resumer_;
    if (fd_ >= 0) {
      notifier_ = std::make_shared<QSocketNotifier>(fd_, QSocketNotifier::Read);
      QSocketNotifier* notifier = notifier_.get();
      QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, resumer, ending] {
        notifier->setEnabled(false);
        QMetaObject::invokeMethod(resumer, [ending] { finish(*ending, false); }, Qt::QueuedConnection);
      });
    } else {
      const auto milliseconds = std::min<std::int64_t>(milliseconds_, std::numeric_limits<int>::max());
      QTimer::singleShot(static_cast<int>(milliseconds), resumer, [ending] { finish(*ending, false); });
    }
    // May run on any thread, or at once when the stop was requested a moment ago.
    on_stop_ = std::make_shared<StopCallback>(stop_, [resumer, ending] {
      QMetaObject::invokeMethod(resumer, [ending] { finish(*ending, true); }, Qt::QueuedConnection);
    });
  }

  bool await_resume() const noexcept { return ending_->cancelled; }
  const std::shared_ptr<Ending>& ending() const { return ending_; }

 private:
  int fd_;
  std::int64_t milliseconds_;
  QObject* resumer_;
  std::stop_token stop_;
  std::shared_ptr<Ending> ending_ = std::make_shared<Ending>();
  // Shared only because the coroutine machinery may copy an awaiter before it suspends.
  std::shared_ptr<QSocketNotifier> notifier_;
  std::shared_ptr<StopCallback> on_stop_;  // unhooked first
};

}  // namespace

QCoro::Task<WaitResult> Wait::waitMilliseconds(std::int64_t milliseconds, std::stop_token stop) {
  // The seconds begun; a named task, since g++ 12 may destroy an awaited temporary twice.
  auto pause = wait(milliseconds <= 0 ? 0 : milliseconds / 1000 + (milliseconds % 1000 != 0), std::move(stop));
  co_return co_await pause;
}

QCoro::Task<WaitResult> LiveWait::wait(std::int64_t seconds, std::stop_token stop) {
  constexpr std::int64_t longest = std::numeric_limits<std::int64_t>::max() / 1000;
  auto pause = waitMilliseconds(std::min(seconds, longest) * 1000, std::move(stop));
  co_return co_await pause;
}

LiveWait::~LiveWait() {
  closing_ = true;
  for (const auto& held : std::exchange(held_, {})) {
    if (const auto ending = held.lock(); ending && ending->handle) finish(*ending, true);
  }
}

QCoro::Task<WaitResult> LiveWait::waitMilliseconds(std::int64_t milliseconds, std::stop_token stop) {
  if (stop.stop_requested() || closing_) co_return std::unexpected(Cancelled{});
  if (milliseconds <= 0) co_return WaitResult{};
  FileDescriptor timer(::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC));
  if (timer.get() >= 0) {
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(milliseconds / 1000);
    when.it_value.tv_nsec = static_cast<long>(milliseconds % 1000) * 1'000'000;
    ::timerfd_settime(timer.get(), 0, &when, nullptr);
  }
  BootClockPause pause(timer.get(), milliseconds, &resumer_, stop);
  std::erase_if(held_, [](const std::weak_ptr<Ending>& each) { return each.expired(); });
  held_.push_back(pause.ending());
  if (co_await pause) co_return std::unexpected(Cancelled{});
  co_return WaitResult{};
}

QCoro::Task<WaitResult> RecordedWait::wait(std::int64_t seconds, std::stop_token stop) {
  asked_.push_back(seconds);
  if (stop.stop_requested()) co_return std::unexpected(Cancelled{});
  co_return WaitResult{};
}

struct HeldWait::Pause {
  std::coroutine_handle<> handle;
  bool cancelled = false;
};

namespace {

struct HeldPause {
  std::function<void(std::coroutine_handle<>)> hold;
  std::stop_token stop;
  std::function<void()> cancel;
  std::shared_ptr<StopCallback> on_stop;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    hold(waiting);
    on_stop = std::make_shared<StopCallback>(stop, cancel);
  }
  void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<WaitResult> HeldWait::wait(std::int64_t seconds, std::stop_token stop) {
  asked_.push_back(seconds);
  if (stop.stop_requested()) co_return std::unexpected(Cancelled{});
  Pause pause;
  const std::size_t position = pauses_.size();
  pauses_.push_back(&pause);
  HeldPause held{[&pause](std::coroutine_handle<> waiting) { pause.handle = waiting; }, stop,
                 [this, position] { end(position, true); }, nullptr};
  co_await held;
  if (pause.cancelled) co_return std::unexpected(Cancelled{});
  co_return WaitResult{};
}

std::size_t HeldWait::held() const {
  return static_cast<std::size_t>(std::count_if(pauses_.begin(), pauses_.end(), [](Pause* p) { return p != nullptr; }));
}

bool HeldWait::release(std::size_t position) {
  if (position >= pauses_.size() || pauses_[position] == nullptr) return false;
  end(position, false);
  return true;
}

void HeldWait::end(std::size_t position, bool cancelled) {
  Pause* pause = pauses_[position];
  if (pause == nullptr) return;
  pauses_[position] = nullptr;
  pause->cancelled = cancelled;
  pause->handle.resume();
}

}  // namespace qv
