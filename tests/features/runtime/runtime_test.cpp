#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/observable_model.hpp"
#include "runtime/task_handle.hpp"
#include "runtime/tasks.hpp"
#include "runtime/wait.hpp"

using namespace qv;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

QThread* uiThread() { return QCoreApplication::instance()->thread(); }

// A model of the tests' own: a value loaded through a blocking call, and a list edited in place.
class CounterModel final : public ObservableModel, public std::enable_shared_from_this<CounterModel> {
 public:
  explicit CounterModel(Tasks& tasks) : tasks_(tasks) {}

  int value() const { return value_; }
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::string>& order() const { return order_; }

  void setValue(int value) { set(value_, value); }
  void addName(std::string name) { change(names_, [&](auto& names) { names.push_back(std::move(name)); }); }

  // Loads `loaded` through the executor and stores it; records its label when it resumes.
  QCoro::Task<void> load(int loaded, std::string label) {
    auto self = shared_from_this();
    const int result = co_await tasks_.run([loaded] { return loaded; });
    self->order_.push_back(label);
    self->setValue(result);
  }

 private:
  Tasks& tasks_;
  int value_ = 0;
  std::vector<std::string> names_;
  std::vector<std::string> order_;
};

}  // namespace

TEST(LiveTasks, RunsTheCallOffTheUiThreadAndResumesOnItWhileTheEventLoopRuns) {
  LiveTasks tasks;
  bool timerFired = false;
  bool timerFiredBeforeResume = false;
  QThread* callThread = nullptr;
  QThread* resumeThread = nullptr;
  QTimer::singleShot(50, [&] { timerFired = true; });

  auto operation = [&]() -> QCoro::Task<int> {
    const int value = co_await tasks.run([&] {
      callThread = QThread::currentThread();
      std::this_thread::sleep_for(200ms);
      return 42;
    });
    resumeThread = QThread::currentThread();
    timerFiredBeforeResume = timerFired;
    co_return value;
  };
  EXPECT_EQ(QCoro::waitFor(operation()), 42);
  EXPECT_NE(callThread, uiThread());
  EXPECT_EQ(resumeThread, uiThread());
  EXPECT_TRUE(timerFiredBeforeResume);
}

TEST(LiveTasks, PassesVoidCallsAndRethrowsOnTheUiThread) {
  LiveTasks tasks;
  bool ran = false;
  auto operation = [&]() -> QCoro::Task<std::string> {
    co_await tasks.run([&] { ran = true; });
    try {
      co_await tasks.run([]() -> int { throw std::runtime_error("disk gone"); });
    } catch (const std::runtime_error& error) {
      co_return std::string(error.what());
    }
    co_return std::string("no exception");
  };
  EXPECT_EQ(QCoro::waitFor(operation()), "disk gone");
  EXPECT_TRUE(ran);
}

TEST(InlineTasks, EffectsAreThereWhenTheOperationReturnsWithoutAnEventLoop) {
  InlineTasks tasks;
  auto model = std::make_shared<CounterModel>(tasks);
  QSignalSpy changed(model.get(), &ObservableModel::changed);
  auto operation = model->load(7, "only");
  EXPECT_TRUE(operation.isReady());
  EXPECT_EQ(model->value(), 7);
  EXPECT_EQ(changed.count(), 1);
}

