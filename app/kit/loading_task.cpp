#include "kit/loading_task.hpp"

#include <QEvent>

#include "runtime/task_handle.hpp"

namespace qv {

QCoro::Task<void> awaitInNewTask(LoadingAction operation) {
  // The new task ignores its stop token: nothing cancels a load.
  TaskHandle task = TaskHandle::start([operation = std::move(operation)](std::stop_token) { return operation(); });
  co_await task.ended();
}

LoadingTaskBase::LoadingTaskBase(QWidget& widget) : QObject(&widget), widget_(widget) {
  widget.installEventFilter(this);
}

void LoadingTaskBase::request(LoadingAction action) {
  action_ = std::move(action);
  pending_ = true;
  if (widget_.isVisible()) start();
}

void LoadingTaskBase::start() {
  pending_ = false;
  wait_.reset();
  wait_.emplace(awaitInNewTask(action_));
}

bool LoadingTaskBase::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &widget_) {
    if (event->type() == QEvent::Show && pending_) start();
    if (event->type() == QEvent::Hide) wait_.reset();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace qv
