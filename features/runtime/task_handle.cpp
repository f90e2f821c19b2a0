#include "runtime/task_handle.hpp"

#include <utility>

namespace qv {

struct TaskHandle::State {
  Body body;
  std::stop_source stop;
  bool running = true;
  std::vector<std::coroutine_handle<>> awaiting;  // coroutines awaiting the end
};

TaskHandle TaskHandle::start(Body body) {
  auto state = std::make_shared<State>();
  state->body = std::move(body);
  // The driver's task is dropped at once: its frame frees itself when the body has ended.
  drive(state);
  return TaskHandle(std::move(state));
}

QCoro::Task<void> TaskHandle::drive(std::shared_ptr<State> state) {
  // The frame holds `state`, and with it the body and its captures, until the body has ended.
  struct EndsTask {
    State& state;
    ~EndsTask() {
      state.running = false;
      state.body = nullptr;
      for (auto waiting : std::exchange(state.awaiting, {})) waiting.resume();
    }
  } ends{*state};
  co_await state->body(state->stop.get_token());
}

void TaskHandle::cancel() const { state_->stop.request_stop(); }

bool TaskHandle::isRunning() const { return state_->running; }

QCoro::Task<void> TaskHandle::ended() const {
  struct End {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return !state->running; }
    void await_suspend(std::coroutine_handle<> waiting) { state->awaiting.push_back(waiting); }
    void await_resume() const noexcept {}
  };
  // A named awaiter: g++ 12 may destroy a temporary awaited in place twice.
  End end{state_};
  co_await end;
}

}  // namespace qv
