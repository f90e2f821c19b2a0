#include "review/diff_view.hpp"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <set>
#include <string>

#include "kit/code_text.hpp"
#include "kit/tokens.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

using Kind = TextDiff::Line::Kind;

// "line 1\n" … "line n\n".
std::string numbered(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// `text` with line `number` (from 1) replaced.
std::string replacing(std::string text, int number, const std::string& by) {
  const std::string old = "line " + std::to_string(number) + "\n";
  text.replace(text.find(old), old.size(), by + "\n");
  return text;
}

// Whether anything but `background` is painted inside `area` of `picture`.
bool paintedIn(const QImage& picture, QRect area, const QColor& background) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (!near(picture.pixelColor(x, y), background, 8)) return true;
    }
  }
  return false;
}

struct DiffShown {
  qv::testing::Page page;
  DiffView* view;
  explicit DiffShown(TextDiff diff, int width = 704)
      : page(Tokens::Colors::pageBackground.current(), width), view(page.add(new DiffView(std::move(diff)))) {
    page.show();
    // Taller than the offscreen screen, which a window is not sized beyond by itself.
    page.resize(width, page.heightForWidth(width));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
  }
  std::vector<Kind> kinds() const {
    std::vector<Kind> out;
    for (const DiffLine* line : view->lines()) out.push_back(line->line().kind);
    return out;
  }
};

}  // namespace

TEST(DiffView, EachLineShowsTheNumbersItHasItsMarkAndItsTintAndEveryNumberColumnIsEquallyWide) {
  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    // Line 2 changed, an empty line and a line of spaces kept, one line added at the end.
    DiffShown shown(TextDiff("alpha\nbeta\n\n   \nend\n", "alpha\nBETA\n\n   \nend\nadded\n"));
    const QImage picture = savePicture(shown.page, dark ? "diff-view-lines-dark" : "diff-view-lines-light");
    const auto lines = shown.view->lines();
    ASSERT_EQ(shown.kinds(), (std::vector<Kind>{Kind::same, Kind::removed, Kind::added, Kind::same, Kind::same,
                                                Kind::same, Kind::added}));
    EXPECT_EQ(shown.view->accessibleName(), QStringLiteral("The file before and after: 2 lines added, 1 removed"));

    const int lineHeight = QFontMetrics(lines[0]->textView()->font()).height();
    const QRect firstBefore = lines[0]->beforeRect();
    QFont numbers = codeFont();
    numbers.setPixelSize(11);
    for (DiffLine* line : lines) {
      const QPoint at = line->mapTo(&shown.page, QPoint(0, 0));
      const QColor tint = line->line().kind == Kind::added     ? Tokens::Colors::addedBackground.current()
                          : line->line().kind == Kind::removed ? Tokens::Colors::removedBackground.current()
                                                               : Tokens::Colors::fieldBackground.current();
      EXPECT_EQ(picture.pixelColor(at + QPoint(2, 1)), tint);
      // A removed line shows only its old number, an added line only its new one.
      EXPECT_EQ(paintedIn(picture, line->beforeRect().translated(at), tint), line->line().before.has_value());
      EXPECT_EQ(paintedIn(picture, line->afterRect().translated(at), tint), line->line().after.has_value());
      EXPECT_EQ(line->beforeRect(), firstBefore.translated(0, line->beforeRect().y() - firstBefore.y()));
      EXPECT_GE(line->beforeRect().width(), QFontMetrics(numbers).horizontalAdvance(QStringLiteral("0000")));
      // Empty lines and lines of spaces keep a full row.
      EXPECT_GE(line->height(), lineHeight);
      // The box never reaches past its room.
      EXPECT_LE(line->mapTo(&shown.page, QPoint(line->width(), 0)).x(), 704 - 12);
    }
    EXPECT_EQ(lines[1]->beforeText(), QStringLiteral("2"));
    EXPECT_EQ(lines[1]->afterText(), QString());
    EXPECT_EQ(lines[2]->afterText(), QStringLiteral("2"));
    EXPECT_EQ(lines[2]->beforeText(), QString());
    EXPECT_EQ(lines[3]->textView()->text(), QStringLiteral(" "));
    EXPECT_EQ(lines[4]->textView()->text(), QStringLiteral("   "));
    const std::vector<QString> marks = {lines[0]->markView()->accessibleName(), lines[1]->markView()->accessibleName(),
                                        lines[2]->markView()->accessibleName()};
    EXPECT_EQ(marks, (std::vector<QString>{"unchanged", "removed", "added"}));
  }
}

