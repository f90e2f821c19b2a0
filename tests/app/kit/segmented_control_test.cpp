#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <set>
#include <vector>

#include "kit/segmented_control.hpp"
#include "kit/tokens.hpp"
#include "support/keyboard_walk.hpp"
#include "support/view_pictures.hpp"

using namespace qv;

namespace {

const QStringList elevenTitles{"Repositories", "GitHub", "Settings", "Statusline", "Skills", "Agents",
                               "Hooks", "Rules", "MCP", "Plugins", "Context"};

int rowsOf(const SegmentedControl& control) {
  std::set<int> tops;
  for (int index = 0; index < control.count(); ++index) tops.insert(control.segment(index)->y());
  return static_cast<int>(tops.size());
}

// The keys that reach `widget` from a child that passed them on, as a page around a strip would
// take them.
class KeysPassedOn : public QObject {
 public:
  explicit KeysPassedOn(QWidget& widget) { widget.installEventFilter(this); }
  std::vector<int> keys;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(event)->key());
    return false;
  }
};

// The eleven-tab strip at a share of the width one row needs, shown on a page of its own,
// between two buttons where asked.
struct StripOnAPage {
  explicit StripOnAPage(double widthShare, bool betweenButtons = false)
      : control(new SegmentedControl(elevenTitles)),
        page(Tokens::Colors::pageBackground.current(), static_cast<int>(control->sizeHint().width() * widthShare) + 24) {
    if (betweenButtons) before = page.add(new QPushButton("Before", &page));
    page.add(control);
    if (betweenButtons) after = page.add(new QPushButton("After", &page));
  }
  void show() {
    ASSERT_TRUE(qv::testing::showActive(page));
  }

  SegmentedControl* control;
  qv::testing::Page page;
  QPushButton* before = nullptr;
  QPushButton* after = nullptr;
};

}  // namespace

// Tab stops only at the chosen segment, so the arrows are the way between segments: Right and
// Left choose the next and the previous in the strip's order, whichever row it stands in, passing
// over disabled segments, and at either end they leave the strip as it is and go on to the page.
TEST(SegmentedControl, RightAndLeftChooseTheNextAndPreviousSegmentInOrderOnEveryRow) {
  struct Case {
    double widthShare;  // of the width one row needs
    int rows;
    // Disabled: the segments either side of each row's break and the last one.
    bool disabledAtTheBreaksAndEnd = false;
  };
  // Each case stops at its own first failure and the others still run.
  const auto walk = [](const Case& tried) {
    SCOPED_TRACE(std::to_string(tried.rows) + " rows" + (tried.disabledAtTheBreaksAndEnd ? ", some disabled" : ""));
    StripOnAPage strip(tried.widthShare);
    SegmentedControl* control = strip.control;
    strip.show();
    ASSERT_EQ(rowsOf(*control), tried.rows);
    if (tried.disabledAtTheBreaksAndEnd) {
      for (int index = 1; index < control->count(); ++index) {
        if (control->segment(index)->y() == control->segment(index - 1)->y()) continue;
        control->segment(index - 1)->setEnabled(false);
        control->segment(index)->setEnabled(false);
      }
      control->segment(control->count() - 1)->setEnabled(false);
    }
    std::vector<int> enabled;
    for (int index = 0; index < control->count(); ++index) {
      if (control->segment(index)->isEnabled()) enabled.push_back(index);
    }
    ASSERT_EQ(enabled.front(), 0);

    KeysPassedOn passedOn(strip.page);
    control->segment(0)->setFocus(Qt::TabFocusReason);
    QSignalSpy chosen(control, &SegmentedControl::currentChanged);
    for (std::size_t at = 1; at < enabled.size(); ++at) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
      ASSERT_EQ(control->currentIndex(), enabled[at]);
      ASSERT_EQ(QApplication::focusWidget(), control->segment(enabled[at]));
    }
    EXPECT_TRUE(passedOn.keys.empty());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(control->currentIndex(), enabled.back());
    EXPECT_EQ(QApplication::focusWidget(), control->segment(enabled.back()));
    EXPECT_EQ(passedOn.keys, std::vector<int>{Qt::Key_Right}) << "Right at the end stays in the strip";

    for (auto at = static_cast<std::ptrdiff_t>(enabled.size()) - 2; at >= 0; --at) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
      ASSERT_EQ(control->currentIndex(), enabled[static_cast<std::size_t>(at)]);
      ASSERT_EQ(QApplication::focusWidget(), control->segment(enabled[static_cast<std::size_t>(at)]));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(control->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), control->segment(0));
    EXPECT_EQ(passedOn.keys, (std::vector<int>{Qt::Key_Right, Qt::Key_Left})) << "Left at the start stays in the strip";
    // Each press told once, and only the presses that moved.
    EXPECT_EQ(chosen.count(), 2 * (static_cast<int>(enabled.size()) - 1));
  };
  for (const Case& tried : {Case{1.0, 1}, Case{0.6, 2}, Case{0.4, 3}, Case{0.6, 2, true}, Case{0.4, 3, true}}) {
    walk(tried);
  }
}

