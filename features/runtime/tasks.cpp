#include "runtime/tasks.hpp"

#include <QMetaObject>

namespace qv {

LiveTasks::LiveTasks(int threads) { pool_.setMaxThreadCount(threads); }

LiveTasks::~LiveTasks() { pool_.waitForDone(); }

bool LiveTasks::start(std::function<void()> work, std::function<void()> resume) {
  pool_.start([work = std::move(work), resume = std::move(resume), resumer = &resumer_]() mutable {
    work();
    // Queued to the making thread; dropped with `resumer_` if this executor is gone by then.
    QMetaObject::invokeMethod(resumer, std::move(resume), Qt::QueuedConnection);
  });
  return true;
}

bool InlineTasks::start(std::function<void()> work, std::function<void()>) {
  work();
  return false;
}

bool HeldTasks::start(std::function<void()> work, std::function<void()> resume) {
  calls_.push_back(Held{std::move(work), std::move(resume)});
  return true;
}

std::size_t HeldTasks::held() const {
  std::size_t count = 0;
  for (const auto& call : calls_) count += call.has_value();
  return count;
}

bool HeldTasks::release(std::size_t position) {
  if (position >= calls_.size() || !calls_[position]) return false;
  // Taken out first: the resumed coroutine may start further calls.
  Held call = std::move(*calls_[position]);
  calls_[position].reset();
  call.work();
  call.resume();
  return true;
}

void HeldTasks::releaseAll() {
  for (std::size_t position = 0; position < calls_.size(); ++position) release(position);
}

}  // namespace qv
