/*
 * Tests a repository's context page against a fake GitHub repository: each test builds the page
 * from a live context model, drives the reads with held or inline tasks, and checks the texts,
 * rows, banners, folder tree and start picker the page shows at each stage. The helpers build a
 * nine-file repository whose sizes make the token estimates come out as whole, checkable numbers.
 * They also read the names of the rows the tree has built, and gather typed row widgets under a
 * section. A last test checks the wording helpers' sentences and number formats on their own. Each
 * test saves pictures through `look` once layouts have settled.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>

#include "context/context_page.hpp"
#include "context/context_wording.hpp"
#include "context_views_fixture.hpp"
#include "kit/page_surfaces.hpp"
#include "support/keyboard_walk.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// `text` followed by "x" up to `bytes` bytes, the last one a line break.
std::string padded(std::string text, std::size_t bytes) {
  // Resizing to bytes - 1 and adding the line break makes the result exactly `bytes` long:
  // padded("a", 60) is "a", 58 "x" and "\n". A text longer than bytes - 1 is cut to that length,
  // so each size below must exceed its text.
  text.resize(bytes - 1, 'x');
  return text + "\n";
}

// 9 files, 51,045 bytes. At session start: CLAUDE.md (100 tokens), the style guide it imports
// (50) and the skill's listing "- review: Reviews a change." (7). Later: the nested CLAUDE.md, the
// rule for TypeScript files and the skill's content. The second import is missing.
std::vector<FakeRepository::File> shopFiles() {
  // Sizes are picked against an estimate of bytes divided by four, rounded up: CLAUDE.md's 400
  // bytes give 100 tokens, style.md's 200 give 50, and packages/web/CLAUDE.md's 120 give 30. The
  // 27-byte skill listing rounds up from 6.75 to 7. The files add up to
  // 400+200+120+100+100+60+60+5+50,000 = 51,045 bytes.
  return {
      {"CLAUDE.md", padded("See @docs/style.md and @notes/missing.md\n", 400)},
      {"docs/style.md", padded("Two spaces.\n", 200)},
      {"packages/web/CLAUDE.md", padded("Web rules.\n", 120)},
      {".claude/rules/ts.md", padded("---\npaths:\n  - src/**/*.ts\n  - lib/*.ts\n---\nStrict types.\n", 100)},
      {".claude/skills/review/SKILL.md", padded("---\nname: review\ndescription: Reviews a change.\n---\nSteps.\n", 100)},
      {"alpha/a.txt", padded("a", 60)},
      {"beta/b.txt", padded("b", 60)},
      {"tiny.txt", "abcd\n"},
      {"assets/data.json", padded("{", 50'000)},
  };
}

// Collects the display texts of the rows that the tree's model holds under `parent`, the top level
// by default, in model order. What a closed folder holds is absent here until that folder is
// opened.
std::vector<std::string> lineNames(const FolderTree& tree, const QModelIndex& parent = {}) {
  std::vector<std::string> names;
  for (int row = 0; row < tree.contents()->rowCount(parent); ++row) {
    names.push_back(tree.contents()->index(row, 0, parent).data().toString().toStdString());
  }
  return names;
}

// findChildren searches recursively, so rows nested inside inner widgets count too; they come in
// Qt's child order.
template <typename Row>
std::vector<Row*> rowsOf(QWidget* section) {
  std::vector<Row*> rows;
  for (Row* row : section->findChildren<Row*>()) rows.push_back(row);
  return rows;
}

}  // namespace

// HeldTasks keeps each started task waiting until it is released by index. This lets the page be
// checked at each stage: before the token comes, while the first read runs, and while a second
// read runs over a report already shown.
TEST(ContextPage, BeforeAReadItOffersToReadAndWhileTheFirstReadIsHeldItSaysWhatItReads) {
  FakeRepository github(shopFiles());
  ConnectedAccount account(github);
  HeldTasks tasks;
  ContextPage page(liveContextModel(github, account, tasks, managed("acme", "shop", 42)));
  showPage(page);

  // Shown: the load asks for the token, held.
  ASSERT_EQ(tasks.started(), 1U);
  EXPECT_EQ(page.subtitleView()->text(), "What Claude Code loads from main, estimated in tokens.");
  EXPECT_FALSE(page.startPicker()->isVisibleTo(&page));
  EXPECT_FALSE(page.progressView()->isVisibleTo(&page));
  EXPECT_TRUE(page.lookAgainButton()->isEnabled());
  auto* empty = qobject_cast<EmptyState*>(page.contentView());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->titleView()->text(), "Not read yet");
  ASSERT_NE(page.readButton(), nullptr);
  EXPECT_EQ(page.readButton()->text(), "Read it");
  EXPECT_FALSE(page.truncatedBanner()->isVisibleTo(&page));
  // Saved as a picture of the empty state before any read.
  look(page, "context-page-not-read");

  // The token came; the read itself is held.
  tasks.release(0);
  // Releasing task 0 hands over the token and starts task 1, the read itself, which stays held.
  // While it is pending, Look again is disabled and the progress view shows.
  ASSERT_EQ(tasks.started(), 2U);
  auto* loading = qobject_cast<Loading*>(page.contentView());
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->textView()->text(), "Reading main on GitHub");
  EXPECT_FALSE(page.lookAgainButton()->isEnabled());
  EXPECT_TRUE(page.progressView()->isVisibleTo(&page));
  // "Read it" while reading: the model lets the one read run.
  look(page, "context-page-first-read");

  tasks.releaseAll();
  // Once every task is done, the loading view gives way to a summary and the controls come back.
  EXPECT_NE(page.summary(), nullptr);
  EXPECT_TRUE(page.lookAgainButton()->isEnabled());
  EXPECT_FALSE(page.progressView()->isVisibleTo(&page));

  // Look again: the report stays while the new read runs.
  QTest::mouseClick(page.lookAgainButton(), Qt::LeftButton);
  // Look again starts a new token task. Releasing only the newest one (index started() - 1) lets
  // the new read begin but keeps it held, so the model is still working while the old summary
  // stays in the content view.
  tasks.release(tasks.started() - 1);
  EXPECT_TRUE(page.model()->isWorking());
  EXPECT_EQ(page.contentView()->findChild<ContextSummary*>(), page.summary());
  EXPECT_TRUE(page.progressView()->isVisibleTo(&page));
  look(page, "context-page-reading-again");
  tasks.releaseAll();
  EXPECT_FALSE(page.model()->isWorking());
}

// ConnectedAccount with false stores no account, so the token function yields nullopt. The page
// then shows the notice, and the empty lines() proves the fake server got no request. Here every
// task has finished by the time showPage returns.
TEST(ContextPage, AReadThatFindsNoTokenShowsTheNoticeAndKeepsTheEmptyState) {
  FakeRepository github(shopFiles());
  ConnectedAccount nobody(github, false);
  InlineTasks tasks;
  ContextPage page(liveContextModel(github, nobody, tasks, managed("acme", "shop", 42)));
  showPage(page);
  ASSERT_NE(page.noticeBanner()->banner(), nullptr);
  EXPECT_EQ(page.noticeBanner()->banner()->text(), "No connected GitHub account can reach this repository.");
  EXPECT_NE(qobject_cast<EmptyState*>(page.contentView()), nullptr);
  EXPECT_TRUE(github.lines().empty());
  look(page, "context-page-no-token");
}

TEST(ContextPage, AReportShowsTheTotalsTheItemsBiggestFirstAndWhatWasNotCounted) {
  FakeRepository github(shopFiles());
  ConnectedAccount account(github);
  InlineTasks tasks;
  ContextPage page(liveContextModel(github, account, tasks, managed("acme", "shop", 42)));
  showPage(page, {900, 1600});
  // If no summary came, the assertion message shows the model's notice text, when there is one, to
  // tell why.
  ASSERT_NE(page.summary(), nullptr) << (page.model()->notice() ? page.model()->notice()->text : "");

  EXPECT_EQ(page.subtitleView()->text(),
            "What Claude Code loads from main at c1, estimated in tokens: bytes divided by four.");
  // 157 is the session-start sum: 100 for CLAUDE.md, 50 for the imported style guide and 7 for the
  // skill's listing. The nested CLAUDE.md, the path rule and the skill's content load later and
  // are not in it.
  EXPECT_EQ(page.summary()->totalView()->text(), "157");
  std::vector<QString> badges;
  for (Badge* badge : page.summary()->badgesView()->findChildren<Badge*>()) badges.push_back(badge->text());
  EXPECT_EQ(badges, (std::vector<QString>{"Instructions 100", "Imported 50", "Skill description 7"}));
  // This figure covers the whole repository: 51,045 bytes divided by four is 12,761.25, rounded up
  // to 12,762.
  EXPECT_EQ(page.summary()->filesView()->text(), "9 files, 12,762 tokens if Claude read every one.");
  EXPECT_FALSE(page.truncatedBanner()->isVisibleTo(&page));

  EXPECT_EQ(page.startupSection()->noteView()->text(),
            "In every request of every session started in the root. Biggest first: this is where making it smaller "
            "pays most.");
  struct Line {
    QString path, detail, tokens, bar;
  };
  std::vector<Line> startup;
  for (ItemRow* row : rowsOf<ItemRow>(page.startupSection())) {
    ASSERT_NE(row->shareView(), nullptr);
    startup.push_back({row->pathView()->fullText(), row->detailView()->text(), row->tokensView()->text(),
                       row->shareView()->accessibleName()});
  }
  ASSERT_EQ(startup.size(), 3U);
  EXPECT_EQ(startup[0].path, "CLAUDE.md");
  EXPECT_EQ(startup[0].detail, "Instructions");
  // Shares are of the 157 session-start tokens: 100 / 157 is about 0.637, shown as 64 percent; 50
  // / 157 is about 0.318, shown as 32.
  EXPECT_EQ(startup[0].bar, "64 percent of the session start");
  EXPECT_EQ(startup[1].path, "docs/style.md");
  EXPECT_EQ(startup[1].detail, "Imported by CLAUDE.md");
  EXPECT_EQ(startup[1].tokens, "50");
  EXPECT_EQ(startup[1].bar, "32 percent of the session start");
  EXPECT_EQ(startup[2].detail, "Skill description");

  ASSERT_NE(page.laterSection(), nullptr);
  std::vector<QString> later;
  // Later items carry no share bar, since they are not part of the session-start sum. Only the set
  // of later rows is checked, not their order.
  for (ItemRow* row : rowsOf<ItemRow>(page.laterSection())) {
    EXPECT_EQ(row->shareView(), nullptr);
    later.push_back(row->pathView()->fullText() + " | " + row->detailView()->text());
  }
  EXPECT_THAT(later, ::testing::UnorderedElementsAre(
                         "packages/web/CLAUDE.md | Instructions, when Claude works in packages/web/",
                         ".claude/rules/ts.md | Rule for some files, when Claude reads src/**/*.ts, lib/*.ts",
                         ".claude/skills/review/SKILL.md | Skill content, when it is used"));

  // The import of notes/missing.md has no file behind it, so it is the one note. Each entry of
  // noteViews pairs the path label with the reason label.
  NotCounted* notCounted = page.notCounted();
  EXPECT_NE(notCounted->divider(), nullptr);
  ASSERT_EQ(notCounted->noteViews().size(), 1U);
  EXPECT_EQ(notCounted->noteViews()[0].first->text(), "notes/missing.md");
  EXPECT_EQ(notCounted->noteViews()[0].second->text(), "Imported by CLAUDE.md, but the repository has no such file.");

  // The picker offers the root and packages/web/, the only folder here with instructions of its
  // own. In the truncated test, where no such folder exists, the picker is hidden.
  ASSERT_TRUE(page.startPicker()->isVisibleTo(&page));
  ASSERT_EQ(page.startPicker()->count(), 2);
  EXPECT_EQ(page.startPicker()->itemText(0), "the root");
  EXPECT_EQ(page.startPicker()->itemText(1), "packages/web/");
  look(page, "context-page-report");
}

TEST(ContextPage, TheTreeShowsFoldersBiggestFirstAndKeepsOpenFoldersWhenTheStartChanges) {
  FakeRepository github(shopFiles());
  ConnectedAccount account(github);
  InlineTasks tasks;
  ContextPage page(liveContextModel(github, account, tasks, managed("acme", "shop", 42)));
  showPage(page, {900, 1700});
  FolderTree& tree = *page.folderTree();

  // Folders first, each group by size; .claude and docs, and alpha and beta, are of equal size
  // and keep the report's order.
  EXPECT_EQ(lineNames(tree), (std::vector<std::string>{"assets", ".claude", "docs", "packages", "alpha", "beta",
                                                        "CLAUDE.md", "tiny.txt"}));
  // Indentation grows by 16 per level, and a file gets 16 more than a folder at its level. So
  // packages (level 0, folder) is 0, tiny.txt (level 0, file) 16, packages/web (level 1, folder)
  // 16, and packages/web/CLAUDE.md (level 2, file) 48.
  EXPECT_EQ(tree.leadingOf(tree.indexOf("packages")), 0);
  EXPECT_EQ(tree.leadingOf(tree.indexOf("tiny.txt")), 16);
  // tiny.txt's five bytes divide to 1.25, which rounds up to 2.
  EXPECT_EQ(ContextWording::tokensOfBytes(tree.contents()->fileAt(tree.indexOf("tiny.txt"))->bytes), "2");
  FolderRow* packages = tree.rowOf("packages");
  ASSERT_NE(packages, nullptr);
  EXPECT_EQ(packages->toggleButton()->accessibleName(), "Open packages");
  // packages holds only the 120-byte packages/web/CLAUDE.md, so it shows 30 tokens. It gets no
  // badge or start button of its own; packages/web, which holds the instructions, gets both.
  EXPECT_EQ(packages->tokensView()->text(), "30");
  EXPECT_EQ(packages->loadsBadge(), nullptr);
  EXPECT_EQ(packages->startButton(), nullptr);
  // Closed folders are not built.
  EXPECT_FALSE(tree.indexOf("packages/web").isValid());

  // Opening a folder builds its rows, so packages/web can only be found after this click.
  QTest::mouseClick(packages->toggleButton(), Qt::LeftButton);
  EXPECT_EQ(packages->toggleButton()->accessibleName(), "Close packages");
  FolderRow* web = tree.rowOf("packages/web");
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(tree.leadingOf(tree.indexOf("packages/web")), 16);
  ASSERT_NE(web->loadsBadge(), nullptr);
  EXPECT_EQ(web->loadsBadge()->text(), "Loads 30");
  EXPECT_EQ(web->loadsBadge()->toolTip(), "When Claude works here: packages/web/CLAUDE.md");
  ASSERT_NE(web->startButton(), nullptr);
  EXPECT_EQ(web->startButton()->toolTip(), "Counts a session started in packages/web/");
  QTest::mouseClick(web->toggleButton(), Qt::LeftButton);
  EXPECT_EQ(tree.leadingOf(tree.indexOf("packages/web/CLAUDE.md")), 48);
  look(page, "context-page-tree-open");

  // Closed and opened again, the folder inside is still open.
  QTest::mouseClick(packages->toggleButton(), Qt::LeftButton);
  // Closing packages hides its rows, but reopening it shows packages/web still expanded.
  EXPECT_FALSE(tree.view()->isExpanded(tree.indexOf("packages")));
  QTest::mouseClick(packages->toggleButton(), Qt::LeftButton);
  EXPECT_TRUE(tree.view()->isExpanded(tree.indexOf("packages/web")));

  // Another start is counted again from the read: GitHub is not asked, the folders stay open.
  const std::size_t requests = github.lines().size();
  page.startPicker()->setFocus();
  // Key_Down on the focused combo box moves from the root (index 0) to packages/web/. The model
  // stores the start without the trailing slash.
  QTest::keyClick(page.startPicker(), Qt::Key_Down);
  EXPECT_EQ(page.model()->start(), "packages/web");
  EXPECT_EQ(page.startupSection()->noteView()->text(),
            "In every request of every session started in packages/web/. Biggest first: this is where making it "
            "smaller pays most.");
  EXPECT_EQ(github.lines().size(), requests);
  EXPECT_TRUE(tree.view()->isExpanded(tree.indexOf("packages")));
  EXPECT_TRUE(tree.view()->isExpanded(tree.indexOf("packages/web")));
  ASSERT_NE(tree.rowOf("packages/web"), nullptr);
  EXPECT_TRUE(tree.rowOf("packages/web")->isOpen());
  look(page, "context-page-started-in-web");

  // "Start here" on the folder that is the start already changes nothing.
  QSignalSpy changes(page.model().get(), &ObservableModel::changed);
  QTest::mouseClick(tree.rowOf("packages/web")->startButton(), Qt::LeftButton);
  EXPECT_EQ(changes.count(), 0);
}

TEST(ContextPage, ATruncatedListingWarnsAndEmptyTotalsDrawEmptyBars) {
  // An empty CLAUDE.md: one item of 0 tokens, so nothing has a share.
  FakeRepository github({{"CLAUDE.md", ""}, {"src/main.ts", padded("let a = 1;", 40)}}, true);
  ConnectedAccount account(github);
  InlineTasks tasks;
  ContextPage page(liveContextModel(github, account, tasks, managed("acme", "shop", 42)));
  showPage(page);
  ASSERT_NE(page.summary(), nullptr);

  EXPECT_TRUE(page.truncatedBanner()->isVisibleTo(&page));
  // The empty CLAUDE.md is the only session-start item and has 0 tokens, so the total is 0. A
  // share of a zero total comes out as a bar of 0 and 0 percent.
  EXPECT_EQ(page.summary()->totalView()->text(), "0");
  // src/main.ts is 40 bytes, so 10 tokens; the empty file adds none.
  EXPECT_EQ(page.summary()->filesView()->text(), "2 files, 10 tokens if Claude read every one.");
  const auto rows = rowsOf<ItemRow>(page.startupSection());
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0]->shareView()->value(), 0);
  EXPECT_EQ(rows[0]->shareView()->accessibleName(), "0 percent of the session start");
  // Nothing loads later, nothing was left out, and no folder has instructions of its own. So the
  // later section and the divider are absent, and the start picker is hidden.
  EXPECT_EQ(page.laterSection(), nullptr);
  EXPECT_EQ(page.notCounted()->divider(), nullptr);
  EXPECT_TRUE(page.notCounted()->noteViews().empty());
  EXPECT_FALSE(page.startPicker()->isVisibleTo(&page));
  look(page, "context-page-truncated");
}

// A report with nothing that loads and files but no folders holds no control. On a page shorter
// than it, Tab goes from "Look again" to each part in turn, each with its section's title in view.
TEST(ContextPage, OnAShortPageTabBringsEachPartOfAReportWithoutControlsIntoView) {
  // Two text files with no folders: nothing loads and nothing is clickable in the report itself.
  FakeRepository github({{"notes.txt", padded("n", 80)}, {"todo.txt", padded("t", 40)}});
  ConnectedAccount account(github);
  InlineTasks tasks;
  auto* page = new ContextPage(liveContextModel(github, account, tasks, managed("acme", "shop", 42)));
  PageRoom room(page);
  // At 560 by 300 the page is shorter than its report, so bringing a part into view needs
  // scrolling. settleLayouts runs the pending layouts before each check.
  showPage(room, {560, 300});
  settleLayouts();
  ASSERT_NE(page->folderTree(), nullptr);
  ActionButton* lookAgain = nullptr;
  // Look again is found by its text among all action buttons; if several matched, the last one
  // would be kept.
  for (auto* button : page->findChildren<ActionButton*>()) {
    if (button->text() == "Look again") lookAgain = button;
  }
  ASSERT_NE(lookAgain, nullptr);
  // Finds a section title by its exact text, or returns nullptr if no label has it.
  const auto titled = [&](const QString& title) -> QLabel* {
    for (auto* label : page->findChildren<QLabel*>()) {
      if (label->text() == title) return label;
    }
    return nullptr;
  };

  // Focus starts on Look again with a tab reason, as if Tab had reached it. Each Tab then goes to
  // the widget focused at that moment, and the three parts must come in this order with their
  // titles visible.
  lookAgain->setFocus(Qt::TabFocusReason);
  for (const char* title : {"At session start", "Not counted", "Folders and files"}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settleLayouts();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr) << title;
    EXPECT_TRUE(page->isAncestorOf(focused)) << title;
    EXPECT_TRUE(inView(*focused)) << title;
    QLabel* label = titled(QString::fromUtf8(title));
    ASSERT_NE(label, nullptr) << title;
    EXPECT_TRUE(inView(*label)) << title << " focus on " << stopName(*focused);
  }
  // The last stop is the folder tree itself.
  EXPECT_EQ(QApplication::focusWidget(), page->folderTree());
}

TEST(ContextWording, DetailLinesReasonsAndFigures) {
  // A via on an item replaces the kind's own word: this skill content reads "Imported by
  // CLAUDE.md", where the report's skill content read "Skill content".
  ContextItem skill{".claude/skills/x/SKILL.md", ContextKind::skillContent, 3};
  skill.via = "CLAUDE.md";
  ContextItem rule{".claude/rules/a.md", ContextKind::pathRule, 3};
  rule.patterns = std::vector<std::string>{"src/*.ts", "lib/*.ts"};
  // A nested item names its file and its folder, with a slash added: folder "web" becomes "web/".
  ContextItem nested{"web/AGENTS.md", ContextKind::agents, 3};
  nested.folder = "web";
  EXPECT_EQ(ContextWording::itemDetail(skill), "Imported by CLAUDE.md, when it is used");
  EXPECT_EQ(ContextWording::itemDetail(rule), "Rule for some files, when Claude reads src/*.ts, lib/*.ts");
  EXPECT_EQ(ContextWording::itemDetail(nested), "AGENTS.md, when Claude works in web/");
  // Only 1 takes the singular; 0 is plural. Thousands are grouped by the en_US locale that the
  // fixture pins.
  EXPECT_EQ(ContextWording::fileCount(1), "1 file");
  EXPECT_EQ(ContextWording::fileCount(0), "0 files");
  EXPECT_EQ(ContextWording::fileCount(2048), "2,048 files");

  // Each reason has its own sentence. The name of the importing file appears only where the note
  // carries one.
  const std::vector<std::pair<ContextNote, QString>> notes{
      {{"a.md", ContextNote::Reason::missing, "CLAUDE.md"}, "Imported by CLAUDE.md, but the repository has no such file."},
      {{"../b.md", ContextNote::Reason::outside, std::nullopt},
       "A file from outside the repository, so it cannot be counted here."},
      {{"c.md", ContextNote::Reason::tooDeep, "d.md"},
       "Imported by d.md, more than four imports away from an instruction file: not loaded."},
      {{"e.md", ContextNote::Reason::unreadable, std::nullopt}, "A file that is no text Quorvalent could read: not counted."},
      {{"f.md", ContextNote::Reason::tooLarge, std::nullopt}, "A file over 4 MiB: Claude Code skips it."},
  };
  for (const auto& [note, reason] : notes) EXPECT_EQ(ContextWording::reasonText(note), reason);

  // Percent rounds to the nearest whole, with halves going up: 0.125 gives 13 and 0.0049 gives 0.
  EXPECT_EQ(ContextWording::percent(0.125), 13);
  EXPECT_EQ(ContextWording::percent(0.0049), 0);
  EXPECT_EQ(ContextWording::percent(1.0), 100);
  // tokensOfBytes rounds up: 4 bytes give 1, 5 give 2, and 0 gives 0.
  EXPECT_EQ(ContextWording::tokensOfBytes(0), "0");
  EXPECT_EQ(ContextWording::tokensOfBytes(4), "1");
  EXPECT_EQ(ContextWording::tokensOfBytes(5), "2");
  EXPECT_EQ(ContextWording::number(1234567), "1,234,567");
}
