#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "kit/elided_label.hpp"

using namespace qv;

TEST(ElidedLabel, CutsInTheMiddleOnlyWhenTheTextIsWiderThanItsRoom) {
  const QString path = QStringLiteral("packages/web/src/components/very/deep/folder/Button.tsx");
  ElidedLabel label(path);
  const int whole = label.sizeHint().width();
  label.resize(whole, label.sizeHint().height());
  label.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
  EXPECT_EQ(label.text(), path);
  EXPECT_FALSE(label.isCut());
  EXPECT_TRUE(label.toolTip().isEmpty());

  label.resize(whole / 2, label.height());
  EXPECT_TRUE(label.isCut());
  EXPECT_TRUE(label.text().startsWith(QStringLiteral("pack")));
  EXPECT_TRUE(label.text().endsWith(QStringLiteral(".tsx")));
  EXPECT_TRUE(label.text().contains(QChar(0x2026)));
  EXPECT_EQ(label.toolTip(), path);
  EXPECT_EQ(label.fullText(), path);
  // Assistive technology reads the whole text, not what fits.
  EXPECT_EQ(label.accessibleName(), path);
  EXPECT_LT(label.minimumSizeHint().width(), whole / 4);

  // Markup stays text.
  label.setFullText(QStringLiteral("<b>x</b>"));
  label.resize(label.sizeHint());
  EXPECT_EQ(label.text(), QStringLiteral("<b>x</b>"));
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  EXPECT_EQ(label.accessibleName(), QStringLiteral("<b>x</b>"));
}

TEST(ElidedLabel, ACutSelectableLineCopiesTheWholeText) {
  const QString path = QStringLiteral("a/rather/long/path/to/some/file/CLAUDE.md");
  ElidedLabel label(path);
  label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label.resize(label.sizeHint().width() / 2, label.sizeHint().height());
  label.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
  label.setSelection(0, static_cast<int>(label.text().size()));
  QApplication::clipboard()->clear();
  QTest::keySequence(&label, QKeySequence::Copy);
  EXPECT_EQ(QApplication::clipboard()->text(), path);
}
