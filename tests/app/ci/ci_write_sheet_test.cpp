/*
 * Tests the sheet that writes a project's CI as pull requests, with one block per repository that
 * has files to write. Each test fills a fake CIGitHub, loads a CIProject on it and builds a
 * CIWriteSheet from the project's model. The write button then sends requests, and the test reads
 * them back from the fake's request lines and written files. With InlineTasks results are there
 * right after loadRepositories; HeldTasks keep work pending until releaseAll, so a test can close
 * the sheet in the middle of a write. The sheet shows state held by the model, so a new sheet on
 * the same model still shows a finished write's notice.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ci/ci_write_sheet.hpp"
#include "ci_fixture.hpp"
#include "wording/explanation.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The workflow these tests change by hand and then expect in a written pull request.
const std::string pullRequestWorkflow = ".github/workflows/qvt-pull-request.yml";

// Counts exact matches, so a test can tell one request from none or two.
std::size_t countOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::ranges::count(lines, line));
}

// acme/site: its workflows never written (only ci.json), so every file is added. acme/old: an
// archived repository with the same files to write. acme/shop: up to date.
struct ThreeRepositories {
  // Declared before project, so project is destroyed first and never outlives the fake it was
  // built with.
  CIGitHub github;
  std::unique_ptr<CIProject> project;

  explicit ThreeRepositories(Tasks& tasks) {
    github.add({"site", {{".github/ci.json", "{}\n"}}});
    // The third field marks the repository archived; its ci.json is the same as site's, yet it
    // must not be written.
    github.add({"old", {{".github/ci.json", "{}\n"}}, true});
    // writtenCI gives the files a finished write leaves, so shop starts up to date.
    github.add({"shop", writtenCI("{}\n")});
    project = std::make_unique<CIProject>(github, tasks);
    // Each repository is added before the single load that reads them all.
    for (const char* name : {"site", "old", "shop"}) project->add(name);
    project->loadRepositories();
  }
};

}  // namespace

TEST(CIWriteSheet, WritesOnePullRequestPerRepositoryToWriteAndNamesThoseHeldBack) {
  InlineTasks tasks;
  ThreeRepositories fixture(tasks);
  CIWriteSheet sheet(fixture.project->model());
  showView(sheet, {CIWriteSheet::sheetWidth, 900});
  // The templates' version appears in the sheet text and in the version line, so the test reads it
  // rather than writing it out.
  const std::string version = CITemplates::shared().version;
  EXPECT_EQ(sheet.titleView()->text(), "Write the CI of web");
  EXPECT_EQ(sheet.textView()->text(),
            QString::fromStdString("Each repository gets the files its .github/ci.json renders with packages/ci " +
                                   version +
                                   ", in a pull request from quorvalent/ci. Nothing is merged here: the "
                                   "repository's CI runs on the pull request, and you merge it on GitHub."));
  EXPECT_EQ(sheet.width(), CIWriteSheet::sheetWidth);

  // Shown: every repository was read.
  ASSERT_EQ(sheet.repositoryBlocks().size(), 1U);
  CIRepositoryWrite& site = *sheet.repositoryBlocks()[0];
  EXPECT_EQ(site.nameView()->text(), "acme/site");
  // site has no lock yet, so its version line goes from nothing written to the current version.
  EXPECT_EQ(site.versionView()->text(), QString::fromStdString("nothing written \u2192 " + version));
  ASSERT_FALSE(site.planReview()->rows().empty());
  // With only ci.json in the repository, every rendered file is new.
  for (const CIPlanRow* row : site.planReview()->rows()) EXPECT_EQ(row->entry().action, CIPlanAction::add);
  // No lock file yet: the lock line says what it will record.
  ASSERT_NE(site.planReview()->lockLineView(), nullptr);
  EXPECT_EQ(site.planReview()->lockLineView()->text(),
            QString::fromStdString("Records packages/ci " + version + " in .github/qvt/ci.lock.json."));
  EXPECT_FALSE(sheet.nothingToWriteView()->isVisible());
  ASSERT_NE(sheet.heldSection(), nullptr);
  EXPECT_EQ(sheet.heldSection()->titleView()->text(), "Not written now");
  // old is listed in the held section together with the reason it is not written.
  EXPECT_NE(findByText<QLabel>(*sheet.heldSection(), "acme/old"), nullptr);
  EXPECT_NE(findByText<WrappingText>(*sheet.heldSection(), "The connected GitHub account cannot write to it."), nullptr);
  // The button names the single pull request it will open.
  EXPECT_EQ(sheet.writeButton()->text(), "Open 1 pull request");
  EXPECT_TRUE(sheet.writeButton()->isEnabled());
  look(sheet, "ci_write_sheet_to_write");

  QTest::mouseClick(sheet.writeButton(), Qt::LeftButton);
  const auto lines = fixture.github.lines();
  // One pull request for site, not even a tree for old, nothing for shop; no line ends in /merge,
  // so nothing is merged.
  EXPECT_EQ(countOf(lines, "POST /repos/acme/site/pulls"), 1U);
  EXPECT_EQ(countOf(lines, "POST /repos/acme/old/git/trees"), 0U);
  EXPECT_EQ(countOf(lines, "POST /repos/acme/old/pulls"), 0U);
  EXPECT_EQ(countOf(lines, "POST /repos/acme/shop/pulls"), 0U);
  for (const std::string& line : lines) EXPECT_FALSE(line.ends_with("/merge")) << line;
  const auto written = fixture.github.writtenFiles("site");
  EXPECT_TRUE(written.contains(pullRequestWorkflow));
  // The lock file goes into the same pull request as the workflows.
  EXPECT_TRUE(written.contains(".github/qvt/ci.lock.json"));
  ASSERT_NE(sheet.noticeBanner()->banner(), nullptr);
  EXPECT_EQ(sheet.noticeBanner()->banner()->text(), "1 pull request opened.");
  // The pull request waits now; the default branch still lacks the files, and the archived
  // repository is still held.
  EXPECT_EQ(fixture.project->modelOf("site")->status(),
            (CIRepositoryModel::Status::pullRequestOpen{12, "https://github.com/acme/site/pull/12"}));
  EXPECT_NE(sheet.heldSection(), nullptr);
  look(sheet, "ci_write_sheet_written");
}

TEST(CIWriteSheet, EveryRepositoryUpToDateLeavesNothingToWrite) {
  InlineTasks tasks;
  CIGitHub github;
  github.add({"shop", writtenCI("{}\n")});
  CIProject project(github, tasks);
  project.add("shop");
  project.loadRepositories();
  CIWriteSheet sheet(project.model());
  showView(sheet, {CIWriteSheet::sheetWidth, 700});
  // With nothing to write, the note shows, there is no held section and no block, and the button
  // loses its count and is disabled.
  EXPECT_TRUE(sheet.nothingToWriteView()->isVisible());
  EXPECT_EQ(sheet.nothingToWriteView()->text(),
            "Every repository holds the CI its ci.json renders. There is nothing to write.");
  EXPECT_EQ(sheet.heldSection(), nullptr);
  EXPECT_TRUE(sheet.repositoryBlocks().empty());
  EXPECT_EQ(sheet.writeButton()->text(), "Open pull requests");
  EXPECT_FALSE(sheet.writeButton()->isEnabled());
  look(sheet, "ci_write_sheet_up_to_date");
}

TEST(CIWriteSheet, ALockThatIsNotJSONAsksAboutEveryFileAndAChoiceGoesIntoThePullRequest) {
  InlineTasks tasks;
  CIGitHub github;
  auto files = writtenCI("{}\n");
  // The hand edit makes the workflow differ from the rendered one; with the lock unparsable, there
  // is no telling whether the app wrote it first.
  files[pullRequestWorkflow] += "# by hand\n";
  files[".github/qvt/ci.lock.json"] = "not json";
  github.add({"site", files});
  CIProject project(github, tasks);
  project.add("site");
  project.loadRepositories();
  CIWriteSheet sheet(project.model());
  showView(sheet, {CIWriteSheet::sheetWidth, 900});
  ASSERT_EQ(sheet.repositoryBlocks().size(), 1U);
  CIPlanReview& review = *sheet.repositoryBlocks()[0]->planReview();
  // The unreadable lock raises a warning banner on the review.
  ASSERT_NE(review.lockProblemBanner(), nullptr);
  EXPECT_EQ(review.lockProblemBanner()->text(),
            ".github/qvt/ci.lock.json cannot be read, so every file that differs is asked about.");
  EXPECT_EQ(review.lockProblemBanner()->tone(), Tone::warning);
  // Only the edited workflow differs, so it is the one row, and it counts as own, never written,
  // rather than changed.
  ASSERT_EQ(review.rows().size(), 1U);
  CIPlanRow* row = review.rows()[0];
  EXPECT_EQ(row->entry().path, pullRequestWorkflow);
  EXPECT_EQ(row->entry().action, CIPlanAction::own);
  ASSERT_NE(row->replaceBox(), nullptr);
  EXPECT_EQ(row->replaceBox()->text(), "Replace with Quorvalent's");
  EXPECT_EQ(row->descriptionView()->text(), "Not written by Quorvalent. Stays as it is unless you replace it.");
  // Open its diff: it stays open across the redraw a choice makes.
  QTest::mouseClick(row->diffDisclosure()->button(), Qt::LeftButton);
  look(sheet, "ci_write_sheet_unreadable_lock");

  // The click goes to the model, which puts the path in replacing and redraws the review.
  QTest::mouseClick(row->replaceBox(), Qt::LeftButton);
  const auto model = project.modelOf("site");
  EXPECT_TRUE(model->replacing().contains(pullRequestWorkflow));
  ASSERT_EQ(review.rows().size(), 1U);
  // The row is fetched again because the redraw may build it anew; the diff opened before must
  // still be open.
  row = review.rows()[0];
  EXPECT_TRUE(row->replaceBox()->isChecked());
  EXPECT_EQ(row->descriptionView()->text(), "Not written by Quorvalent. Replaced with Quorvalent's.");
  EXPECT_TRUE(row->diffDisclosure()->isOpen());
  look(sheet, "ci_write_sheet_replaced");

  QTest::mouseClick(sheet.writeButton(), Qt::LeftButton);
  const auto written = github.writtenFiles("site");
  ASSERT_TRUE(written.contains(pullRequestWorkflow));
  const auto rendered = writtenCI("{}\n");
  // The pull request carries the rendered workflow, not the hand-edited one.
  EXPECT_EQ(written.at(pullRequestWorkflow), rendered.at(pullRequestWorkflow));
}

TEST(CIWriteSheet, AWriteGoesOnAfterTheSheetClosedAndItsNoticeIsThereWhenItOpensAgain) {
  HeldTasks tasks;
  CIGitHub github;
  github.add({"site", {{".github/ci.json", "{}\n"}}});
  CIProject project(github, tasks);
  project.add("site");
  project.loadRepositories();
  auto sheet = std::make_unique<CIWriteSheet>(project.model());
  // HeldTasks keep the first read pending: progress shows in the list and in the bar, and both
  // buttons are off.
  showView(*sheet, {CIWriteSheet::sheetWidth, 700});
  // The first read, held: a progress indicator in the list and in the bar, both buttons off.
  EXPECT_TRUE(sheet->statusProgressView()->isVisible());
  EXPECT_TRUE(sheet->progressView()->isVisible());
  EXPECT_FALSE(sheet->lookAgainButton()->isEnabled());
  EXPECT_FALSE(sheet->writeButton()->isEnabled());
  // Before any block shows the button reads Close; once there is something to write it reads
  // Cancel.
  EXPECT_EQ(sheet->closeButton()->text(), "Close");
  look(*sheet, "ci_write_sheet_reading");
  tasks.releaseAll();
  ASSERT_EQ(sheet->repositoryBlocks().size(), 1U);
  EXPECT_EQ(sheet->closeButton()->text(), "Cancel");

  // The write is held; the model, not the sheet, reports that it is working.
  QTest::mouseClick(sheet->writeButton(), Qt::LeftButton);
  ASSERT_TRUE(project.model()->isWorking());
  QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
  // Closing and destroying the sheet leaves the held write with the model.
  sheet.reset();

  sheet = std::make_unique<CIWriteSheet>(project.model());
  showView(*sheet, {CIWriteSheet::sheetWidth, 700});
  // The release runs the write with only the new sheet alive; it opens exactly one pull request,
  // and the new sheet shows the notice.
  tasks.releaseAll();
  EXPECT_EQ(countOf(github.lines(), "POST /repos/acme/site/pulls"), 1U);
  ASSERT_NE(sheet->noticeBanner()->banner(), nullptr);
  EXPECT_EQ(sheet->noticeBanner()->banner()->text(), "1 pull request opened.");
  look(*sheet, "ci_write_sheet_reopened");
}