TEST(DiffView, AVeryLongLineWithoutSpacesWrapsInsideANarrowBox) {
  ScopedLook light(false);
  const std::string longLine(3000, 'x');
  DiffShown shown(TextDiff("{}\n", "{\"" + longLine + "\": 1}\n"), 400);
  savePicture(shown.page, "diff-view-long-line-light");
  EXPECT_EQ(shown.page.width(), 400);
  EXPECT_LE(shown.view->width(), 400 - 24);
  const DiffLine* added = shown.view->lines().at(1);
  EXPECT_LE(added->textView()->mapTo(&shown.page, QPoint(added->textView()->width(), 0)).x(), 400 - 12);
  // 3,000 characters of at least 5 px each on lines under 300 px need at least 50 lines.
  EXPECT_GE(added->height(), 50 * QFontMetrics(added->textView()->font()).height());
}

TEST(DiffView, ShowsOnlyTheChangesWithThreeLinesAroundAndPartsRunsFarApart) {
  ScopedLook light(false);
  const std::string forty = numbered(40);
  struct Case {
    const char* name;
    TextDiff diff;
    std::size_t rows;
    int separators;
  };
  const Case cases[] = {
      // One line added in the middle: itself and three lines on each side.
      {"middle", TextDiff(forty, replacing(forty, 20, "line 20\nnew")), 7, 0},
      // At the start there is nothing above to show.
      {"start", TextDiff(forty, replacing(forty, 1, "changed")), 5, 0},
      // Six unchanged lines between two changes keep one run; seven part it.
      {"six apart", TextDiff(forty, replacing(replacing(forty, 10, "a"), 17, "b")), 3 + 2 + 6 + 2 + 3, 0},
      {"seven apart", TextDiff(forty, replacing(replacing(forty, 10, "a"), 18, "b")), 2 * (3 + 2 + 3), 1},
      // A created file is all added lines numbered from 1; an emptied one all removed lines.
      {"created", TextDiff(std::nullopt, "a\nb\nc\n"), 3, 0},
      {"emptied", TextDiff("a\nb\n", ""), 2, 0},
  };
  for (const auto& c : cases) {
    DiffShown shown(c.diff);
    savePicture(shown.page, std::string("diff-view-") + c.name + "-light");
    EXPECT_EQ(shown.view->lines().size(), c.rows) << c.name;
    EXPECT_EQ(shown.view->separatorCount(), c.separators) << c.name;
  }
  {
    DiffShown created(cases[4].diff);
    std::vector<QString> numbers;
    for (const DiffLine* line : created.view->lines()) numbers.push_back(line->beforeText() + "|" + line->afterText());
    EXPECT_EQ(numbers, (std::vector<QString>{"|1", "|2", "|3"}));
  }
  // The separator row shows "⋯" on the page background across the box.
  DiffShown parted(cases[3].diff);
  const QImage picture = savePicture(parted.page, "diff-view-separator-light");
  const QRect separator = parted.view->separatorRects().at(0).translated(parted.view->pos());
  EXPECT_EQ(picture.pixelColor(separator.left() + 2, separator.center().y()), Tokens::Colors::pageBackground.current());
  EXPECT_TRUE(paintedIn(picture, QRect(separator.center() - QPoint(6, 3), QSize(12, 6)), Tokens::Colors::pageBackground.current()));
  EXPECT_EQ(parted.view->accessibleName(), QStringLiteral("The file before and after: 2 lines added, 2 removed"));
}

TEST(DiffView, IdenticalTextsGiveAnEmptyFramedBoxAndAnEqualDiffIsNotDrawnAgain) {
  ScopedLook light(false);
  DiffShown same(TextDiff("a\nb\n", "a\nb\n"), 300);
  const QImage picture = savePicture(same.page, "diff-view-identical-light");
  EXPECT_TRUE(same.view->lines().empty());
  EXPECT_EQ(same.view->height(), 12);
  EXPECT_EQ(same.view->accessibleName(), QStringLiteral("The file before and after: 0 lines added, 0 removed"));
  const QPoint middle = same.view->geometry().center();
  EXPECT_EQ(picture.pixelColor(middle), Tokens::Colors::fieldBackground.current());
  EXPECT_TRUE(near(picture.pixelColor(same.view->geometry().left(), middle.y()), Tokens::Colors::border.current(), 8));

  const TextDiff changed("a\n", "b\n");
  same.view->setDiff(changed);
  // The lines are made as they come into view: the window grows to show them.
  same.page.resize(300, same.page.heightForWidth(300));
  const auto drawn = same.view->lines();
  ASSERT_EQ(drawn.size(), 2u);
  same.view->setDiff(TextDiff("a\n", "b\n"));
  EXPECT_EQ(same.view->lines(), drawn);
  same.view->setDiff(TextDiff());
  EXPECT_TRUE(same.view->lines().empty());
  EXPECT_TRUE(same.view->rows().empty());
}

