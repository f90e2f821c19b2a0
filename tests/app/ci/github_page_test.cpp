/*
 * Tests the CI section of the GitHub page: one row per repository of the project, with its state,
 * its run badges and the sheets it leads to. FourRepositories fills a fake CIGitHub with four
 * repositories set up differently and records every address the page asks to open. Each test adds
 * some of them to a CIProject, loads it and builds a GitHubPage on the project's model. The page's
 * second argument decides whether the write banner and edit buttons exist. Reads go through the
 * project's tasks, so HeldTasks show the page in the middle of a read, and a page rebuilt on the
 * same model sends no new reads.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "ci/github_page.hpp"
#include "ci_fixture.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The workflow changed by hand in site, which its row names as changed.
const std::string pageWorkflow = ".github/workflows/qvt-pull-request.yml";
// The https address of site's nightly run; its badge must open exactly this.
const std::string nightlyRun = "https://github.com/acme/site/actions/runs/2";

// acme/site: CI written by this app from older templates, one workflow changed by hand since, a pull-request run that
// asks for an action (its address not a web address) and a passed nightly run. acme/docs: no
// ci.json. acme/shop: up to date, with an open CI pull request. acme/lab: a ci.json that does
// not render.
struct FourRepositories {
  CIGitHub github;
  Navigation navigation;
  // Addresses the page asked to open through opener, in order.
  std::vector<QUrl> opened;

  FourRepositories() {
    // site's files as a write from template version 0.9 leaves them, so its row reports an older
    // version.
    auto site = writtenCI("{}\n", "0.9");
    // The hand edit below only makes sense if the file is among the written ones.
    EXPECT_TRUE(site.contains(pageWorkflow));
    site[pageWorkflow] += "# by hand\n";
    github.add({"site", site, false, true,
                R"([{"id":1,"path":".github/workflows/qvt-pull-request.yml@refs/pull/3/merge","head_branch":"feat",)"
                R"("event":"pull_request","status":"completed","conclusion":"action_required","html_url":"ftp://x"},)"
                R"({"id":2,"path":".github/workflows/qvt-nightly.yml@refs/heads/main","head_branch":"main",)"
                R"("event":"schedule","status":"completed","conclusion":"success","html_url":")" +
                    nightlyRun + R"("}])"});
    github.add({"docs", {{"README.md", "Docs.\n"}}});
    // shop holds the files of a finished write and has open pull request 7.
    github.add({"shop", writtenCI("{}\n"), false, true, "[]", 7});
    // lab's ci.json fails to render, as its row shows below.
    github.add({"lab", {{".github/ci.json", R"({"timeouts": {"e2e": "soon"}})"}}});
  }

  // Nothing is opened: each requested address is appended to opened.
  OpenAddress opener() {
    return [this](const QUrl& address) { opened.push_back(address); };
  }
};

// Finds the row whose repository has the name; nullptr if none does.
CIRepositoryRow* rowOf(CISection& section, const std::string& name) {
  for (CIRepositoryRow* row : section.repositoryRows()) {
    if (row->model()->repository().name == name) return row;
  }
  return nullptr;
}

// Badge texts in the order the row shows them.
std::vector<QString> badgeTexts(const CIRepositoryRow& row) {
  std::vector<QString> texts;
  for (const RunBadge* badge : row.runBadges()) texts.push_back(badge->text());
  return texts;
}

}  // namespace

TEST(GitHubPage, OnlyAProgressIndicatorUntilTheRepositoriesAreThereAndNoReadWithoutAny) {
  FourRepositories fixture;
  InlineTasks tasks;
  CIProject project(fixture.github, tasks);
  // No repository is added, and nothing has been loaded yet.
  GitHubPage page(project.model(), true, fixture.navigation, fixture.opener(), project.workspace().get());
  showView(page);
  CISection& section = *page.section();
  // Before loading only the list progress shows: no empty state and no rows, though Look again is
  // visible.
  EXPECT_TRUE(section.listProgressView()->isVisible());
  EXPECT_EQ(section.emptyState(), nullptr);
  EXPECT_EQ(section.rows(), nullptr);
  EXPECT_TRUE(section.lookAgainButton()->isVisible());
  look(page, "ci_page_not_loaded");

  // Loading with no repositories brings the empty state, no config banner and no request to
  // GitHub.
  project.loadRepositories();
  EXPECT_FALSE(section.listProgressView()->isVisible());
  ASSERT_NE(section.emptyState(), nullptr);
  EXPECT_EQ(section.emptyState()->titleView()->text(), "No repositories yet");
  EXPECT_EQ(section.emptyState()->textView()->text(), "Add repositories on the Repositories tab; their CI shows here.");
  EXPECT_EQ(section.configBanner(), nullptr);
  EXPECT_TRUE(fixture.github.lines().empty());
  look(page, "ci_page_no_repositories");
}

TEST(GitHubPage, EachRowTellsItsRepositorysCIAndLeadsToItsSheets) {
  FourRepositories fixture;
  InlineTasks tasks;
  CIProject project(fixture.github, tasks);
  for (const char* name : {"site", "docs", "shop", "lab"}) project.add(name);
  project.loadRepositories();
  GitHubPage page(project.model(), true, fixture.navigation, fixture.opener(), project.workspace().get());
  showView(page, {760, 1100});
  CISection& section = *page.section();
  ASSERT_EQ(section.repositoryRows().size(), 4U);
  look(page, "ci_page_rows");
  const std::string version = CITemplates::shared().version;
  // The note names the version this app writes.
  EXPECT_EQ(section.section()->noteView()->text(),
            QString::fromStdString("The CI and CD of packages/ci, written from each repository's .github/ci.json. This "
                                   "app writes packages/ci " +
                                   version + ", always as a pull request from quorvalent/ci."));

  CIRepositoryRow& site = *rowOf(section, "site");
  EXPECT_EQ(site.nameView()->text(), "acme/site");
  // site was written from 0.9, and the current version is offered.
  EXPECT_EQ(site.detailView()->text(), QString::fromStdString("packages/ci 0.9, " + version + " available"));
  EXPECT_TRUE(site.changedView()->isVisible());
  // The hand edit to one workflow is counted and the file is named.
  EXPECT_EQ(site.changedView()->text(),
            QString::fromStdString("1 file was changed outside Quorvalent: " + pageWorkflow));
  EXPECT_TRUE(site.editButton()->isVisible());
  // Three badges, one per kind of run; the merge queue has no run, which reads as neutral.
  EXPECT_EQ(badgeTexts(site),
            (std::vector<QString>{"Pull requests: action required", "Merge queue: no run", "Nightly: passed"}));
  EXPECT_EQ(site.runBadges()[0]->tone(), Tone::warning);
  EXPECT_EQ(site.runBadges()[1]->tone(), Tone::neutral);
  EXPECT_EQ(site.runBadges()[2]->tone(), Tone::success);
  // The run at ftp://x is a plain badge; the https one opens through the opener.
  EXPECT_FALSE(site.runBadges()[0]->address());
  EXPECT_EQ(site.runBadges()[0]->cursor().shape(), Qt::ArrowCursor);
  QTest::mouseClick(site.runBadges()[0], Qt::LeftButton);
  EXPECT_TRUE(fixture.opened.empty());
  EXPECT_EQ(site.runBadges()[2]->toolTip(), "Opens the run on GitHub");
  EXPECT_EQ(site.runBadges()[2]->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(site.runBadges()[2], Qt::LeftButton);
  // The nightly badge hands its run's address to the opener.
  EXPECT_EQ(fixture.opened, (std::vector<QUrl>{QUrl(QString::fromStdString(nightlyRun))}));

  CIRepositoryRow& docs = *rowOf(section, "docs");
  // docs has no ci.json, so it has no edit button and no runs, and the section shows the banner on
  // how to start CI.
  EXPECT_EQ(docs.detailView()->text(), "No CI from Quorvalent: there is no .github/ci.json.");
  EXPECT_EQ(docs.statusBadge()->text(), "No CI from Quorvalent");
  EXPECT_EQ(docs.statusBadge()->tone(), Tone::neutral);
  EXPECT_FALSE(docs.editButton()->isVisible());
  EXPECT_TRUE(docs.runBadges().empty());
  ASSERT_NE(section.configBanner(), nullptr);
  EXPECT_EQ(section.configBanner()->text(),
            "To start CI from Quorvalent in a repository, run `/qvt-ci-config` in a Claude Code session there. It "
            "writes `.github/ci.json`; then write its files from here.");

  CIRepositoryRow& shop = *rowOf(section, "shop");
  // shop's open pull request shows as its number, and the button opens its page on GitHub.
  EXPECT_EQ(shop.statusBadge()->text(), "Pull request #7");
  EXPECT_EQ(shop.statusBadge()->tone(), Tone::accent);
  ASSERT_TRUE(shop.pullRequestButton()->isVisible());
  EXPECT_EQ(shop.pullRequestButton()->text(), "Pull request #7 on GitHub");
  QTest::mouseClick(shop.pullRequestButton(), Qt::LeftButton);
  EXPECT_EQ(fixture.opened.back(), QUrl("https://github.com/acme/shop/pull/7"));

  CIRepositoryRow& lab = *rowOf(section, "lab");
  EXPECT_EQ(lab.statusBadge()->text(), "ci.json does not render");
  EXPECT_EQ(lab.statusBadge()->tone(), Tone::warning);
  ASSERT_FALSE(lab.problemViews().empty());
  // A problem row shows the review's problem text unchanged.
  EXPECT_EQ(lab.problemViews()[0]->text().toStdString(), lab.model()->review()->problems[0]);
  EXPECT_FALSE(lab.pullRequestButton()->isVisible());

  // Only site can be written: the banner counts it, and its button opens the write sheet.
  ASSERT_NE(section.writeBanner(), nullptr);
  // Only site has something to write: docs has no config, shop is up to date and lab does not
  // render.
  EXPECT_EQ(section.writeBanner()->text(), "1 repository has CI to write.");
  QTest::mouseClick(section.writeAllButton(), Qt::LeftButton);
  // The write-all button leads to the project's write sheet, and site's edit button to its config
  // sheet.
  EXPECT_EQ(fixture.navigation.sheet(), Sheet::ciWrite(project.project().id));
  QTest::mouseClick(site.editButton(), Qt::LeftButton);
  EXPECT_EQ(fixture.navigation.sheet(), Sheet::ciConfig(site.model()->repository().id));

  // A pull request address that is no web address: no link, also after reading again.
  CIRepositoryOnGitHub shopAgain{"shop", writtenCI("{}\n"), false, true, "[]", 8, "ftp://x"};
  fixture.github.add(shopAgain);
  QTest::mouseClick(section.lookAgainButton(), Qt::LeftButton);
  // The row kept from before now shows the new number, so reading again updates the rows in place;
  // with no web address the button hides.
  EXPECT_EQ(shop.statusBadge()->text(), "Pull request #8");
  EXPECT_FALSE(shop.pullRequestButton()->isVisible());
  look(page, "ci_page_rows_read_again");
}

TEST(GitHubPage, AViewerSeesNeitherTheWriteBannerNorTheFormButtonsButMayLookAgain) {
  FourRepositories fixture;
  InlineTasks tasks;
  CIProject project(fixture.github, tasks);
  for (const char* name : {"site", "docs"}) project.add(name);
  project.loadRepositories();
  // false builds the page for a viewer.
  GitHubPage page(project.model(), false, fixture.navigation, fixture.opener(), project.workspace().get());
  showView(page);
  CISection& section = *page.section();
  ASSERT_EQ(section.repositoryRows().size(), 2U);
  EXPECT_EQ(section.writeBanner(), nullptr);
  // A viewer's rows have no edit button at all rather than a hidden one, and there is no write
  // banner; the config banner still shows.
  for (CIRepositoryRow* row : section.repositoryRows()) EXPECT_EQ(row->editButton(), nullptr);
  EXPECT_NE(section.configBanner(), nullptr);
  const std::size_t reads = fixture.github.lines().size();
  ASSERT_TRUE(section.lookAgainButton()->isEnabled());
  QTest::mouseClick(section.lookAgainButton(), Qt::LeftButton);
  // Look again still works for a viewer and sends new requests.
  EXPECT_GT(fixture.github.lines().size(), reads);
  look(page, "ci_page_viewer");
}

TEST(GitHubPage, ComingBackReadsNothingAndAnAddedRepositoryHasEveryOneReadAgain) {
  FourRepositories fixture;
  InlineTasks tasks;
  CIProject project(fixture.github, tasks);
  for (const char* name : {"site", "docs"}) project.add(name);
  project.loadRepositories();
  auto page = std::make_unique<GitHubPage>(project.model(), true, fixture.navigation, fixture.opener(),
                                           project.workspace().get());
  showView(*page);
  // site's requests from the first load.
  const auto siteReads = fixture.github.linesOf("site");
  ASSERT_FALSE(siteReads.empty());
  // Destroying the page leaves what was read in the project's model.
  page.reset();

  // The tab again: every repository was read, so GitHub is not asked.
  const std::size_t before = fixture.github.lines().size();
  page = std::make_unique<GitHubPage>(project.model(), true, fixture.navigation, fixture.opener(),
                                      project.workspace().get());
  showView(*page);
  // A new page on the same model sends no request and still shows both rows.
  EXPECT_EQ(fixture.github.lines().size(), before);
  EXPECT_EQ(page->section()->repositoryRows().size(), 2U);

  // A new repository changes the key: all of them are read again.
  project.add("shop");
  project.loadRepositories();
  EXPECT_EQ(page->section()->repositoryRows().size(), 3U);
  EXPECT_GT(fixture.github.linesOf("site").size(), siteReads.size());
  EXPECT_FALSE(fixture.github.linesOf("docs").empty());
  EXPECT_FALSE(fixture.github.linesOf("shop").empty());
  EXPECT_TRUE(project.modelOf("shop")->snapshot());
}

TEST(GitHubPage, WhileAReadIsHeldLookAgainWaitsAndEveryWorkingRowShowsItsProgress) {
  FourRepositories fixture;
  HeldTasks tasks;
  CIProject project(fixture.github, tasks);
  for (const char* name : {"site", "docs"}) project.add(name);
  project.loadRepositories();
  GitHubPage page(project.model(), true, fixture.navigation, fixture.opener(), project.workspace().get());
  showView(page);
  CISection& section = *page.section();
  // At least one read per added repository stays pending.
  ASSERT_GE(tasks.held(), 2U);
  // While reads are held Look again is disabled and the section and every row show progress, with
  // the texts of a repository not yet read.
  EXPECT_FALSE(section.lookAgainButton()->isEnabled());
  EXPECT_TRUE(section.progressView()->isVisible());
  for (CIRepositoryRow* row : section.repositoryRows()) {
    EXPECT_TRUE(row->progressView()->isVisible()) << row->model()->repository().name;
    EXPECT_EQ(row->detailView()->text(), "Not read yet");
    EXPECT_EQ(row->statusBadge()->text(), "Not looked at");
  }
  look(page, "ci_page_held");

  // Releasing the reads ends all progress and enables Look again; docs then shows that it has no
  // CI from the app.
  tasks.releaseAll();
  EXPECT_TRUE(section.lookAgainButton()->isEnabled());
  EXPECT_FALSE(section.progressView()->isVisible());
  for (CIRepositoryRow* row : section.repositoryRows()) EXPECT_FALSE(row->progressView()->isVisible());
  EXPECT_EQ(rowOf(section, "docs")->statusBadge()->text(), "No CI from Quorvalent");
}
