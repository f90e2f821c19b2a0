#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <memory>

#include "kit/buttons.hpp"
#include "kit/tokens.hpp"
#include "support/keyboard_walk.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;
using Kind = ActionButtonStyle::Kind;
using Tokens::Appearance;

namespace {

// A point inside the button's fill, clear of its border and of the centred title.
QPoint fillPoint(const QWidget& button) { return button.mapToParent(QPoint(4, button.height() / 2)); }

}  // namespace

TEST(Tokens, AdaptiveColorsResolveByLookAndIgnoreHighBits) {
  const auto color = Tokens::Colors::adaptive(0x1ABCDEF, 0x000000);
  EXPECT_EQ(color.resolve(Appearance::light), QColor(0xAB, 0xCD, 0xEF));
  EXPECT_EQ(color.resolve(Appearance::unknown), QColor(0xAB, 0xCD, 0xEF));
  EXPECT_EQ(color.resolve(Appearance::dark), QColor(0, 0, 0));
  EXPECT_EQ(color.resolve(Appearance::light).alphaF(), 1.0);
  EXPECT_EQ(color.resolve(Appearance::light).spec(), QColor::Rgb);

  EXPECT_EQ(&Tokens::Colors::surface, &Tokens::Colors::surface);
  EXPECT_EQ(Tokens::Colors::onAccent.resolve(Appearance::dark), QColor(0x0B, 0x15, 0x30));
  EXPECT_NE(Tokens::Colors::terminalRed.resolve(Appearance::light), Tokens::Colors::danger.resolve(Appearance::light));
  EXPECT_EQ(Tokens::Colors::terminalRed.resolve(Appearance::dark), Tokens::Colors::danger.resolve(Appearance::dark));
}

TEST(Tokens, TheLookFollowsTheLightnessOfTheApplicationWindowColour) {
  {
    ScopedLook dark(true);
    EXPECT_EQ(Tokens::currentAppearance(), Appearance::dark);
    EXPECT_EQ(Tokens::Colors::text.current(), QColor(0xEE, 0xF1, 0xF5));
  }
  ScopedLook light(false);
  EXPECT_EQ(Tokens::currentAppearance(), Appearance::light);
  EXPECT_EQ(Tokens::Colors::text.current(), QColor(0x14, 0x17, 0x1C));
}

TEST(ActionButton, AnOpenPrimaryButtonRepaintsInTheDarkAccentWhenTheLookTurnsDark) {
  ScopedLook light(false);
  // Inside a page with a palette of its own, as in the window: Qt tells only windows of the change.
  Page page(Tokens::Colors::pageBackground.current(), 200);
  auto& button = *page.add(new ActionButton(QStringLiteral("Save")));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  const QPoint inside(4, 14);
  EXPECT_EQ(button.grab().toImage().pixelColor(inside), QColor(0x24, 0x57, 0xD6));

  // What the window shows, not a fresh rendering: the palette change must cause the repaint.
  int paints = 0;
  struct Counter : QObject {
    int& count;
    explicit Counter(int& c) : count(c) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++count;
      return false;
    }
  } counter(paints);
  button.installEventFilter(&counter);
  ScopedLook dark(true);
  QTest::qWait(50);
  EXPECT_GE(paints, 1);
  EXPECT_EQ(button.grab().toImage().pixelColor(inside), QColor(0x7B, 0xA2, 0xFF));
}

TEST(ActionButton, InADisabledParentItIsDrawnAtHalfOpacityAndAClickDoesNothing) {
  ScopedLook light(false);
  Page page(Tokens::Colors::pageBackground.current(), 200);
  auto* button = page.add(new ActionButton(QStringLiteral("Create")));
  page.setEnabled(false);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QSignalSpy clicked(button, &QPushButton::clicked);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 0);

  const QImage picture = savePicture(page, "action-button-primary-disabled-light");
  EXPECT_TRUE(near(picture.pixelColor(fillPoint(*button)), blended(Tokens::Colors::accent.current(), Tokens::Colors::pageBackground.current(), 0.5)));
}

