#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <vector>

#include "kit/buttons.hpp"
#include "kit/measured_rows.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/scrolling.hpp"
#include "support/keyboard_walk.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

TEST(ScrollVertically, TabPassesAnAreaByUnlessItsTextAloneHasSomethingToScrollAndThenItShowsARing) {
  struct Case {
    const char* name;
    bool control;     // the content holds a button
    int textHeight;   // of a label in the content, in an area 120 high
    const char* stop; // what Tab from "Before" comes to
  };
  for (const Case& each : {Case{"a control", true, 400, "Inside"}, Case{"short text", false, 40, "After"},
                           Case{"long text", false, 400, "area"}}) {
    SCOPED_TRACE(each.name);
    QWidget window;
    auto* before = new ActionButton(QStringLiteral("Before"));
    auto* after = new ActionButton(QStringLiteral("After"));
    auto* area = new QScrollArea;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* text = new QLabel(QStringLiteral("Text"));
    text->setFixedHeight(each.textHeight);
    column->addWidget(text);
    if (each.control) column->addWidget(new ActionButton(QStringLiteral("Inside")));
    area->setWidget(content);
    area->setWidgetResizable(true);
    scrollVertically(*area);
    area->setFixedHeight(120);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(area);
    layout->addWidget(after);
    ASSERT_TRUE(qv::testing::showActive(window));

    before->setFocus(Qt::OtherFocusReason);
    tabStep(window, true);
    QWidget* reached = QApplication::focusWidget();
    ASSERT_NE(reached, nullptr);
    EXPECT_EQ(reached == area ? std::string("area") : reached->property("text").toString().toStdString(), each.stop);
    EXPECT_TRUE(showsFocusMark(*reached));
    if (reached == area) savePicture(window, "scrolling-area-keyboard-focus");
    // Back the same way.
    tabStep(window, false);
    EXPECT_EQ(QApplication::focusWidget(), before);
  }
}

// An area that scrolls up and down only is never narrower than its content's least width, which
// it would cut off at its right edge; the width follows the content as it changes, and a least
// width the area was given stays its floor.
TEST(ScrollVertically, AnAreaIsNeverNarrowerThanItsContentsLeastWidth) {
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  auto* area = new QScrollArea;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* wide = new QWidget;
  wide->setMinimumSize(300, 40);
  column->addWidget(wide);
  area->setWidget(content);
  area->setWidgetResizable(true);
  scrollVertically(*area);
  row->addWidget(area, 1);
  row->addWidget(new QLabel(QStringLiteral("beside")));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.resize(120, 200);
  settleLayouts();
  EXPECT_GE(area->width(), content->minimumSizeHint().width());
  EXPECT_LE(content->width(), area->viewport()->width());

  wide->setMinimumWidth(420);
  window.resize(120, 200);
  settleLayouts();
  EXPECT_LE(content->width(), area->viewport()->width());
  EXPECT_GE(content->width(), 420);

  QScrollArea floor;
  floor.setMinimumWidth(500);
  floor.setWidget(new QWidget);
  scrollVertically(floor);
  EXPECT_EQ(floor.minimumWidth(), 500);

  // A least width given after the set-up is a floor too, kept through later layouts.
  area->setMinimumWidth(480);
  window.resize(120, 200);
  settleLayouts();
  wide->setMinimumWidth(100);
  settleLayouts();
  EXPECT_EQ(area->minimumWidth(), 480);
}

// Tab through cards in an area: each card whose switch the keyboard reaches shows whole (the line
// under its control too), the last stop shows the closing note below it, and Shift+Tab back to
// the first stop shows the title above it.
TEST(ScrollVertically, TheKeyboardShowsEachCardWholeAndWhatStandsBeforeTheFirstStopAndAfterTheLast) {
  QWidget window;
  auto* before = new ActionButton(QStringLiteral("Before"));
  auto* area = new QScrollArea;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* title = new QLabel(QStringLiteral("Title"));
  title->setFixedHeight(60);
  column->addWidget(title);
  std::vector<QWidget*> cards;
  for (int number = 1; number <= 4; ++number) {
    auto* inside = new QWidget;
    auto* lines = new QVBoxLayout(inside);
    lines->addWidget(new ActionButton(QStringLiteral("Card %1").arg(number)));
    auto* line = new QLabel(QStringLiteral("What card %1 does").arg(number));
    line->setFixedHeight(50);
    lines->addWidget(line);
    cards.push_back(card(inside, 8));
    column->addWidget(cards.back());
  }
  auto* note = new QLabel(QStringLiteral("Closing note"));
  note->setFixedHeight(60);
  column->addWidget(note);
  area->setWidget(content);
  area->setWidgetResizable(true);
  scrollVertically(*area);
  area->setFixedHeight(200);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(before);
  layout->addWidget(area);
  ASSERT_TRUE(qv::testing::showActive(window));
  ASSERT_LE(cards.front()->height(), area->viewport()->height());

  before->setFocus(Qt::OtherFocusReason);
  for (QWidget* each : cards) {
    tabStep(window, true);
    ASSERT_TRUE(each->isAncestorOf(QApplication::focusWidget()));
    EXPECT_TRUE(inView(*each)) << QApplication::focusWidget()->property("text").toString().toStdString();
  }
  EXPECT_TRUE(inView(*note));
  for (std::size_t back = 1; back < cards.size(); ++back) tabStep(window, false);
  ASSERT_TRUE(cards.front()->isAncestorOf(QApplication::focusWidget()));
  EXPECT_TRUE(inView(*title));
}

