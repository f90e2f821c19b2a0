#pragma once
// A background task that a model holds: a coroutine started at once and not awaited by its
// starter (a device-flow connection attempt, the session's listener), which the model can cancel,
// ask about and await. Copies of a handle name the same task; handles compare by identity.

#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace qv {

class TaskHandle {
 public:
  using Body = std::function<QCoro::Task<void>(std::stop_token)>;

  // Starts `body` with the stop token of the new task. The task keeps `body` (and what it
  // captures) alive until the coroutine ends, whether or not a handle is kept.
  static TaskHandle start(Body body);

  // Requests the stop; the coroutine ends at its next wait or check of the token.
  void cancel() const;
  bool isRunning() const;

  // Resumes the awaiting coroutine when the task's coroutine has ended (at once when it has).
  QCoro::Task<void> ended() const;

  friend bool operator==(const TaskHandle& a, const TaskHandle& b) { return a.state_ == b.state_; }

 private:
  struct State;
  explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  static QCoro::Task<void> drive(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace qv
