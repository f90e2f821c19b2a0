#include "context/context_model.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QCoro/QCoroTask>

#include <memory>
#include <string>
#include <vector>

#include "context_fixture.hpp"
#include "wording/explanation.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

template <typename Executor>
struct Page {
  std::shared_ptr<ScriptedReader> reader = std::make_shared<ScriptedReader>();
  Executor tasks;
  std::shared_ptr<ContextModel> model;

  explicit Page(ContextModel::TokenFunction token = tokenAlways("t"))
      : model(std::make_shared<ContextModel>(repositoryNamed("shop"), reader, std::move(token), tasks)) {}
};

// A root instruction file and one in packages/web, so "packages/web" is a start folder.
RepositoryContext withWeb() {
  return contextOf({{"CLAUDE.md", "Root.\n"}, {"packages/web/CLAUDE.md", "Web.\n"}});
}

std::vector<std::string> pathsOf(const std::vector<ContextItem>& items) {
  std::vector<std::string> paths;
  for (const auto& item : items) paths.push_back(item.path);
  return paths;
}

}  // namespace

TEST(ContextModel, WithoutATokenOnlyTheNoticeChangesAndAFailedReadKeepsTheLastGoodOne) {
  Page<InlineTasks> noToken(tokenAlways(std::nullopt));
  std::vector<bool> working;
  QObject::connect(noToken.model.get(), &ObservableModel::changed,
                   [&] { working.push_back(noToken.model->isWorking()); });
  QCoro::waitFor(noToken.model->read());
  EXPECT_EQ(noToken.model->notice(), Notice::problem("No connected GitHub account can reach this repository."));
  EXPECT_EQ(working, std::vector<bool>{false});
  EXPECT_TRUE(noToken.reader->calls().empty());
  EXPECT_FALSE(noToken.model->context());
  EXPECT_FALSE(noToken.model->report());

  Page<InlineTasks> page;
  page.reader->script(withWeb());
  page.reader->script(std::unexpected(GitHubError::unauthorized()));
  QCoro::waitFor(page.model->read());
  page.model->chooseStart("packages/web");
  const auto context = page.model->context();
  const auto report = page.model->report();
  QCoro::waitFor(page.model->read());
  EXPECT_EQ(page.reader->calls(), (std::vector<std::string>{"acme/shop t", "acme/shop t"}));
  EXPECT_EQ(page.model->context(), context);
  EXPECT_EQ(page.model->report(), report);
  EXPECT_EQ(page.model->start(), "packages/web");
  EXPECT_EQ(page.model->notice(), Notice::problem(Explanation::explainGitHubError(GitHubError::unauthorized())));
  EXPECT_FALSE(page.model->isWorking());
}

TEST(ContextModel, OnlyAReadInTheReaderHoldsBackAnother) {
  // Tokens come through the held executor too, so a read can be caught waiting for its token.
  HeldTasks tasks;
  auto reader = std::make_shared<ScriptedReader>(std::vector<ContextResult>{withWeb(), withWeb()});
  auto model = std::make_shared<ContextModel>(
      repositoryNamed("shop"), reader,
      [&tasks](const ManagedRepository&) -> QCoro::Task<std::optional<std::string>> {
        co_return co_await tasks.run([] { return std::optional<std::string>("t"); });
      },
      tasks);

  auto first = model->read();
  auto second = model->read();  // the first waits for its token: not held back
  ASSERT_EQ(tasks.started(), 2U);
  EXPECT_FALSE(model->isWorking());

  ASSERT_TRUE(tasks.release(0));  // the first gets its token and waits in the reader
  EXPECT_TRUE(model->isWorking());
  ASSERT_EQ(tasks.started(), 3U);
  auto third = model->read();
  EXPECT_TRUE(third.isReady());
  EXPECT_EQ(tasks.started(), 3U);

  ASSERT_TRUE(tasks.release(1));  // the second gets its token and reaches the reader too
  EXPECT_EQ(tasks.started(), 4U);
  tasks.releaseAll();
  EXPECT_TRUE(first.isReady());
  EXPECT_TRUE(second.isReady());
  EXPECT_EQ(reader->calls().size(), 2U);
  EXPECT_FALSE(model->isWorking());
  EXPECT_EQ(model->context(), withWeb());
}

