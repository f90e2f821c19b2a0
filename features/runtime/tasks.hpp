#pragma once
// How a model on the user-interface thread waits for a blocking service call without freezing
// the window: `auto saving = tasks.run([&] { return backend.saveSettings(layer); });` then
// `co_await saving`. Which executor runs the call is injected, so models run on a thread pool in
// the application and inline (or held until released) in their tests.
//
// Name the task before awaiting it, never `co_await tasks.run([...] {...})`: g++ 12 destroys a
// lambda written inside a co_await expression twice, which frees what it captures (a string, a
// shared pointer, a stop token's state) while it is still in use.

#include <QObject>
#include <QThreadPool>
#include <QCoro/QCoroTask>

#include <coroutine>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv {

class Tasks {
 public:
  virtual ~Tasks() = default;

  // Runs the blocking `call` and gives its result to the awaiting coroutine, which goes on on
  // the thread it awaited from. An exception thrown by the call is rethrown there.
  template <typename Call>
  QCoro::Task<std::invoke_result_t<Call&>> run(Call call) {
    using Result = std::invoke_result_t<Call&>;
    Outcome<Result> outcome;
    // A named awaiter: g++ 12 may destroy a temporary awaited in place twice.
    Dispatch dispatch{*this, [&call, &outcome] { outcome.capture(call); }};
    co_await dispatch;
    co_return outcome.take();
  }

 protected:
  // Starts `work`. Returns true when `resume` will be called once, on the awaiting thread, after
  // `work` has ended; false when `work` has already run and `resume` will not be called.
  virtual bool start(std::function<void()> work, std::function<void()> resume) = 0;

 private:
  template <typename Result>
  struct Outcome {
    std::optional<Result> value;
    std::exception_ptr failure;
    template <typename Call>
    void capture(Call& call) {
      try {
        value.emplace(call());
      } catch (...) {
        failure = std::current_exception();
      }
    }
    Result take() {
      if (failure) std::rethrow_exception(failure);
      return std::move(*value);
    }
  };

  struct Dispatch {
    Tasks& tasks;
    std::function<void()> work;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> awaiting) {
      return tasks.start(std::move(work), [awaiting] { awaiting.resume(); });
    }
    void await_resume() const noexcept {}
  };
};

template <>
struct Tasks::Outcome<void> {
  std::exception_ptr failure;
  template <typename Call>
  void capture(Call& call) {
    try {
      call();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  void take() {
    if (failure) std::rethrow_exception(failure);
  }
};

// Runs each call on a thread pool of its own and resumes the awaiting coroutine on the thread
// that made this executor (make it on the user-interface thread). The pool is sized for calls
// that mostly wait on the network, processes or the disk, not for the number of cores.
class LiveTasks final : public Tasks {
 public:
  static constexpr int defaultThreads = 16;
  explicit LiveTasks(int threads = defaultThreads);
  // Waits for the calls under way; their coroutines are not resumed any more.
  ~LiveTasks() override;

 protected:
  bool start(std::function<void()> work, std::function<void()> resume) override;

 private:
  QObject resumer_;  // lives on the making thread; destroyed after the pool has drained
  QThreadPool pool_;
};

// Runs each call at once on the calling thread: the awaiting coroutine never suspends, so a
// model operation's effects are there when the operation's call returns.
class InlineTasks final : public Tasks {
 protected:
  bool start(std::function<void()> work, std::function<void()> resume) override;
};

// For tests that stage overlaps: keeps every call, unrun, until the test releases it by its
// position in the order the calls were started (positions stay when others are released).
class HeldTasks final : public Tasks {
 public:
  // Calls started so far, released or not.
  std::size_t started() const { return calls_.size(); }
  // Calls not released yet.
  std::size_t held() const;
  // Runs the call at `position` and resumes its coroutine before returning. False when there
  // is no held call at that position.
  bool release(std::size_t position);
  // Releases every held call, also those started by the coroutines it resumes, in start order.
  void releaseAll();

 protected:
  bool start(std::function<void()> work, std::function<void()> resume) override;

 private:
  struct Held {
    std::function<void()> work;
    std::function<void()> resume;
  };
  std::vector<std::optional<Held>> calls_;
};

}  // namespace qv