TEST(HeldTasks, NothingResumesUntilReleasedAndReleaseOrderDecides) {
  HeldTasks tasks;
  auto model = std::make_shared<CounterModel>(tasks);
  auto first = model->load(1, "first");
  auto second = model->load(2, "second");
  EXPECT_EQ(tasks.started(), 2u);
  EXPECT_EQ(tasks.held(), 2u);
  EXPECT_TRUE(model->order().empty());
  EXPECT_EQ(model->value(), 0);

  EXPECT_TRUE(tasks.release(1));
  EXPECT_EQ(model->order(), (std::vector<std::string>{"second"}));
  EXPECT_EQ(model->value(), 2);
  EXPECT_FALSE(tasks.release(1));  // released already
  EXPECT_FALSE(tasks.release(5));  // never started

  tasks.releaseAll();
  EXPECT_EQ(model->order(), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(model->value(), 1);
  EXPECT_EQ(tasks.held(), 0u);
  EXPECT_TRUE(first.isReady());
  EXPECT_TRUE(second.isReady());
}

TEST(ObservableModel, EmitsOnlyForADifferentValueAndAlwaysForAnInPlaceChange) {
  InlineTasks tasks;
  CounterModel model(tasks);
  QSignalSpy changed(&model, &ObservableModel::changed);
  model.setValue(0);
  EXPECT_EQ(changed.count(), 0);
  model.setValue(3);
  EXPECT_EQ(changed.count(), 1);
  model.setValue(3);
  EXPECT_EQ(changed.count(), 1);
  model.addName("a");
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(model.names(), (std::vector<std::string>{"a"}));
}

TEST(LiveWait, AStopRequestEndsALongWaitAtOnceWithCancelled) {
  LiveWait wait;
  std::stop_source stop;
  QTimer::singleShot(100, [&] { stop.request_stop(); });
  const auto began = Clock::now();
  const auto result = QCoro::waitFor(wait.wait(30, stop.get_token()));
  EXPECT_FALSE(result.has_value());
  EXPECT_LT(Clock::now() - began, 10s);
}

TEST(LiveWait, AStopFromAnotherThreadAlsoEndsTheWaitOnTheUiThread) {
  LiveWait wait;
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  QThread* resumedOn = nullptr;
  auto waiting = [&]() -> QCoro::Task<bool> {
    const auto result = co_await wait.wait(30, stop.get_token());
    resumedOn = QThread::currentThread();
    co_return result.has_value();
  };
  EXPECT_FALSE(QCoro::waitFor(waiting()));
  EXPECT_EQ(resumedOn, uiThread());
}

TEST(LiveWait, ResumesAfterNoLessThanTheSecondsAsked) {
  LiveWait wait;
  const auto began = Clock::now();
  const auto result = QCoro::waitFor(wait.wait(1, std::stop_token{}));
  EXPECT_TRUE(result.has_value());
  EXPECT_GE(Clock::now() - began, 1s);
}

TEST(LiveWait, AShortPauseResumesAfterNoLessThanTheMillisecondsAsked) {
  LiveWait wait;
  const auto began = Clock::now();
  const auto result = QCoro::waitFor(wait.waitMilliseconds(300, std::stop_token{}));
  EXPECT_TRUE(result.has_value());
  EXPECT_GE(Clock::now() - began, 300ms);
}

TEST(LiveWait, AnAlreadyRequestedStopOrNoSecondsEndAtOnce) {
  LiveWait wait;
  std::stop_source stop;
  stop.request_stop();
  auto cancelled = wait.wait(30, stop.get_token());
  ASSERT_TRUE(cancelled.isReady());
  EXPECT_FALSE(QCoro::waitFor(cancelled).has_value());
  auto none = wait.wait(0, std::stop_token{});
  ASSERT_TRUE(none.isReady());
  EXPECT_TRUE(QCoro::waitFor(none).has_value());
}

TEST(TestWaits, RecordedWaitRecordsAndHonoursAStop) {
  RecordedWait wait;
  auto ended = wait.wait(5, std::stop_token{});
  ASSERT_TRUE(ended.isReady());
  EXPECT_TRUE(QCoro::waitFor(ended).has_value());
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(QCoro::waitFor(wait.wait(10, stop.get_token())).has_value());
  // A pause shorter than a second counts the seconds begun.
  EXPECT_TRUE(QCoro::waitFor(wait.waitMilliseconds(300, std::stop_token{})).has_value());
  EXPECT_TRUE(QCoro::waitFor(wait.waitMilliseconds(2000, std::stop_token{})).has_value());
  EXPECT_EQ(wait.asked(), (std::vector<std::int64_t>{5, 10, 1, 2}));
}

TEST(TestWaits, HeldWaitEndsWhenReleasedOrAtOnceWhenStopped) {
  HeldWait wait;
  std::stop_source stop;
  std::vector<std::string> ends;
  auto waiting = [&](std::int64_t seconds, std::stop_token token, std::string label) -> QCoro::Task<void> {
    const auto result = co_await wait.wait(seconds, token);
    ends.push_back(label + (result ? " done" : " cancelled"));
  };
  auto first = waiting(3, std::stop_token{}, "first");
  auto second = waiting(4, stop.get_token(), "second");
  EXPECT_EQ(wait.held(), 2u);
  EXPECT_TRUE(ends.empty());

  stop.request_stop();
  EXPECT_EQ(ends, (std::vector<std::string>{"second cancelled"}));
  EXPECT_FALSE(wait.release(1));
  EXPECT_TRUE(wait.release(0));
  EXPECT_EQ(ends, (std::vector<std::string>{"second cancelled", "first done"}));
  EXPECT_EQ(wait.asked(), (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(wait.held(), 0u);
}

TEST(TaskHandle, CancelEndsACoroutineInALiveWaitWithCancelled) {
  LiveWait wait;
  std::string outcome;
  auto handle = TaskHandle::start([&](std::stop_token stop) -> QCoro::Task<void> {
    const auto result = co_await wait.wait(30, stop);
    outcome = result ? "waited" : "cancelled";
  });
  EXPECT_TRUE(handle.isRunning());
  QTimer::singleShot(50, [handle] { handle.cancel(); });
  const auto began = Clock::now();
  QCoro::waitFor(handle.ended());
  EXPECT_LT(Clock::now() - began, 10s);
  EXPECT_EQ(outcome, "cancelled");
  EXPECT_FALSE(handle.isRunning());
}

TEST(TaskHandle, KeepsItsBodyAliveComparesByIdentityAndEndsAwaitersWhenDone) {
  HeldWait wait;
  std::vector<std::string> events;
  TaskHandle handle = [&] {
    auto owned = std::make_shared<std::string>("captured");
    return TaskHandle::start([owned, &wait, &events](std::stop_token stop) -> QCoro::Task<void> {
      co_await wait.wait(1, stop);
      events.push_back(*owned);  // the capture outlived the lambda the caller made
    });
  }();
  const TaskHandle copy = handle;
  const TaskHandle other = TaskHandle::start([](std::stop_token) -> QCoro::Task<void> { co_return; });
  EXPECT_TRUE(copy == handle);
  EXPECT_FALSE(other == handle);
  EXPECT_FALSE(other.isRunning());

  auto seeEnd = [&]() -> QCoro::Task<void> {
    co_await copy.ended();
    events.push_back("end seen");
  };
  auto awaiting = seeEnd();
  EXPECT_FALSE(awaiting.isReady());
  wait.release(0);
  EXPECT_EQ(events, (std::vector<std::string>{"captured", "end seen"}));
  EXPECT_FALSE(handle.isRunning());
  EXPECT_TRUE(handle.ended().isReady());
}