TEST(ActionButton, APressFadesToFourFifthsAndAClickEmits) {
  ScopedLook light(false);
  Page page(Tokens::Colors::pageBackground.current(), 200);
  auto* button = page.add(new ActionButton(QStringLiteral("Create")));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QSignalSpy clicked(button, &QPushButton::clicked);
  QTest::mousePress(button, Qt::LeftButton);
  QTest::qWait(250);  // past the 0.12 s fade
  const QImage pressed = savePicture(page, "action-button-primary-pressed-light");
  EXPECT_TRUE(near(pressed.pixelColor(fillPoint(*button)), blended(Tokens::Colors::accent.current(), Tokens::Colors::pageBackground.current(), 0.8)));
  QTest::mouseRelease(button, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
  QTest::qWait(250);
  EXPECT_EQ(page.grab().toImage().pixelColor(fillPoint(*button)), Tokens::Colors::accent.current());
}

TEST(ActionButton, AWideSmallDangerButtonFillsItsRowWithDangerBorderAndText) {
  ScopedLook light(false);
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* button = new ActionButton(QStringLiteral("Remove"), {Kind::danger, true, true});
  layout->addWidget(button);
  row.resize(400, 40);
  row.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
  EXPECT_EQ(button->width(), 400);
  EXPECT_GE(button->height(), 24);

  const QImage picture = button->grab().toImage();
  const QColor danger = Tokens::Colors::danger.current();
  EXPECT_EQ(picture.pixelColor(button->width() / 2, 0), danger);          // top border
  EXPECT_EQ(picture.pixelColor(button->width() / 2, 1), Tokens::Colors::surface.current());
  int dangerText = 0;  // title pixels in the middle band, away from the border
  for (int x = 150; x < 250; ++x)
    for (int y = 4; y < picture.height() - 4; ++y) dangerText += near(picture.pixelColor(x, y), danger, 40);
  EXPECT_GT(dangerText, 10);
}

TEST(ActionButton, ALongTitleStaysOnOneLineElidedInsteadOfGrowing) {
  ScopedLook light(false);
  Page page(Tokens::Colors::pageBackground.current(), 200);
  auto* button = page.add(
      new ActionButton(QStringLiteral("Bring every repository of this project in line with its settings now")));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  // The picture's check of cut texts finds the title cut short.
  EXPECT_NONFATAL_FAILURE(savePicture(page, "action-button-long-title-light"),
                          "ActionButton \"Bring every repository of this project in line with its settings now\" "
                          "shows only");
  EXPECT_LE(button->width(), 176);
  EXPECT_EQ(button->height(), 28);
}

// A button narrower than its title shows the whole title as its tooltip; one of its own comes
// first, and a whole title has none.
TEST(ActionButton, ACutTitleShowsWholeAsTheTooltip) {
  ScopedLook light(false);
  const QString title = QStringLiteral("Back to a project whose name is longer than the room it is given");
  Page page(Tokens::Colors::pageBackground.current(), 200);
  auto* action = page.add(new ActionButton(title));
  auto* link = page.add(new TextLinkButton(title));
  auto* own = page.add(new TextLinkButton(title));
  own->setToolTip(QStringLiteral("Goes back"));
  auto* whole = page.add(new ActionButton(QStringLiteral("Save")));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  const auto tooltipOf = [](QWidget* button) {
    QToolTip::hideText();  // after a moment
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
    QHelpEvent help(QEvent::ToolTip, button->rect().center(), button->mapToGlobal(button->rect().center()));
    QApplication::sendEvent(button, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(tooltipOf(action), title);
  EXPECT_EQ(tooltipOf(link), title);
  EXPECT_EQ(tooltipOf(own), QStringLiteral("Goes back"));
  EXPECT_EQ(tooltipOf(whole), QString());
}

TEST(ActionButton, EveryKindInEveryStateInBothLooks) {
  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    Page page(Tokens::Colors::pageBackground.current(), 460);
    for (const Kind kind : {Kind::primary, Kind::secondary, Kind::danger}) {
      auto* row = new QWidget;
      auto* layout = new QHBoxLayout(row);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(new ActionButton(QStringLiteral("Normal"), {kind, false, false}));
      layout->addWidget(new ActionButton(QStringLiteral("Small"), {kind, false, true}));
      auto* disabled = new ActionButton(QStringLiteral("Disabled"), {kind, false, false});
      disabled->setEnabled(false);
      layout->addWidget(disabled);
      auto* link = new TextLinkButton(QStringLiteral("Link"));
      layout->addWidget(link);
      layout->addStretch();
      page.add(row);
      page.add(new ActionButton(QStringLiteral("Wide"), {kind, true, false}));
    }
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const QImage picture = savePicture(page, dark ? "action-buttons-dark" : "action-buttons-light");
    EXPECT_FALSE(picture.isNull());
  }
}

TEST(TextLinkButton, UnderlinesOnlyWhileHeldAndEmitsOnRelease) {
  ScopedLook light(false);
  Page page(Tokens::Colors::pageBackground.current(), 200);
  auto* link = page.add(new TextLinkButton(QStringLiteral("Forgot password")));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QSignalSpy clicked(link, &QPushButton::clicked);
  const QImage up = link->grab().toImage();
  QTest::mousePress(link, Qt::LeftButton);
  const QImage down = savePicture(*link, "text-link-pressed-light");
  QTest::mouseRelease(link, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);

  // The underline adds accent pixels below the baseline.
  auto accentPixels = [](const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) count += near(image.pixelColor(x, y), Tokens::Colors::accent.current(), 30);
    return count;
  };
  EXPECT_GT(accentPixels(down), accentPixels(up) + link->width() / 2);
}

TEST(TextLinkButton, ASymbolStandsBeforeTheTitleInTheLinkColour) {
  TextLinkButton plain(QStringLiteral("Web"));
  TextLinkButton back(QStringLiteral("Web"));
  back.setSymbol("chevron.left");
  EXPECT_GT(back.sizeHint().width(), plain.sizeHint().width());
  EXPECT_EQ(back.sizeHint().height(), plain.sizeHint().height());
  back.resize(back.sizeHint());
  plain.resize(plain.sizeHint());
  const QImage withSymbol = savePicture(back, "text_link_with_symbol");
  const QImage without = plain.grab().toImage();
  // The symbol's strokes are in the accent colour; the title moves right past it.
  const auto accentIn = [](const QImage& picture, int from, int to) {
    int count = 0;
    for (int x = from; x < to; ++x) {
      for (int y = 0; y < picture.height(); ++y) count += near(picture.pixelColor(x, y), Tokens::Colors::accent.current(), 40);
    }
    return count;
  };
  const int side = back.sizeHint().height();
  EXPECT_GT(accentIn(withSymbol, 0, side), 0);
  EXPECT_GT(accentIn(without, 0, side), 0);  // the title's first letter
  EXPECT_EQ(accentIn(withSymbol, side, withSymbol.width()), accentIn(without, 0, without.width()));
}

TEST(ActionButton, TheKeyboardsFocusShowsARingInEveryKindAndLookAndAClicksDoesNot) {
  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    Page page(Tokens::Colors::pageBackground.current(), 460);
    auto* first = page.add(new TextLinkButton(QStringLiteral("Start")));
    std::vector<QPushButton*> buttons{page.add(new ActionButton(QStringLiteral("Primary"), {Kind::primary})),
                                      page.add(new ActionButton(QStringLiteral("Secondary"), {Kind::secondary})),
                                      page.add(new ActionButton(QStringLiteral("Danger"), {Kind::danger})),
                                      page.add(new TextLinkButton(QStringLiteral("Link")))};
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    std::vector<QImage> unfocused;
    for (QPushButton* button : buttons) unfocused.push_back(button->grab().toImage());

    // Before the keyboard moved the focus, a click gives it without a ring.
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), buttons[1]);
    QTest::qWait(static_cast<int>(Tokens::Duration::fast * 1000) + 100);  // the press fade ends
    EXPECT_TRUE(buttons[1]->grab().toImage() == unfocused[1]);

    first->setFocus(Qt::OtherFocusReason);
    for (std::size_t index = 0; index < buttons.size(); ++index) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      ASSERT_EQ(QApplication::focusWidget(), buttons[index]);
      EXPECT_FALSE(buttons[index]->grab().toImage() == unfocused[index]) << buttons[index]->text().toStdString();
      if (index == 1) savePicture(page, dark ? "action-button-keyboard-focus-dark" : "action-button-keyboard-focus-light");
    }
  }
}

