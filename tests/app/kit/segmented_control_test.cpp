#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <set>

#include "kit/segmented_control.hpp"
#include "kit/tokens.hpp"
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

}  // namespace

// Tab stops only at the chosen segment, so the arrows are the way between segments: Right and
// Left choose the next and the previous in the strip's order, whichever row it stands in, and
// at either end they leave the strip as it is.
TEST(SegmentedControl, RightAndLeftChooseTheNextAndPreviousSegmentInOrderOnEveryRow) {
  struct Case {
    double widthShare;  // of the width one row needs
    int rows;
  };
  // Each case stops at its own first failure and the others still run.
  const auto walk = [](const Case& tried) {
    SCOPED_TRACE(std::to_string(tried.rows) + " rows");
    auto* control = new SegmentedControl(elevenTitles);
    const int width = static_cast<int>(control->sizeHint().width() * tried.widthShare);
    qv::testing::Page page(Tokens::Colors::pageBackground.current(), width + 24);
    page.add(control);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_EQ(rowsOf(*control), tried.rows);

    control->segment(0)->setFocus(Qt::TabFocusReason);
    QSignalSpy chosen(control, &SegmentedControl::currentChanged);
    for (int index = 1; index < control->count(); ++index) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
      ASSERT_EQ(control->currentIndex(), index);
      ASSERT_EQ(QApplication::focusWidget(), control->segment(index));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(control->currentIndex(), control->count() - 1);
    EXPECT_EQ(QApplication::focusWidget(), control->segment(control->count() - 1));

    for (int index = control->count() - 2; index >= 0; --index) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
      ASSERT_EQ(control->currentIndex(), index);
      ASSERT_EQ(QApplication::focusWidget(), control->segment(index));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(control->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), control->segment(0));
    // Each press told once, and only the presses that moved.
    EXPECT_EQ(chosen.count(), 2 * (control->count() - 1));
  };
  for (const Case& tried : {Case{1.0, 1}, Case{0.6, 2}, Case{0.4, 3}}) walk(tried);
}
