/*
 * Tests the project-level context page, which reads each repository of a project through that
 * repository's own context model. It adds up their session-start tokens, lists files whose text is
 * the same in more than one repository, and names the repositories it could not read.
 * ThreeRepositories builds models over two fake repositories plus a third name that the first
 * server does not know. It hands them to the project model through a function that can also return
 * no list. The tests drive the reads with held or inline tasks and check the sums, rows, unread
 * names and where a row's button navigates.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "context/project_context_page.hpp"
#include "context_views_fixture.hpp"
#include "runtime/task_handle.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Works as padded in the context page tests: the result is exactly `bytes` bytes and ends in a
// line break.
std::string paddedText(std::string text, std::size_t bytes) {
  text.resize(bytes - 1, 'x');
  return text + "\n";
}

Project project() {
  Project value;
  value.id = UUID::random();
  value.name = "Shop";
  return value;
}

// Returns no rows for a null section, since a section such as the shared one can be absent.
template <typename Row>
std::vector<Row*> projectRowsOf(QWidget* section) {
  if (section == nullptr) return {};
  std::vector<Row*> rows;
  for (Row* row : section->findChildren<Row*>()) rows.push_back(row);
  return rows;
}

// acme/a and acme/b load one CLAUDE.md with the same text (100 tokens) and a rule of the same
// path with other texts: 50 tokens in a, 30 in b; b loads a nested CLAUDE.md later. acme/c is not
// on GitHub.
struct ThreeRepositories {
  // Declared before a and b because their initializers read it. Members are built in declaration
  // order, so moving it below them would read a string not yet built. 400 bytes give 100 tokens.
  const std::string shared = paddedText("Be brief.\n", 400);
  // a's rule is 200 bytes, 50 tokens. b's rule at the same path is 120 bytes, 30 tokens, and b's
  // web/CLAUDE.md of 80 bytes adds 20 tokens later.
  FakeRepository a{{{"CLAUDE.md", shared}, {".claude/rules/style.md", paddedText("Tabs.\n", 200)}}, false, "a"};
  FakeRepository b{{{"CLAUDE.md", shared},
                    {".claude/rules/style.md", paddedText("Spaces.\n", 120)},
                    {"web/CLAUDE.md", paddedText("Web.\n", 80)}},
                   false,
                   "b"};
  // One account, built on a's server, supplies the token function for all three models.
  ConnectedAccount account{a};
  Navigation navigation;
  std::vector<std::shared_ptr<ContextModel>> models;
  // When false, the list function returns nullopt, so the project model has no repositories to
  // read.
  bool listed = true;

  ThreeRepositories(Tasks& tasks) {
    models.push_back(liveContextModel(a, account, tasks, managed("acme", "a", 42)));
    models.push_back(liveContextModel(b, account, tasks, managed("acme", "b", 42)));
    // Asked of a's server, which knows no acme/c.
    models.push_back(liveContextModel(a, account, tasks, managed("acme", "c", 43)));
  }

  // The lambda captures this and reads models and listed on each call. Changes made to either
  // after the page is built are seen on the next call.
  std::shared_ptr<ProjectContextModel> model() {
    return std::make_shared<ProjectContextModel>(project(), [this]() -> std::optional<ProjectContextModel::ContextModels> {
      if (!listed) return std::nullopt;
      return models;
    });
  }
};

}  // namespace

TEST(ProjectContextPage, ReadsEveryRepositoryThenSumsThemUpListsSharedFilesAndWhatWasNotRead) {
  HeldTasks tasks;
  ThreeRepositories project(tasks);
  ProjectContextPage page(project.model(), project.navigation);
  showPage(page);

  // The first repository's token is held.
  auto* loading = qobject_cast<Loading*>(page.contentView());
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->textView()->text(), "Reading acme/a on GitHub");
  EXPECT_FALSE(page.lookAgainButton()->isEnabled());
  EXPECT_TRUE(page.progressView()->isVisibleTo(&page));
  look(page, "project-context-page-first-read");

  // a has 100 + 50 = 150 tokens and b has 100 + 30 = 130 at session start, 280 in all; b's later
  // 20 tokens are left out. Repository c adds nothing, so the sum is over 2 repositories.
  tasks.releaseAll();
  ASSERT_NE(page.summary(), nullptr);
  EXPECT_TRUE(page.lookAgainButton()->isEnabled());
  EXPECT_EQ(page.summary()->totalView()->text(), "280");
  EXPECT_EQ(page.summary()->overView()->text(), "tokens at session start, added up over 2 repositories");
  ASSERT_NE(page.summary()->largestView(), nullptr);
  EXPECT_EQ(page.summary()->largestView()->text(), "acme/a is the largest, with 150 tokens in every request.");

  const auto rows = projectRowsOf<RepositoryContextRow>(page.repositoriesSection());
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0]->nameButton()->text(), "acme/a");
  EXPECT_EQ(rows[0]->nameButton()->toolTip(), "Opens the Context tab of acme/a");
  EXPECT_EQ(rows[0]->detailView()->text(), "2 files at session start");
  EXPECT_EQ(rows[0]->tokensView()->text(), "150");
  // 150 / 280 is about 0.536, shown as 54 percent; 130 / 280 is about 0.464, shown as 46.
  EXPECT_EQ(rows[0]->shareView()->accessibleName(), "54 percent of the sum");
  EXPECT_EQ(rows[1]->detailView()->text(), "2 files at session start, 20 tokens later");
  EXPECT_EQ(rows[1]->shareView()->accessibleName(), "46 percent of the sum");

  // The rule has one path but two texts: only CLAUDE.md is shared.
  const auto shared = projectRowsOf<SharedRow>(page.sharedSection());
  ASSERT_EQ(shared.size(), 1U);
  EXPECT_EQ(shared[0]->pathView()->fullText(), "CLAUDE.md");
  EXPECT_EQ(shared[0]->detailView()->text(), "Instructions in acme/a, acme/b");
  EXPECT_EQ(shared[0]->totalView()->text(), "200");
  EXPECT_EQ(shared[0]->copiesView()->text(), QStringLiteral("100 \u00D7 2"));

  const auto unread = projectRowsOf<UnreadName>(page.unreadSection());
  ASSERT_EQ(unread.size(), 1U);
  EXPECT_EQ(unread[0]->nameView()->fullText(), "acme/c");
  // Repository c is asked of a's server under an id that server does not know, so it lands among
  // the unread with this reason.
  EXPECT_EQ(unread[0]->reasonView()->text(),
            "GitHub has no such repository, or the connected account cannot see it.");
  look(page, "project-context-page-summary");

  // Looking again keeps the summary on screen while the repositories are read.
  QTest::mouseClick(page.lookAgainButton(), Qt::LeftButton);
  // The new reads are held, so the model is working while the old summary stays in the content
  // view.
  EXPECT_TRUE(page.model()->isWorking());
  EXPECT_EQ(page.contentView()->findChild<ProjectContextSummary*>(), page.summary());
  EXPECT_TRUE(page.progressView()->isVisibleTo(&page));
  look(page, "project-context-page-reading-again");
  tasks.releaseAll();
  EXPECT_FALSE(page.model()->isWorking());
}

TEST(ProjectContextPage, ARowOpensItsRepositoryOnTheContextTabAndAGoneOneOpensNothing) {
  InlineTasks tasks;
  ThreeRepositories project(tasks);
  ProjectContextPage page(project.model(), project.navigation);
  showPage(page);
  const auto rows = projectRowsOf<RepositoryContextRow>(page.repositoriesSection());
  ASSERT_EQ(rows.size(), 2U);

  QTest::mouseClick(rows[1]->nameButton(), Qt::LeftButton);
  // Clicking b's name selects its repository id on the context tab.
  EXPECT_EQ(project.navigation.repositoryTab(), RepositoryTab::context);
  EXPECT_EQ(project.navigation.repository(), project.models[1]->repository().id);

  // acme/a's model is gone from the project: its row opens nothing.
  project.models.erase(project.models.begin());
  QTest::mouseClick(rows[0]->nameButton(), Qt::LeftButton);
  EXPECT_EQ(project.navigation.repository(), project.models[0]->repository().id);
}

TEST(ProjectContextPage, OneReadableRepositoryHasTheWholeSumAndOneStillBeingReadIsNotReadYet) {
  HeldTasks tasks;
  ThreeRepositories project(tasks);
  // Dropping repository c leaves a and b.
  project.models.pop_back();
  // acme/b's own page reads it: its read holds the token, then the repository.
  TaskHandle::start([model = project.models[1]](std::stop_token) { return model->read(); });
  tasks.release(0);
  ASSERT_TRUE(project.models[1]->isWorking());

  ProjectContextPage page(project.model(), project.navigation);
  showPage(page);
  tasks.release(2);  // acme/a's token
  tasks.release(3);  // acme/a's files; acme/b is being read already and is passed by
  // Only a is read, so its row holds the whole sum: the bar's value equals its maximum, at 100
  // percent. With a single repository no largest is named and nothing is shared.
  ASSERT_NE(page.summary(), nullptr);
  EXPECT_EQ(page.summary()->overView()->text(), "tokens at session start, added up over 1 repository");
  EXPECT_EQ(page.summary()->largestView(), nullptr);
  const auto rows = projectRowsOf<RepositoryContextRow>(page.repositoriesSection());
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0]->shareView()->value(), rows[0]->shareView()->maximum());
  EXPECT_EQ(rows[0]->shareView()->accessibleName(), "100 percent of the sum");
  EXPECT_EQ(page.sharedSection(), nullptr);
  const auto unread = projectRowsOf<UnreadName>(page.unreadSection());
  ASSERT_EQ(unread.size(), 1U);
  EXPECT_EQ(unread[0]->reasonView()->text(), "Not read yet.");
  look(page, "project-context-page-one-repository");
  // Finishes b's held read before the test ends.
  tasks.releaseAll();
}

TEST(ProjectContextPage, WithoutItsRepositoriesItSaysItReadsThemAndWithNoneReadableItSumsUpNothing) {
  InlineTasks tasks;
  ThreeRepositories project(tasks);
  // With no list, the page can only say it is reading the repositories.
  project.listed = false;
  ProjectContextPage page(project.model(), project.navigation);
  showPage(page);
  auto* loading = qobject_cast<Loading*>(page.contentView());
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->textView()->text(), "Reading the repositories on GitHub");

  look(page, "project-context-page-no-repositories");

  // A project none of whose repositories can be read.
  project.models = {project.models[2]};
  project.listed = true;
  ProjectContextPage unreadable(project.model(), project.navigation);
  showPage(unreadable);
  ASSERT_NE(unreadable.summary(), nullptr);
  EXPECT_EQ(unreadable.summary()->totalView()->text(), "0");
  EXPECT_EQ(unreadable.summary()->overView()->text(), "tokens at session start, added up over 0 repositories");
  EXPECT_EQ(projectRowsOf<UnreadName>(unreadable.unreadSection()).size(), 1U);
  // The repositories section falls back to a sentence label when no repository was read.
  const auto notRead = unreadable.repositoriesSection()->findChildren<QLabel*>();
  EXPECT_TRUE(std::ranges::any_of(notRead, [](QLabel* label) {
    return label->text() == "No repository of the project was read.";
  }));
  look(unreadable, "project-context-page-none-read");
}