// A button switched off while its model works, pressed from the keyboard: the focus stays with it
// (held around it meanwhile) instead of going on to the next control; a person who went on from
// there meanwhile is not pulled back.
TEST(ActionButton, SwitchedOffForAWhileItKeepsTheKeyboardsFocusUnlessThePersonWentOn) {
  for (const bool goesOn : {false, true}) {
    SCOPED_TRACE(goesOn ? "went on" : "stayed");
    QWidget window;
    auto* before = new ActionButton(QStringLiteral("Before"));
    auto* header = new QWidget;
    auto* lookAgain = new ActionButton(QStringLiteral("Look again"));
    (new QHBoxLayout(header))->addWidget(lookAgain);
    auto* after = new ActionButton(QStringLiteral("After"));
    auto* column = new QVBoxLayout(&window);
    column->addWidget(before);
    column->addWidget(header);
    column->addWidget(after);
    ASSERT_TRUE(qv::testing::showActive(window));
    before->setFocus(Qt::OtherFocusReason);
    tabStep(window, true);
    ASSERT_EQ(QApplication::focusWidget(), lookAgain);

    setEnabledHoldingFocus(*lookAgain, false);
    EXPECT_FALSE(lookAgain->isEnabled());
    EXPECT_NE(QApplication::focusWidget(), after);
    EXPECT_TRUE(header->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == header);
    if (goesOn) after->setFocus(Qt::TabFocusReason);
    setEnabledHoldingFocus(*lookAgain, true);
    EXPECT_TRUE(lookAgain->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), goesOn ? static_cast<QWidget*>(after) : lookAgain);
    if (!goesOn) EXPECT_TRUE(showsFocusMark(*lookAgain));
  }
}