// An area inside the column that Tab passes by (its text shows whole: nothing to scroll) is no stop
// after the last one: the last stop still shows the closing note below.
TEST(ScrollVertically, AnAreaTabPassesByDoesNotHideWhatStandsAfterTheLastStop) {
  QWidget window;
  auto* before = new ActionButton(QStringLiteral("Before"));
  auto* area = new QScrollArea;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* first = new ActionButton(QStringLiteral("First"));
  column->addWidget(first);
  auto* title = new QLabel(QStringLiteral("Title"));
  title->setFixedHeight(60);
  column->addWidget(title);
  auto* last = new ActionButton(QStringLiteral("Last"));
  column->addWidget(last);
  auto* report = new QScrollArea;
  auto* text = new QLabel(QStringLiteral("A report of text alone"));
  report->setWidget(text);
  report->setWidgetResizable(true);
  scrollVertically(*report);
  report->setFixedHeight(120);
  column->addWidget(report);
  auto* note = new QLabel(QStringLiteral("Closing note"));
  note->setFixedHeight(40);
  column->addWidget(note);
  area->setWidget(content);
  area->setWidgetResizable(true);
  scrollVertically(*area);
  area->setFixedHeight(200);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(before);
  layout->addWidget(area);
  ASSERT_TRUE(qv::testing::showActive(window));
  ASSERT_EQ(report->verticalScrollBar()->maximum(), 0);
  ASSERT_FALSE(inView(*note));

  before->setFocus(Qt::OtherFocusReason);
  tabStep(window, true);
  tabStep(window, true);
  ASSERT_EQ(QApplication::focusWidget(), last);
  EXPECT_TRUE(inView(*last));
  EXPECT_TRUE(inView(*note));
}

namespace {

// A column of 10 rows 20 high in a holder, under a block of `above` in an area 200
// high: where the column stands against the area's view is set by `above` and the scroll.
struct MeasuredRowsFixture {
  QScrollArea area;
  QWidget* block = new QWidget;
  MeasuredRows* rows = new MeasuredRows([](std::size_t, int) { return 20; },
                                        [](std::size_t row) { return new QLabel(QString::number(row)); });

  explicit MeasuredRowsFixture(int above) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    block->setFixedHeight(above);
    column->addWidget(block);
    // The holder between the area and the column is as tall as the column: only the area's view
    // cuts what shows.
    auto* holder = new QWidget;
    (new QVBoxLayout(holder))->addWidget(rows);
    column->addWidget(holder);
    column->addStretch(1);
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(300, 200);
    rows->setRowCount(10);
    area.show();
  }
};

}  // namespace

// A column just below the view has the rows a short scroll would uncover, whether it came there
// straight or scrolled out of view; one well below has none.
TEST(MeasuredRows, RowsJustOutOfViewAreMadeWhereverTheColumnStoodBefore) {
  struct Case {
    const char* name;
    int above;
    bool scrolledFirst;  // into view and back
    bool made;
  };
  for (const Case& each : {Case{"just below", 230, false, true}, Case{"just below again", 230, true, true},
                           Case{"well below", 600, false, false}}) {
    SCOPED_TRACE(each.name);
    MeasuredRowsFixture fixture(each.above);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fixture.area));
    settleLayouts();
    if (each.scrolledFirst) {
      fixture.area.verticalScrollBar()->setValue(fixture.area.verticalScrollBar()->maximum());
      settleLayouts();
      fixture.area.verticalScrollBar()->setValue(0);
      settleLayouts();
    }
    EXPECT_TRUE(fixture.rows->shownArea().isEmpty());
    EXPECT_EQ(!fixture.rows->madeRows().empty(), each.made);
  }
}
