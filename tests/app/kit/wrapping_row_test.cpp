#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "kit/wrapping_row.hpp"
#include "kit/wrapping_text.hpp"

using qv::BesideOrUnderLayout;
using qv::WrappingText;

namespace {

// An intro and a button in a row laid out at `width`.
struct IntroRow {
  QWidget holder;
  WrappingText* intro = new WrappingText(QStringLiteral("Each item that is on is committed with the next write."));
  QPushButton* button = new QPushButton(QStringLiteral("Save"));
  BesideOrUnderLayout* row;

  explicit IntroRow(BesideOrUnderLayout::Follow follow)
      : row(new BesideOrUnderLayout(intro, button, follow, 200, 8)) {
    auto* column = new QVBoxLayout(&holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    column->addStretch(1);
  }
  void layOutAt(int width) {
    holder.resize(width, 400);
    holder.show();
    QApplication::processEvents();
  }
};

}  // namespace

TEST(BesideOrUnderLayout, TheButtonStandsBesideTheTextWhereBothFitAndUnderItWhereNot) {
  for (const auto follow : {BesideOrUnderLayout::Follow::atEnd, BesideOrUnderLayout::Follow::afterLead}) {
    IntroRow wide(follow);
    wide.layOutAt(600);
    const QRect intro = wide.intro->geometry();
    const QRect button = wide.button->geometry();
    EXPECT_TRUE(wide.row->besideAt(600));
    EXPECT_GE(button.left(), intro.right() + 8);
    EXPECT_LT(button.top(), intro.bottom());
    if (follow == BesideOrUnderLayout::Follow::atEnd) EXPECT_EQ(button.right(), 599);
    EXPECT_LE(button.right(), 599);

    // Narrower than the intro's least width beside the button and the button: the button goes
    // under the text, whole, and the row asks for no more than its wider part.
    const int narrow = 200 + 8 + wide.button->sizeHint().width() - 1;
    IntroRow tight(follow);
    tight.layOutAt(narrow);
    EXPECT_FALSE(tight.row->besideAt(narrow));
    EXPECT_GE(tight.button->geometry().top(), tight.intro->geometry().bottom() + 1);
    EXPECT_EQ(tight.button->geometry().left(), 0);
    EXPECT_EQ(tight.button->width(), tight.button->sizeHint().width());
    EXPECT_EQ(tight.intro->width(), narrow);
    EXPECT_LE(tight.holder.minimumSizeHint().width(), tight.button->sizeHint().width());
    EXPECT_GE(tight.holder.layout()->heightForWidth(narrow),
              tight.intro->height() + 8 + tight.button->height());
  }
}
