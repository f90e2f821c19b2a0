#include "context/project_context_model.hpp"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context_fixture.hpp"
#include "wording/explanation.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// A project of context models over one scripted reader each, all run by one executor.
template <typename Executor>
struct ProjectPage {
  Executor tasks;
  std::vector<std::shared_ptr<ScriptedReader>> readers;
  std::optional<ProjectContextModel::ContextModels> models = ProjectContextModel::ContextModels();
  std::shared_ptr<ProjectContextModel> model =
      std::make_shared<ProjectContextModel>(Project{}, [this] { return models; });

  std::shared_ptr<ContextModel> add(const std::string& name, ContextModel::TokenFunction token = tokenAlways("t")) {
    readers.push_back(std::make_shared<ScriptedReader>());
    models->push_back(std::make_shared<ContextModel>(repositoryNamed(name), readers.back(), std::move(token), tasks));
    return models->back();
  }
};

std::string nameOf(const std::optional<ManagedRepository>& repository) {
  return repository ? repository->name : "(none)";
}

}  // namespace

TEST(ProjectContextModel, ReadsOneRepositoryAtATimeInProjectOrderThenSumsUp) {
  ProjectPage<HeldTasks> project;
  const auto api = project.add("api");
  const auto web = project.add("web");
  const auto docs = project.add("docs");
  project.readers[0]->script(contextOf({{"CLAUDE.md", padded("API", 400)}}));
  project.readers[1]->script(contextOf({{"CLAUDE.md", padded("Web", 100)}}));
  project.readers[2]->script(std::unexpected(GitHubError::notFound()));
  // The web page read its repository earlier.
  auto webPage = web->read();
  project.tasks.releaseAll();
  ASSERT_TRUE(webPage.isReady());
  ASSERT_TRUE(web->context());

  // Each repository `reading` names, as it changes.
  std::vector<std::string> reading;
  std::string last = nameOf(project.model->reading());
  QObject::connect(project.model.get(), &ObservableModel::changed, [&] {
    const std::string now = nameOf(project.model->reading());
    if (now != last) reading.push_back(now);
    last = now;
  });
  auto all = project.model->readAll(false);
  EXPECT_TRUE(project.model->isWorking());
  while (project.tasks.held() > 0) {
    EXPECT_EQ(project.tasks.held(), 1U);  // one repository at a time
    ASSERT_TRUE(project.tasks.release(project.tasks.started() - 1));
  }
  ASSERT_TRUE(all.isReady());
  EXPECT_EQ(reading, (std::vector<std::string>{"api", "docs", "(none)"}));
  EXPECT_EQ(project.readers[1]->calls().size(), 1U);  // only its own page's read
  EXPECT_FALSE(project.model->isWorking());

  ASSERT_TRUE(project.model->summary());
  const ProjectContext& summary = *project.model->summary();
  EXPECT_EQ(summary, ProjectContext(std::vector<ProjectContext::Input>{{"acme/api", api->context()->snapshot},
                                                                      {"acme/web", web->context()->snapshot},
                                                                      {"acme/docs", std::nullopt}}));
  EXPECT_EQ(summary.unread, std::vector<std::string>{"acme/docs"});
  ASSERT_EQ(summary.repositories.size(), 2U);
  EXPECT_DOUBLE_EQ(project.model->share(summary.repositories[0]), 100.0 / 125.0);
  EXPECT_EQ(project.model->noticeFor("acme/docs"), Explanation::explainGitHubError(GitHubError::notFound()));
  EXPECT_EQ(project.model->noticeFor("acme/api"), std::nullopt);
  EXPECT_EQ(project.model->noticeFor("acme/nowhere"), std::nullopt);

  // Again: every repository, each named in turn, none at the end.
  project.readers[0]->script(contextOf({{"CLAUDE.md", padded("API", 40)}}, "c2"));
  project.readers[1]->script(std::unexpected(GitHubError::unauthorized()));
  project.readers[2]->script(contextOf({{"CLAUDE.md", padded("Docs", 40)}}));
  reading.clear();
  auto again = project.model->readAll(true);
  project.tasks.releaseAll();
  ASSERT_TRUE(again.isReady());
  EXPECT_EQ(reading, (std::vector<std::string>{"api", "web", "docs", "(none)"}));
  EXPECT_EQ(api->context()->commit, "c2");
  EXPECT_TRUE(web->context());  // its failed read kept the earlier one
  EXPECT_EQ(project.model->summary()->repositories.size(), 3U);
  EXPECT_TRUE(project.model->summary()->unread.empty());
}

TEST(ProjectContextModel, TheFirstOfOneFullNameWinsAndAnEmptyProjectSumsUpToNothing) {
  ProjectPage<InlineTasks> project;
  EXPECT_EQ(project.model->share(ProjectContext::Repository{"acme/x", 10, 0, {}}), 0.0);  // no summary
  QCoro::waitFor(project.model->readAll(false));
  EXPECT_EQ(project.model->summary(), ProjectContext());
  EXPECT_EQ(project.model->repositoryIDs(), std::vector<UUID>());
  EXPECT_EQ(project.model->share(ProjectContext::Repository{"acme/x", 10, 0, {}}), 0.0);
  EXPECT_FALSE(project.model->isWorking());

  const auto first = project.add("shop", tokenAlways(std::nullopt));
  const auto second = project.add("shop");
  project.readers[1]->script(contextOf({{"README.md", "Shop.\n"}}));
  QCoro::waitFor(project.model->readAll(false));
  EXPECT_EQ(project.model->contextModelsByRepository(),
            (std::map<std::string, std::shared_ptr<ContextModel>>{{"acme/shop", first}}));
  EXPECT_EQ(project.model->noticeFor("acme/shop"), "No connected GitHub account can reach this repository.");
  EXPECT_EQ(project.model->repositoryIDs(),
            (std::vector<UUID>{first->repository().id, second->repository().id}));
  // Nothing loads at start: every share is 0.
  ASSERT_EQ(project.model->summary()->repositories.size(), 1U);
  EXPECT_EQ(project.model->share(project.model->summary()->repositories[0]), 0.0);

  // Repositories not known: nothing is read and the summary stays.
  project.models.reset();
  QCoro::waitFor(project.model->readAll(true));
  EXPECT_TRUE(project.model->summary());
  EXPECT_EQ(project.readers[1]->calls().size(), 1U);
  EXPECT_EQ(project.model->repositoryIDs(), std::nullopt);
  EXPECT_TRUE(project.model->contextModelsByRepository().empty());
}
