#include "kit/running_actions.hpp"

#include "runtime/task_handle.hpp"

namespace qv {

bool RunningActions::start(int key, LoadingAction operation) {
  if (isRunning(key)) return false;
  running_.insert(key);
  Q_EMIT changed();
  // The task knows this object only weakly: it may be gone when the operation ends.
  TaskHandle::start([operation = std::move(operation), self = QPointer(this), key](std::stop_token) -> QCoro::Task<void> {
    co_await operation();
    if (self) self->ended(key);
  });
  return true;
}

void RunningActions::ended(int key) {
  if (const auto found = running_.find(key); found != running_.end()) running_.erase(found);
  Q_EMIT changed();
}

}  // namespace qv
