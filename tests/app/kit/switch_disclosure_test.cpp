/*
 * Tests two kit widgets on a shown page. A Switch flips, and emits clicked with its new state, on
 * a mouse click or Space while enabled; setChecked alone emits nothing. Its track is drawn in the
 * accent colour when on and the border colour when off. A Disclosure calls its factory on the
 * first open only, then shows and hides that same content as its button is clicked, with a down
 * arrow while open.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "kit/disclosure.hpp"
#include "kit/switch.hpp"
#include "kit/tokens.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

TEST(Switch, OnlyAClickOrSpaceFlipsItAndReportsTheNewState) {
  qv::testing::Page page(Tokens::Colors::pageBackground.current(), 200);
  auto* off = page.add(new Switch(QStringLiteral("Add Planner")));
  auto* on = page.add(new Switch(QStringLiteral("Add Reviewer")));
  auto* disabled = page.add(new Switch(QStringLiteral("Add Tester")));
  on->setChecked(true);
  disabled->setEnabled(false);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

  EXPECT_EQ(off->accessibleName(), "Add Planner");
  EXPECT_TRUE(off->text().isEmpty());
  QSignalSpy clicks(off, &Switch::clicked);
  off->setChecked(true);  // showing a state says nothing
  off->setChecked(false);
  EXPECT_EQ(clicks.count(), 0);
  QTest::mouseClick(off, Qt::LeftButton);
  QTest::keyClick(on, Qt::Key_Space);
  QTest::mouseClick(disabled, Qt::LeftButton);
  // The spy watches only `off`, so one emission means setChecked emitted nothing and the click
  // emitted once; Space flipped `on`, and the disabled switch stayed unchanged.
  ASSERT_EQ(clicks.count(), 1);
  EXPECT_TRUE(clicks.front().front().toBool());
  EXPECT_TRUE(off->isChecked());
  EXPECT_FALSE(on->isChecked());
  EXPECT_FALSE(disabled->isChecked());

  const QImage picture = savePicture(page, "switches");
  // Sampled 6 px inside each track's end at mid-height: the left end of the now-checked `off`, the
  // right end of the now-unchecked `on`.
  const QPoint onTrack = off->mapTo(&page, QPoint(6, off->height() / 2));
  const QPoint offTrack = on->mapTo(&page, QPoint(off->width() - 6, on->height() / 2));
  EXPECT_TRUE(near(picture.pixelColor(onTrack), Tokens::Colors::accent.current()));
  EXPECT_TRUE(near(picture.pixelColor(offTrack), Tokens::Colors::border.current()));
}

TEST(Disclosure, OpensToContentMadeOnceAndClosesAgain) {
  int made = 0;
  qv::testing::Page page(Tokens::Colors::pageBackground.current(), 300);
  // `made` counts factory calls: open, close, open again must leave it at 1.
  auto* disclosure = page.add(new Disclosure(QStringLiteral("The script"), [&made] {
    ++made;
    return new QLabel(QStringLiteral("exit 0"));
  }));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  EXPECT_FALSE(disclosure->isOpen());
  EXPECT_EQ(disclosure->content(), nullptr);
  EXPECT_EQ(disclosure->button()->text(), "The script");

  QTest::mouseClick(disclosure->button(), Qt::LeftButton);
  ASSERT_NE(disclosure->content(), nullptr);
  EXPECT_TRUE(disclosure->content()->isVisible());
  EXPECT_EQ(disclosure->button()->arrowType(), Qt::DownArrow);
  savePicture(page, "disclosure-open");
  QTest::mouseClick(disclosure->button(), Qt::LeftButton);
  EXPECT_FALSE(disclosure->content()->isVisible());
  QTest::mouseClick(disclosure->button(), Qt::LeftButton);
  EXPECT_TRUE(disclosure->content()->isVisible());
  EXPECT_EQ(made, 1);
}
