/*
 * Checks the kit's notice widgets by building them on a test page, waiting until the page is
 * exposed, and then reading pixels, sizes and texts back from a picture. codeFormattedText is
 * checked as a plain function over a table of cases. Banner, NoticeBanner, Badge, EmptyState and
 * Loading are each shown and measured, and Symbols is checked for every listed name. ScopedLook
 * sets the look for the scope it lives in, so each Page is built after it and takes that look's
 * colours. The loops run once per look, and the look goes into the name passed to savePicture.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QTest>

#include "kit/buttons.hpp"
#include "kit/code_text.hpp"
#include "kit/notices.hpp"
#include "kit/symbols.hpp"
#include "kit/text_width.hpp"
#include "kit/tokens.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Builds the expected list of CodePiece values from pairs of text and code flag, kept in order, so
// that each case in the table reads as one line.
std::vector<CodePiece> pieces(std::initializer_list<std::pair<const char*, bool>> list) {
  std::vector<CodePiece> out;
  for (const auto& [text, code] : list) out.push_back({text, code});
  return out;
}

}  // namespace

// Each backtick closes one piece and opens the next, and the pieces alternate plain, code, plain.
// An odd number of backticks therefore leaves the last piece as code, as in "run `git fetch". Text
// before a leading backtick gives an empty plain piece, and two backticks in a row give an empty
// code piece. Empty input still gives one empty plain piece, never an empty list.
TEST(CodeFormattedText, CutsAtEveryBacktickAndMakesEverySecondPieceCode) {
  struct Case {
    const char* text;
    std::vector<CodePiece> expected;
  };
  const Case cases[] = {
      {"", pieces({{"", false}})},
      {"no code here", pieces({{"no code here", false}})},
      {"edit `.claude/settings.json` now", pieces({{"edit ", false}, {".claude/settings.json", true}, {" now", false}})},
      {"`a`b", pieces({{"", false}, {"a", true}, {"b", false}})},
      {"x ``y`` z", pieces({{"x ", false}, {"", true}, {"y", false}, {"", true}, {" z", false}})},
      {"run `git fetch", pieces({{"run ", false}, {"git fetch", true}})},
      // A backtick joined to a combining accent is one character, and no cut.
      {"a`\xCC\x81" "b", pieces({{"a`\xCC\x81" "b", false}})},
  };
  // The input text is streamed with a failure, so the output names the failing case.
  for (const auto& c : cases) EXPECT_EQ(codeFormattedText(c.text), c.expected) << c.text;
}

// The stripe is sampled at a quarter, a half and three quarters of the tall banner's height.
// Columns 1 and 2 must be the warning colour and column 4 the surface colour. This shows that the
// stripe is narrower than four pixels and runs the banner's full height, not just its first line.
TEST(Banner, AFourLineBannerGrowsItsStripeToItsFullHeightAndShowsTagsAsTyped) {
  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    Page page(Tokens::Colors::pageBackground.current(), 360);
    auto* tall = page.add(new Banner(QStringLiteral("One line\nTwo lines\nThree lines with `code`\nFour"), Tone::warning));
    auto* tagged = page.add(new Banner(QStringLiteral("<i>x</i> & `<b>`"), Tone::accent, new ActionButton("Retry", {ActionButtonStyle::Kind::secondary, false, true})));
    auto* neutral = page.add(new Banner(QStringLiteral("Nothing to keep in line yet"), Tone::neutral));
    page.add(new Banner(QStringLiteral("Saved."), Tone::success));
    page.add(new Banner(QStringLiteral("The file changed in the meantime. Review the changes again, then write `main` again."), Tone::danger));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const QImage picture = savePicture(page, dark ? "banners-dark" : "banners-light");

    const QColor warning = Tokens::Colors::warning.current();
    const QPoint top = tall->geometry().topLeft();
    // Four lines of body text set the least height, so a banner that keeps only one line's height
    // fails here.
    EXPECT_GE(tall->height(), 4 * QFontMetrics(Tokens::font(Tokens::FontSize::body)).height());
    for (const int y : {tall->height() / 4, tall->height() / 2, tall->height() - tall->height() / 4}) {
      EXPECT_EQ(picture.pixelColor(top + QPoint(1, y)), warning) << y;
      EXPECT_EQ(picture.pixelColor(top + QPoint(2, y)), warning) << y;
      EXPECT_EQ(picture.pixelColor(top + QPoint(4, y)), Tokens::Colors::surface.current()) << y;
    }
    // A neutral banner's stripe takes the secondary text colour.
    EXPECT_EQ(picture.pixelColor(neutral->geometry().topLeft() + QPoint(1, neutral->height() / 2)),
              Tokens::Colors::secondaryText.current());

    // The tags stay as typed and only the backticks are dropped: the code piece `<b>` shows as
    // <b>.
    EXPECT_EQ(tagged->textView()->text(), QStringLiteral("<i>x</i> & <b>"));
    EXPECT_TRUE(tagged->textView()->textInteractionFlags() & Qt::TextSelectableByMouse);
  }
}

// Drags along the middle line from x=1 to two pixels short of the right edge, then expects a
// selection that begins with the first word.
TEST(Banner, TheTextCanBeSelectedWithTheMouse) {
  ScopedLook light(false);
  Page page(Tokens::Colors::pageBackground.current(), 360);
  auto* banner = page.add(new Banner(QStringLiteral("Select these words"), Tone::accent));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  WrappingText* text = banner->textView();
  const int middle = text->height() / 2;
  QTest::mousePress(text, Qt::LeftButton, {}, QPoint(1, middle));
  // The move event is built by hand so that it carries LeftButton as the held button, which a drag
  // selection needs between the press and the release.
  QMouseEvent move(QEvent::MouseMove, QPointF(text->width() - 2, middle), text->mapToGlobal(QPointF(text->width() - 2, middle)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(text, &move);
  QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(text->width() - 2, middle));
  EXPECT_TRUE(text->hasSelectedText());
  EXPECT_TRUE(text->selectedText().startsWith(QStringLiteral("Select")));
}

// NoticeBanner holds at most one Banner. Setting the same Notice again keeps the same Banner
// object. A Notice made anew counts as different even when its text is equal, so the old Banner is
// deleted and a new one fades in through an opacity effect. Setting nullopt removes the banner and
// hides the widget.
TEST(NoticeBanner, ANewIdReplacesAndFadesInTheSameNoticeKeepsTheBannerAndNoneTakesNoRoom) {
  ScopedLook light(false);
  Page page(Tokens::Colors::pageBackground.current(), 360);
  auto* notices = page.add(new NoticeBanner);
  auto* below = page.add(new QLabel(QStringLiteral("Content")));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  EXPECT_EQ(notices->banner(), nullptr);
  EXPECT_FALSE(notices->isVisible());
  EXPECT_EQ(below->y(), 12);  // right under the page's margin: no room kept for a notice

  const Notice first = Notice::problem("Your role does not allow this.");
  notices->setNotice(first);
  Banner* shown = notices->banner();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->tone(), Tone::danger);
  EXPECT_NE(qobject_cast<QGraphicsOpacityEffect*>(shown->graphicsEffect()), nullptr);  // fading in

  notices->setNotice(first);
  EXPECT_EQ(notices->banner(), shown);

  // QPointer turns null when the old banner is deleted, so the deletion can be checked without
  // touching a dangling pointer.
  QPointer<Banner> old = shown;
  notices->setNotice(Notice::problem("Your role does not allow this."));  // same text, new id
  ASSERT_NE(notices->banner(), nullptr);
  EXPECT_TRUE(old.isNull());
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(notices->banner()->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  EXPECT_LT(fade->opacity(), 0.5);
  // After 350 ms the fade has ended and the effect has been taken off the banner.
  QTest::qWait(350);
  EXPECT_EQ(notices->banner()->graphicsEffect(), nullptr);  // faded in

  notices->setNotice(Notice::success("Saved."));
  EXPECT_EQ(notices->banner()->tone(), Tone::success);
  QTest::qWait(350);
  savePicture(page, "notice-banner-success-light");

  // The content now sits below the margin plus the banner's height.
  EXPECT_GT(below->y(), 12 + notices->banner()->height());

  notices->setNotice(std::nullopt);
  EXPECT_EQ(notices->banner(), nullptr);
  EXPECT_FALSE(notices->isVisible());
  // The content moves back up on a later pass of the event loop, hence the short wait.
  QTest::qWait(20);
  EXPECT_EQ(below->y(), 12);
}

// Without a symbol, a badge is its caption Medium text width plus 16 wide and the font height plus
// 4 high. A maximum width of 120 cuts the long text short but keeps the same height.
TEST(Badge, ToneTextAndSymbolOnOneLine) {
  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    Page page(Tokens::Colors::pageBackground.current(), 360);
    auto* plain = page.add(new Badge(QStringLiteral("In line"), Tone::success));
    page.add(new Badge(QStringLiteral("To write"), Tone::warning, "exclamationmark.triangle.fill"));
    page.add(new Badge(QStringLiteral("Failed"), Tone::danger, "xmark.octagon.fill"));
    page.add(new Badge(QStringLiteral("Unknown"), Tone::neutral));
    auto* cut = page.add(new Badge(QStringLiteral("A state far too long to fit in the room it is given"), Tone::accent));
    cut->setMaximumWidth(120);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // The picture's check finds the long state cut short, as it is meant to be here.
    EXPECT_NONFATAL_FAILURE(savePicture(page, dark ? "badges-dark" : "badges-light"),
                            "Badge \"A state far too long to fit in the room it is given\" shows only \"A state");
    const QFont font = Tokens::font(Tokens::FontSize::caption, QFont::Medium);
    const QFontMetrics metrics(font);
    EXPECT_EQ(plain->width(), textWidth(font, QStringLiteral("In line")) + 16);
    EXPECT_EQ(plain->height(), metrics.height() + 4);
    EXPECT_EQ(cut->height(), plain->height());
    EXPECT_EQ(cut->width(), 120);
  }
}

// On a page 1200 wide with no margins, the EmptyState spans the whole width while its inner column
// is held to 432 and centred. That leaves (1200-432)/2 = 384 on each side, and the two sides may
// differ by at most one pixel.
TEST(EmptyState, StaysAtMost432WideAndCentredInAWideArea) {
  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    Page page(Tokens::Colors::pageBackground.current(), 1200);
    page.column()->setContentsMargins(0, 0, 0, 0);
    auto* empty = page.add(new EmptyState("questionmark.folder", QStringLiteral("This is not there any more"),
                                          QStringLiteral("It was removed, or you left it. Choose another place in the sidebar."),
                                          new ActionButton(QStringLiteral("Reload"))));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    savePicture(page, dark ? "empty-state-dark" : "empty-state-light");
    const QRect column = empty->column()->geometry();
    EXPECT_EQ(empty->width(), 1200);
    EXPECT_EQ(column.width(), 432);
    // The right gap subtracts an extra 1 because QRect::right() is the last pixel inside the
    // rectangle.
    EXPECT_LE(std::abs(column.left() - (empty->width() - column.right() - 1)), 1);
    // The text is centred line by line.
    WrappingText* text = empty->textView();
    const std::vector<DrawnText> lines = drawnTexts(*text);
    ASSERT_GE(lines.size(), 2u);
    for (const DrawnText& line : lines) {
      // Each drawn line's left and right gaps inside the text view may differ by at most one
      // pixel.
      EXPECT_LE(std::abs(line.place.left() - (text->width() - line.place.right())), 1) << line.text.toStdString();
    }
  }
}

// Shown alone at 600 by 900, the title, text and button stay close together, with gaps of at most
// 12 and 24. Their joint middle must lie within 60 of y=450, half of 900.
TEST(EmptyState, GivenMoreHeightStaysTogetherInTheMiddle) {
  ScopedLook light(false);
  auto* button = new ActionButton(QStringLiteral("Read it"));
  EmptyState empty("text.page", QStringLiteral("Not read yet"), QStringLiteral("Nothing was read."), button);
  empty.resize(600, 900);
  empty.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&empty));
  savePicture(empty, "empty-state-tall");
  const QRect title = empty.titleView()->geometry();
  const QRect text = empty.textView()->geometry();
  EXPECT_LE(text.top() - title.bottom(), 12);
  EXPECT_LE(button->geometry().top() - text.bottom(), 24);
  // Takes the title's top and the button's bottom, both mapped into the EmptyState's own
  // coordinates.
  const int middle = (empty.titleView()->mapTo(&empty, QPoint(0, 0)).y() +
                      button->mapTo(&empty, QPoint(0, button->height())).y()) / 2;
  EXPECT_LE(std::abs(middle - 450), 60);
}

// Text with angle brackets shows as written. The corner pixel is the page background, and the
// text's centre lies within 30 of 120, half of the 240 height.
TEST(Loading, FillsTheAreaWithTheTextCentred) {
  ScopedLook light(false);
  Loading loading(QStringLiteral("Loading <the> repositories"));
  loading.resize(400, 240);
  loading.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&loading));
  const QImage picture = savePicture(loading, "loading-light");
  EXPECT_EQ(picture.pixelColor(5, 5), Tokens::Colors::pageBackground.current());
  EXPECT_EQ(loading.textView()->text(), QStringLiteral("Loading <the> repositories"));
  EXPECT_LE(std::abs(loading.textView()->geometry().center().y() - 120), 30);

  // A second ScopedLook in the same scope switches the look while the widget is shown. After a
  // short wait, a fresh grab must show the new background colour.
  ScopedLook dark(true);  // a change of look while shown recolours it
  QTest::qWait(20);
  EXPECT_EQ(loading.grab().toImage().pixelColor(5, 5), QColor(0x17, 0x1B, 0x21));
}

// Every name from Symbols::names must give a non-null icon that renders a 24 by 24 pixmap, and
// every tone's banner symbol must resolve. An unknown name must give a null icon.
TEST(Symbols, EveryNameGivesAnIconUnderTheOffscreenPlatform) {
  ASSERT_FALSE(Symbols::names().empty());
  for (const auto name : Symbols::names()) {
    const QIcon icon = Symbols::icon(name, Tokens::Colors::accent.current());
    EXPECT_FALSE(icon.isNull()) << name;
    EXPECT_FALSE(icon.pixmap(24, 24).toImage().isNull()) << name;
  }
  for (const Tone tone : {Tone::neutral, Tone::accent, Tone::success, Tone::warning, Tone::danger}) {
    EXPECT_FALSE(Symbols::icon(bannerSymbol(tone), toneColor(tone).current()).isNull());
  }
  EXPECT_TRUE(Symbols::icon("no.such.symbol", Qt::black).isNull());

  // The bundled drawing takes the tint.
  const QImage drawn = Symbols::bundledIcon("xmark.octagon.fill", QColor(0xC2, 0x29, 0x3A)).pixmap(24, 24).toImage();
  // The pixel at (4, 12) must carry the tint, within a tolerance of 8 passed to near.
  EXPECT_TRUE(near(drawn.pixelColor(4, 12), QColor(0xC2, 0x29, 0x3A), 8));
}
