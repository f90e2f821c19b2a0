// The marks of check boxes and radio buttons, drawn by the kit's style as the program installs it:
// their edge stands out from the card they lie on in either look, also once the look changed
// while they were shown, checked or not, and a checked mark shows its tick or dot.

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "kit/tokens.hpp"
#include "support/mark_edges.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// A check box and a radio button each unchecked and checked, on the card's colour, on a page.
struct Marks {
  qv::testing::Page page{Tokens::Colors::pageBackground.current(), 360};
  std::vector<QAbstractButton*> buttons;

  Marks() {
    auto* content = new QWidget;
    Tokens::setBackgroundColor(*content, Tokens::Colors::surface);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    auto* group = new QButtonGroup(content);
    for (const bool checked : {false, true}) {
      auto* box = new QCheckBox(checked ? QStringLiteral("A ticked box") : QStringLiteral("An empty box"));
      box->setChecked(checked);
      auto* radio = new QRadioButton(checked ? QStringLiteral("The chosen option") : QStringLiteral("Another option"));
      group->addButton(radio);
      radio->setChecked(checked);
      for (QAbstractButton* button : {static_cast<QAbstractButton*>(box), static_cast<QAbstractButton*>(radio)}) {
        Tokens::setTextColor(*button, Tokens::Colors::text);
        column->addWidget(button);
        buttons.push_back(button);
      }
    }
    page.add(content);
    page.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
  }

  // Each mark's edge stands out from the card by 3:1 or more, and only the checked ones show a
  // tick or dot.
  void expectMarksStandOut(const std::string& name) {
    const QImage picture = savePicture(page, name);
    for (QAbstractButton* button : buttons) {
      SCOPED_TRACE(name + ": " + button->text().toStdString());
      EXPECT_EQ(aroundMark(*button, page, picture), Tokens::Colors::surface.current());
      EXPECT_GE(markEdgeContrast(picture, *button, page), leastEdgeContrast);
      EXPECT_EQ(markShowsChecked(picture, *button, page), button->isChecked());
    }
  }
};

}  // namespace

TEST(ChoiceMarks, EdgesStandOutFromTheCardInEitherLookAndAfterALiveChange) {
  for (const bool openedDark : {false, true}) {
    // A picture named "-light" has no dark one of its own: the test turns the look itself.
    ScopedLook look(openedDark);
    Marks marks;
    marks.expectMarksStandOut(openedDark ? "choice_marks-opened-dark" : "choice_marks-opened-light");
    ScopedLook turned(!openedDark);
    marks.expectMarksStandOut(openedDark ? "choice_marks-turned-light" : "choice_marks-turned-dark");
  }
}

// Tab puts the focus on the first box: its edge turns to the accent, as the focus ring of the
// kit's controls is; a click leaves the edge as it was.
TEST(ChoiceMarks, TheMarkTheKeyboardFocusedHasTheAccentEdge) {
  Marks marks;
  QAbstractButton& box = *marks.buttons.front();
  const auto leftEdge = [&] {
    const QImage picture = marks.page.grab().toImage();
    const QRect mark = markPlace(box, marks.page, picture);
    return picture.pixelColor(mark.left(), mark.center().y());
  };
  QTest::mouseClick(&box, Qt::LeftButton, {}, box.rect().center());
  ASSERT_TRUE(box.hasFocus());
  EXPECT_TRUE(near(leftEdge(), Tokens::Colors::secondaryText.current())) << leftEdge().name().toStdString();
  box.clearFocus();
  QTest::keyClick(&marks.page, Qt::Key_Tab);
  ASSERT_TRUE(box.hasFocus());
  EXPECT_TRUE(near(leftEdge(), Tokens::Colors::accent.current())) << leftEdge().name().toStdString();
}
