/*
 * Tests RunningActions, which keys running operations by an integer. A key that is still running
 * refuses a second start, while other keys run alongside it. The count of changed signals goes
 * from 2 after two starts to 3 after one operation ends. An operation still finishes after the
 * RunningActions that started it is destroyed. HeldTasks holds each awaited call until the test
 * releases it by index, so the test decides when each operation ends.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <vector>

#include "kit/running_actions.hpp"
#include "runtime/tasks.hpp"

using namespace qv;

namespace {

// An operation that waits on a held call and records that it ended.
LoadingAction heldOperation(HeldTasks& tasks, std::shared_ptr<std::vector<int>> ended, int value) {
  // The shared vector, not the RunningActions, keeps the record, so the second test can read it
  // after the actions object is gone.
  return [&tasks, ended, value]() -> QCoro::Task<void> {
    const int result = co_await tasks.run([value] { return value; });
    ended->push_back(result);
  };
}

}  // namespace

TEST(RunningActions, AKeyRunsOnceUntilItsOperationEndsAndOtherKeysRunBeside) {
  HeldTasks tasks;
  auto ended = std::make_shared<std::vector<int>>();
  RunningActions actions;
  QSignalSpy changes(&actions, &RunningActions::changed);

  EXPECT_TRUE(actions.start(1, heldOperation(tasks, ended, 10)));
  EXPECT_TRUE(actions.isRunning(1));
  // A second click on the same button starts nothing.
  EXPECT_FALSE(actions.start(1, heldOperation(tasks, ended, 11)));
  EXPECT_TRUE(actions.start(2, heldOperation(tasks, ended, 20)));
  EXPECT_EQ(tasks.started(), 2u);
  EXPECT_EQ(changes.count(), 2);

  // Releasing index 0 resumes the operation with value 10; the refused start with value 11 never
  // reached HeldTasks.
  ASSERT_TRUE(tasks.release(0));
  EXPECT_EQ(*ended, std::vector<int>{10});
  EXPECT_FALSE(actions.isRunning(1));
  EXPECT_TRUE(actions.isAnyRunning());
  EXPECT_EQ(changes.count(), 3);
  ASSERT_TRUE(tasks.release(1));
  EXPECT_FALSE(actions.isAnyRunning());
}

TEST(RunningActions, AnOperationOutlivesTheViewThatStartedIt) {
  HeldTasks tasks;
  auto ended = std::make_shared<std::vector<int>>();
  {
    RunningActions actions;
    actions.start(1, heldOperation(tasks, ended, 7));
  }
  ASSERT_TRUE(tasks.release(0));
  EXPECT_EQ(*ended, std::vector<int>{7});
}