TEST(DiffView, ALongDiffIsAsHighAsAllItsLinesButMakesOnlyThoseInViewAndTheEndShowsTheLastLine) {
  std::string before;
  std::string after;
  for (int i = 1; i <= 3000; ++i) {
    before += "  \"setting" + std::to_string(i) + "\": \"value\",\n";
    // Every hundredth new line is long and wraps onto several lines.
    after += "  \"setting" + std::to_string(i) + "\": \"" + (i % 100 == 0 ? std::string(300, 'w') : "changed") + "\",\n";
  }
  after += "last line\n";
  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    // A diff of every line of a long file in a window that shows a few dozen of them.
    ScrolledPage scrolled(new DiffView(TextDiff(before, after)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scrolled.area));
    DiffView& view = *scrolled.view;
    ASSERT_EQ(view.rows().size(), 6001u);
    ASSERT_EQ(view.rows().back()->text.view(), "last line");
    const int lineHeight = QFontMetrics(codeFont()).height();
    EXPECT_GE(view.height(), 6001 * lineHeight);

    // Only the lines in view and a little around them are made, each where its row stands, as
    // high as it needs: its text is never cut.
    const auto checkMade = [&](const char* where) {
      const auto lines = view.lines();
      EXPECT_GT(lines.size(), 10u) << where;
      EXPECT_LT(lines.size(), 150u) << where;
      std::set<std::string> made;
      for (const DiffLine* line : lines) {
        made.insert(line->line().id());
        EXPECT_EQ(line->geometry().translated(line->parentWidget()->mapTo(&view, QPoint(0, 0))),
                  view.rowRect(static_cast<std::size_t>(
                      std::ranges::find_if(view.rows(), [&](const auto* row) { return row && *row == line->line(); }) -
                      view.rows().begin())))
            << where;
        EXPECT_EQ(line->height(), line->heightForWidth(line->width())) << where;
        EXPECT_GE(line->textView()->height(), line->textView()->heightForWidth(line->textView()->width())) << where;
      }
      // Every line the window shows is made.
      const QRect shown = scrolled.shown();
      int inView = 0;
      for (std::size_t row = 0; row < view.rows().size(); ++row) {
        if (!view.rowRect(row).intersects(shown)) continue;
        ++inView;
        EXPECT_TRUE(made.contains(view.rows()[row]->id())) << where << " " << row;
      }
      EXPECT_GT(inView, 10) << where;
    };
    checkMade("top");
    EXPECT_EQ(view.lines().front()->line(), *view.rows().front());

    scrolled.scrollTo(scrolled.area.verticalScrollBar()->maximum() / 2);
    checkMade("middle");

    scrolled.scrollToEnd();
    checkMade("end");
    const DiffLine* last = view.lines().back();
    ASSERT_EQ(last->line(), *view.rows().back());
    EXPECT_EQ(last->textView()->text(), QStringLiteral("last line"));
    EXPECT_EQ(last->afterText(), QStringLiteral("3001"));
    // The last line stands whole inside the window, above the box's lower edge.
    const QRect inWindow(last->mapTo(scrolled.area.viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scrolled.area.viewport()->rect().contains(inWindow));
    const QImage picture = savePicture(scrolled.area, dark ? "diff-view-long-end-dark" : "diff-view-long-end-light");
    const QColor added = Tokens::Colors::addedBackground.current();
    EXPECT_EQ(picture.pixelColor(inWindow.topLeft() + QPoint(2, 1)), added);
    EXPECT_TRUE(paintedIn(picture, last->afterRect().translated(inWindow.topLeft()), added));
    EXPECT_TRUE(paintedIn(picture, last->textView()->geometry().translated(inWindow.topLeft()), added));
  }
}