// Up and Down do on a strip of several rows what they do on one: they choose nothing and go on
// to the page, so a press never opens a tab the person cannot foresee from the strip's order.
TEST(SegmentedControl, UpAndDownLeaveTheChosenSegmentAndGoOnToThePageOnEveryRow) {
  // Each case stops at its own first failure and the others still run.
  const auto press = [](double widthShare, int rows) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    StripOnAPage strip(widthShare);
    SegmentedControl* control = strip.control;
    strip.show();
    ASSERT_EQ(rowsOf(*control), rows);
    KeysPassedOn passedOn(strip.page);
    std::vector<int> expected;
    for (int index = 0; index < control->count(); ++index) {
      control->setCurrentIndex(index);
      control->segment(index)->setFocus(Qt::TabFocusReason);
      for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down}) {
        QTest::keyClick(QApplication::focusWidget(), key);
        ASSERT_EQ(control->currentIndex(), index)
            << (key == Qt::Key_Up ? "Up" : "Down") << " on " << elevenTitles[index].toStdString();
        ASSERT_EQ(QApplication::focusWidget(), control->segment(index));
        expected.push_back(key);
      }
    }
    EXPECT_EQ(passedOn.keys, expected);
  };
  for (const auto& [widthShare, rows] : {std::pair{1.0, 1}, std::pair{0.6, 2}, std::pair{0.4, 3}}) press(widthShare, rows);
}

// Tab and Shift+Tab meet the chosen segment, also where the navigation chose it after the person
// had clicked another and moved the focus on from there, or before the strip ever had the focus;
// Space there changes nothing.
TEST(SegmentedControl, TabAndShiftTabMeetTheChosenSegmentHoweverItWasChosen) {
  const auto enter = [](bool clickedBefore) {
    SCOPED_TRACE(clickedBefore ? "another clicked before" : "chosen before any focus");
    StripOnAPage strip(1.0, true);
    SegmentedControl* control = strip.control;
    if (!clickedBefore) control->setCurrentIndex(5);
    strip.show();
    if (clickedBefore) {
      QTest::mouseClick(control->segment(3), Qt::LeftButton);
      ASSERT_EQ(control->currentIndex(), 3);
      control->setCurrentIndex(5);
      // Right from the focused segment, which is no longer chosen, moves the focus alone.
      QTest::keyClick(control->segment(3), Qt::Key_Right);
      ASSERT_EQ(QApplication::focusWidget(), control->segment(4));
      ASSERT_EQ(control->currentIndex(), 5);
    }
    for (QPushButton* from : {strip.before, strip.after}) {
      const bool forward = from == strip.before;
      from->setFocus(Qt::OtherFocusReason);
      QTest::keyClick(from, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
      ASSERT_EQ(QApplication::focusWidget(), control->segment(5)) << (forward ? "Tab" : "Shift+Tab");
      QSignalSpy chosen(control, &SegmentedControl::currentChanged);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
      EXPECT_EQ(control->currentIndex(), 5);
      EXPECT_EQ(chosen.count(), 0);
    }
  };
  for (const bool clickedBefore : {true, false}) enter(clickedBefore);
}
