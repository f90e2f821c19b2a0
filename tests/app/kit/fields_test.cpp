#include <gtest/gtest.h>

#include <QTest>

#include "kit/fields.hpp"
#include "kit/tokens.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The border's colour and width, read down the middle of the box's top edge.
struct Border {
  QColor color;
  int width = 0;
};
Border borderOf(FieldBox& box) {
  const QImage picture = box.grab().toImage();
  const int x = picture.width() / 2;
  Border border{picture.pixelColor(x, 0), 0};
  while (border.width < picture.height() / 2 && picture.pixelColor(x, border.width) == border.color) ++border.width;
  return border;
}

}  // namespace

TEST(FieldBox, TabMovesTheAccentBorderFromOneFieldToTheNext) {
  ScopedLook light(false);
  Page page(Tokens::Colors::pageBackground.current(), 300);
  auto* a = page.add(new LabeledField(QStringLiteral("Name")));
  auto* b = page.add(new LabeledField(QStringLiteral("Short name")));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QTest::mouseClick(a->lineEdit(), Qt::LeftButton);
  ASSERT_TRUE(a->lineEdit()->hasFocus());
  EXPECT_EQ(borderOf(*a->fieldBox()).color, Tokens::Colors::accent.current());
  EXPECT_EQ(borderOf(*a->fieldBox()).width, 3);

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(b->lineEdit()->hasFocus());
  QTest::keyClicks(b->lineEdit(), QStringLiteral("shop"));
  EXPECT_EQ(b->lineEdit()->text(), QStringLiteral("shop"));
  EXPECT_EQ(borderOf(*b->fieldBox()).color, Tokens::Colors::accent.current());
  EXPECT_EQ(borderOf(*b->fieldBox()).width, 3);
  EXPECT_EQ(borderOf(*a->fieldBox()).color, Tokens::Colors::border.current());
  EXPECT_EQ(borderOf(*a->fieldBox()).width, 1);
  savePicture(page, "fields-focus-moved-light");
}

TEST(LabeledField, AProblemMakesADangerBorderThatWidensWhenClickedAndGoodChangesNothing) {
  ScopedLook light(false);
  Page page(Tokens::Colors::pageBackground.current(), 300);
  auto* plain = page.add(new LabeledField(QStringLiteral("Plain")));
  auto* good = page.add(new LabeledField(QStringLiteral("Good")));
  good->setMessage(FieldMessage::good(QStringLiteral("This name is free.")));
  auto* wrong = page.add(new LabeledField(QStringLiteral("Wrong")));
  wrong->setMessage(FieldMessage::problem(QStringLiteral("At least 3 characters.")));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  plain->lineEdit()->clearFocus();  // the window gave its first field the focus

  const QColor danger = Tokens::Colors::danger.current();
  EXPECT_EQ(borderOf(*wrong->fieldBox()).color, danger);
  EXPECT_EQ(borderOf(*wrong->fieldBox()).width, 1);
  const Border plainBorder = borderOf(*plain->fieldBox());
  const Border goodBorder = borderOf(*good->fieldBox());
  EXPECT_EQ(goodBorder.color, plainBorder.color);
  EXPECT_EQ(goodBorder.width, plainBorder.width);
  EXPECT_EQ(good->messageView()->palette().color(QPalette::WindowText), Tokens::Colors::success.current());
  EXPECT_EQ(wrong->messageView()->palette().color(QPalette::WindowText), danger);

  QTest::mouseClick(wrong->lineEdit(), Qt::LeftButton);
  EXPECT_EQ(borderOf(*wrong->fieldBox()).color, danger);
  EXPECT_EQ(borderOf(*wrong->fieldBox()).width, 3);
  savePicture(page, "fields-messages-light");

  wrong->setMessage(std::nullopt);
  EXPECT_EQ(borderOf(*wrong->fieldBox()).color, Tokens::Colors::accent.current());
}

TEST(LabeledField, OutsideTextIsShownAsTypedAndNoMessageTakesNoRoom) {
  ScopedLook light(false);
  Page page(Tokens::Colors::pageBackground.current(), 300);
  auto* field = page.add(new LabeledField(QStringLiteral("<b>Name</b>")));
  field->setMessage(FieldMessage::hint(QStringLiteral("a &amp; b")));
  auto* bare = page.add(new LabeledField(QStringLiteral("No message")));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  savePicture(page, "fields-plain-text-light");

  EXPECT_EQ(field->labelView()->textFormat(), Qt::PlainText);
  EXPECT_EQ(field->labelView()->text(), QStringLiteral("<b>Name</b>"));
  EXPECT_EQ(field->messageView()->textFormat(), Qt::PlainText);
  EXPECT_EQ(field->messageView()->text(), QStringLiteral("a &amp; b"));
  EXPECT_EQ(field->lineEdit()->accessibleName(), QStringLiteral("<b>Name</b>"));
  // Plain text is wider than what rich text would make of it.
  EXPECT_GE(field->labelView()->sizeHint().width(),
            QFontMetrics(field->labelView()->font()).horizontalAdvance(QStringLiteral("<b>Name</b>")));

  EXPECT_LE(bare->height(), bare->labelView()->height() + 4 + bare->fieldBox()->height());
  EXPECT_FALSE(bare->messageView()->isVisible());
}

TEST(LabeledField, ALongMessageWrapsUnderTheFieldOntoAsManyLinesAsItsWidthNeeds) {
  ScopedLook light(false);
  // The narrow column wraps the message onto more lines than at the field's preferred width.
  for (const int width : {260, 140}) {
    SCOPED_TRACE(width);
    Page page(Tokens::Colors::pageBackground.current(), width);
    auto* field = page.add(new LabeledField(QStringLiteral("Username")));
    field->setMessage(FieldMessage::problem(
        QStringLiteral("Lower case letters, digits and hyphens only. Start and end with a letter or a digit.")));
    auto* below = page.add(new LabeledField(QStringLiteral("Name")));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    savePicture(page, "fields-long-message-" + std::to_string(width) + "-light");
    QLabel& message = *field->messageView();
    EXPECT_GT(message.height(), 2 * QFontMetrics(message.font()).height() - 2);
    EXPECT_GE(message.height(), message.heightForWidth(message.width()));
    EXPECT_GE(below->y(), field->y() + message.y() + message.heightForWidth(message.width()));
  }
}

TEST(LabeledField, EveryStateInBothLooks) {
  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    Page page(Tokens::Colors::pageBackground.current(), 320);
    page.add(new LabeledField(QStringLiteral("Normal")))->lineEdit()->setText(QStringLiteral("acme"));
    page.add(new LabeledField(QStringLiteral("Hint")))->setMessage(FieldMessage::hint(QStringLiteral("Shown in links.")));
    page.add(new LabeledField(QStringLiteral("Good")))->setMessage(FieldMessage::good(QStringLiteral("Free.")));
    auto* wrong = page.add(new LabeledField(QStringLiteral("Problem")));
    wrong->setMessage(FieldMessage::problem(QStringLiteral("At most 30 characters.")));
    auto* focused = page.add(new LabeledField(QStringLiteral("Focused")));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QTest::mouseClick(focused->lineEdit(), Qt::LeftButton);
    EXPECT_EQ(borderOf(*focused->fieldBox()).color, Tokens::Colors::accent.current());
    EXPECT_EQ(wrong->labelView()->palette().color(QPalette::WindowText), Tokens::Colors::text.current());
    savePicture(page, dark ? "fields-dark" : "fields-light");
  }
}
