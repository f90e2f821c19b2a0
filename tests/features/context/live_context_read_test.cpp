#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <string>

#include "context/context_model.hpp"
#include "context/context_read_service.hpp"
#include "context_fixture.hpp"
#include "services/github/repository_fake.hpp"

using namespace qv;
using namespace qv::testing;

TEST(LiveContextRead, AModelReadsAndCountsARepositoryFromGitHubOnAThreadPool) {
  const std::string instructions = "Use @docs/style.md.\n";
  FakeRepository github({FakeRepository::File{"CLAUDE.md", instructions},
                         FakeRepository::File{"docs/style.md", "Two spaces.\n"},
                         FakeRepository::File{"src/app.ts", "export {};\n"}});
  LiveTasks tasks;
  auto reader = std::make_shared<LiveContextReadService>(RepositoryContextReader(github.client()));
  auto model = std::make_shared<ContextModel>(repositoryNamed("shop"), reader, tokenAlways("t"), tasks);

  QCoro::waitFor(model->read());
  ASSERT_TRUE(model->context()) << (model->notice() ? model->notice()->text : "");
  EXPECT_EQ(model->context()->commit, "c1");
  EXPECT_EQ(model->context()->snapshot.texts,
            (PathTexts{{"CLAUDE.md", instructions}, {"docs/style.md", "Two spaces.\n"}}));
  EXPECT_EQ(model->context()->snapshot.sizes.at("src/app.ts"), 11);
  ASSERT_EQ(model->startupItems().size(), 2U);
  EXPECT_EQ(model->startupItems()[1].kind, ContextKind::import);
  EXPECT_FALSE(model->notice());

  // The repository under the name is another one now: the notice says so, the read stays.
  github.setID(7);
  QCoro::waitFor(model->read());
  EXPECT_EQ(model->notice(), Notice::problem("The repository on GitHub is not the one that was added. Remove it here "
                                             "and add it again."));
  EXPECT_EQ(model->context()->commit, "c1");
  EXPECT_FALSE(model->isWorking());
}
