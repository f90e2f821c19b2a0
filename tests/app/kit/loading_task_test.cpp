#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include "backend/settings_records.hpp"
#include "backend/uuid.hpp"
#include "kit/loading_task.hpp"
#include "runtime/tasks.hpp"

using namespace qv;

namespace {

// A page model whose loads wait on held calls, recording what each load asked and got.
struct LoadsModel {
  HeldTasks tasks;
  std::vector<int> asked;
  std::vector<int> loaded;

  LoadingAction load(int value) {
    auto self = shared();
    return [self, value]() -> QCoro::Task<void> {
      self->asked.push_back(value);
      const int result = co_await self->tasks.run([value] { return value * 10; });
      self->loaded.push_back(result);
    };
  }
  std::shared_ptr<LoadsModel> shared() { return self_.lock(); }
  static std::shared_ptr<LoadsModel> make() {
    auto model = std::make_shared<LoadsModel>();
    model->self_ = model;
    return model;
  }

 private:
  std::weak_ptr<LoadsModel> self_;
};

}  // namespace

TEST(LoadingTask, StartsOnFirstShowAndAgainOnlyForAnUnequalKey) {
  auto model = LoadsModel::make();
  const UUID organization = UUID::random();
  QWidget page;
  loadingTask(page, LayerTarget::organization(organization), model->load(1));
  EXPECT_TRUE(model->asked.empty());  // not shown yet

  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  EXPECT_EQ(model->asked, std::vector<int>{1});
  // Drawn again with the same target made anew: nothing starts.
  loadingTask(page, LayerTarget::organization(organization), model->load(2));
  EXPECT_EQ(model->asked, std::vector<int>{1});
  // The same id under another scope is another key.
  loadingTask(page, LayerTarget::project(organization), model->load(3));
  EXPECT_EQ(model->asked, (std::vector<int>{1, 3}));

  // Hidden and shown again: the first show was the one that loads.
  page.hide();
  page.show();
  EXPECT_EQ(model->asked, (std::vector<int>{1, 3}));
  // A key changed while hidden loads at the next show.
  page.hide();
  loadingTask(page, LayerTarget::user(organization), model->load(4));
  EXPECT_EQ(model->asked, (std::vector<int>{1, 3}));
  page.show();
  EXPECT_EQ(model->asked, (std::vector<int>{1, 3, 4}));
  model->tasks.releaseAll();
  EXPECT_EQ(model->loaded, (std::vector<int>{10, 30, 40}));
}

TEST(LoadingTask, KeysABAStartThreeLoadsAndNoneIsCutShort) {
  auto model = LoadsModel::make();
  QWidget page;
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  const UUID a = UUID::random();
  const UUID b = UUID::random();
  loadingTask(page, a, model->load(1));
  loadingTask(page, b, model->load(2));  // A's load still held
  EXPECT_EQ(model->asked, (std::vector<int>{1, 2}));
  EXPECT_EQ(model->tasks.held(), 2u);
  loadingTask(page, a, model->load(3));
  EXPECT_EQ(model->asked, (std::vector<int>{1, 2, 3}));

  // Every load ends, the replaced ones included, in whatever order their calls come back.
  ASSERT_TRUE(model->tasks.release(1));
  ASSERT_TRUE(model->tasks.release(0));
  ASSERT_TRUE(model->tasks.release(2));
  EXPECT_EQ(model->loaded, (std::vector<int>{20, 10, 30}));
}

TEST(LoadingTask, ALoadHeldWhileItsWidgetIsDeletedReachesTheModel) {
  auto model = LoadsModel::make();
  {
    auto page = std::make_unique<QWidget>();
    loadingTask(*page, std::optional<std::vector<UUID>>{{UUID::random()}}, model->load(7));
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    loadingTask(*page, std::optional<std::vector<UUID>>{}, model->load(8));
    EXPECT_EQ(model->tasks.held(), 2u);
  }
  // The page is gone; its loads run on when their calls come back.
  model->tasks.releaseAll();
  EXPECT_EQ(model->loaded, (std::vector<int>{70, 80}));
}

TEST(AwaitInNewTask, ReturnsWhenTheOperationHasEndedAndDroppingTheWaitStopsNothing) {
  auto model = LoadsModel::make();
  bool returned = false;
  auto caller = [&]() -> QCoro::Task<void> {
    co_await awaitInNewTask(model->load(5));
    returned = true;
  };
  {
    QCoro::Task<void> waiting = caller();
    EXPECT_FALSE(returned);
    model->tasks.releaseAll();
    EXPECT_TRUE(returned);
  }
  std::optional<QCoro::Task<void>> dropped = awaitInNewTask(model->load(6));
  dropped.reset();
  model->tasks.releaseAll();
  EXPECT_EQ(model->loaded, (std::vector<int>{50, 60}));
}