TEST(ContextModel, AStartFolderNoLongerOfferedGoesBackToTheRoot) {
  Page<InlineTasks> page;
  QSignalSpy changes(page.model.get(), &ObservableModel::changed);
  page.model->chooseStart("packages/web");  // nothing read yet
  EXPECT_EQ(page.model->start(), "");
  EXPECT_EQ(changes.count(), 0);

  page.reader->script(withWeb());
  page.reader->script(contextOf({{"CLAUDE.md", "Root.\n"}}, "c2"));
  QCoro::waitFor(page.model->read());
  ASSERT_TRUE(page.model->report());
  EXPECT_EQ(page.model->report()->start, "");
  changes.clear();
  page.model->chooseStart("");  // the folder already chosen
  EXPECT_EQ(changes.count(), 0);

  page.model->chooseStart("packages/web");
  EXPECT_EQ(page.model->start(), "packages/web");
  EXPECT_EQ(page.model->report(), withWeb().report("packages/web"));

  QCoro::waitFor(page.model->read());
  EXPECT_EQ(page.model->start(), "");
  EXPECT_EQ(page.model->context()->commit, "c2");
  EXPECT_EQ(page.model->report(), page.model->context()->report(""));
}

TEST(ContextModel, ItemsComeBiggestFirstKindsBySumThenRawTextAndSharesOfTheStartUpTotal) {
  Page<InlineTasks> page;
  // Nothing read: nothing to arrange, no share.
  EXPECT_TRUE(page.model->startupItems().empty());
  EXPECT_TRUE(page.model->laterItems().empty());
  EXPECT_TRUE(page.model->startupTokensByKind().empty());
  EXPECT_EQ(page.model->share(ContextItem{"CLAUDE.md", ContextKind::instructions, 10}), 0.0);

  // CLAUDE.md 90 tokens importing docs/b.md and docs/a.md, 30 tokens each.
  page.reader->script(contextOf({{"CLAUDE.md", padded("@docs/b.md\n@docs/a.md\n", 360)},
                                 {"docs/a.md", padded("A", 120)},
                                 {"docs/b.md", padded("B", 120)},
                                 {"pkg/b/CLAUDE.md", padded("B", 40)},
                                 {"pkg/a/CLAUDE.md", padded("A", 40)},
                                 {"pkg/c/CLAUDE.md", padded("C", 80)}}));
  QCoro::waitFor(page.model->read());
  const auto items = page.model->startupItems();
  ASSERT_GE(items.size(), 3U);
  auto firstThree = pathsOf(items);
  firstThree.resize(3);
  EXPECT_EQ(firstThree, (std::vector<std::string>{"CLAUDE.md", "docs/a.md", "docs/b.md"}));
  EXPECT_EQ(items[0].tokens, 90);
  EXPECT_EQ(items[1].tokens, 30);
  EXPECT_EQ(items[2].tokens, 30);
  EXPECT_EQ(pathsOf(page.model->laterItems()),
            (std::vector<std::string>{"pkg/c/CLAUDE.md", "pkg/a/CLAUDE.md", "pkg/b/CLAUDE.md"}));
  const std::int64_t total = page.model->report()->startupTokens();
  EXPECT_DOUBLE_EQ(page.model->share(items[0]), 90.0 / static_cast<double>(total));

  // Equal sums: "import" before "instructions".
  page.reader->script(contextOf({{"CLAUDE.md", padded("@a.md\n", 120)}, {"a.md", padded("A", 120)}}));
  QCoro::waitFor(page.model->read());
  EXPECT_EQ(page.model->startupTokensByKind(),
            (std::vector<std::pair<ContextKind, std::int64_t>>{{ContextKind::import, 30},
                                                               {ContextKind::instructions, 30}}));

  // Nothing but empty files at start: every share is 0.
  page.reader->script(contextOf({{"CLAUDE.md", ""}}));
  QCoro::waitFor(page.model->read());
  ASSERT_EQ(page.model->startupItems().size(), 1U);
  EXPECT_EQ(page.model->share(page.model->startupItems()[0]), 0.0);
  EXPECT_EQ(page.model->share(ContextItem{"x.md", ContextKind::import, 5}), 0.0);
}
