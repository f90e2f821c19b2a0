#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QTest>

#include "kit/code_text.hpp"
#include "kit/tokens.hpp"
#include "kit/wrapping_text.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

TEST(WrappingText, AWordLongerThanTheLineBreaksAnywhereAndNeverWidensItsBox) {
  ScopedLook light(false);
  qv::testing::Page page(Tokens::Colors::pageBackground.current(), 300);
  const QString word = QString(600, QLatin1Char('x'));
  auto* text = page.add(new WrappingText(QStringLiteral("before ") + word + QStringLiteral(" after")));
  auto* lines = page.add(new WrappingText(QStringLiteral("one\ntwo")));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  savePicture(page, "wrapping-text-light");

  EXPECT_EQ(page.width(), 300);
  EXPECT_LE(text->width(), 300 - 2 * 12);
  const int lineHeight = QFontMetrics(text->font()).height();
  // 600 characters of at least 4 px each on lines of at most 276 px take at least 9 lines.
  EXPECT_GE(text->height(), 9 * lineHeight);
  EXPECT_EQ(text->minimumSizeHint().height(), lineHeight);
  EXPECT_LT(text->minimumSizeHint().width(), 30);
  // A line break in the text starts a new line; the text keeps it as given.
  EXPECT_GE(lines->height(), 2 * lineHeight);
  EXPECT_EQ(lines->text(), QStringLiteral("one\ntwo"));
}

// Squeezed to its least width, a text in a font whose characters are a fraction of a pixel wider
// than a whole number (the code font), or with code pieces in a wider font than its own, draws
// every character inside its box.
TEST(WrappingText, AtItsLeastWidthEveryCharacterStaysInsideItsBox) {
  ScopedLook light(false);
  for (const bool code : {false, true}) {
    WrappingText text;
    if (code) {
      QFont small = Tokens::font(Tokens::FontSize::caption);
      text.setFont(small);
      text.setCodeFormattedText("in `/srv/claude/settings.json` now");
    } else {
      text.setFont(codeFont());
      text.setText(QStringLiteral("/srv/claude/settings.json"));
    }
    text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
    const int least = text.minimumSizeHint().width();
    text.resize(least, text.heightForWidth(least));
    settleLayouts();
    EXPECT_TRUE(failuresOf([&] { detail::grabAndCheck(text, "wrapping-text-least"); }).empty()) << least;
  }
}

TEST(WrappingText, CodePiecesLoseTheirBackticksAndMarkupShowsAsTyped) {
  WrappingText text;
  text.setCodeFormattedText("Change `<b>model</b>` from & to `x`");
  EXPECT_EQ(text.text(), QStringLiteral("Change <b>model</b> from & to x"));
  EXPECT_EQ(text.accessibleName(), text.text());
}

TEST(WrappingText, TheMouseSelectsADoubleClickTakesAWordAndCtrlCCopies) {
  ScopedLook light(false);
  qv::testing::Page page(Tokens::Colors::pageBackground.current(), 300);
  auto* text = page.add(new WrappingText(QStringLiteral("Select these words")));
  auto* fixed = page.add(new WrappingText(QStringLiteral("Not selectable")));
  fixed->setTextInteractionFlags(Qt::NoTextInteraction);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  const int middle = text->height() / 2;

  QTest::mousePress(text, Qt::LeftButton, {}, QPoint(1, middle));
  QMouseEvent move(QEvent::MouseMove, QPointF(text->sizeHint().width() + 10, middle),
                   text->mapToGlobal(QPointF(text->sizeHint().width() + 10, middle)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(text, &move);
  QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(text->sizeHint().width() + 10, middle));
  EXPECT_EQ(text->selectedText(), QStringLiteral("Select these words"));
  savePicture(page, "wrapping-text-selected-light");

  const int atThese = QFontMetrics(text->font()).horizontalAdvance(QStringLiteral("Select th"));
  QTest::mouseDClick(text, Qt::LeftButton, {}, QPoint(atThese, middle));
  EXPECT_EQ(text->selectedText(), QStringLiteral("these"));
  QApplication::clipboard()->clear();
  QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("these"));

  QTest::mousePress(fixed, Qt::LeftButton, {}, QPoint(1, 4));
  QTest::mouseRelease(fixed, Qt::LeftButton, {}, QPoint(fixed->width() - 1, 4));
  EXPECT_FALSE(fixed->hasSelectedText());
  fixed->selectAll();
  EXPECT_FALSE(fixed->hasSelectedText());
}

TEST(WrappingText, AHeightMeasuredWithoutTheWidgetIsTheHeightTheWidgetTakes) {
  const QFont code = codeFont();
  const QFont body = Tokens::font(Tokens::FontSize::body);
  const double advance = QFontMetricsF(code).horizontalAdvance(QLatin1Char('x'));
  for (const int width : {90, 283, 561}) {
    // Plain ASCII in the code font around the most characters a line holds, then texts a line
    // of plain ASCII does not cover: other scripts, a tab, a line break, code pieces.
    const int fit = static_cast<int>(width / advance);
    std::vector<std::pair<std::string, QFont>> texts;
    for (const int length : {0, 1, fit - 2, fit - 1, fit, fit + 1, 3 * fit})
      texts.emplace_back(std::string(static_cast<std::size_t>(std::max(length, 0)), 'a'), code);
    texts.emplace_back(std::string(static_cast<std::size_t>(fit), ' '), code);
    texts.emplace_back("\"caf\u00E9\": \"\u65E5\u672C\u8A9E\u65E5\u672C\u8A9E\u65E5\u672C\u8A9E\u65E5\u672C\"", code);
    texts.emplace_back("\tindented by a tab", code);
    texts.emplace_back("one\ntwo", code);
    texts.emplace_back("Change `env.VARIABLE_12` from \"old\" to \"a much longer new value of the variable\"", body);
    for (const auto& [text, font] : texts) {
      WrappingText shown;
      shown.setFont(font);
      shown.setCodeFormattedText(text);
      EXPECT_EQ(WrappingText::heightOf(WrappingText::codeFormatted(text), font, width), shown.heightForWidth(width))
          << text << " at " << width;
    }
  }
}

// A command's options stay whole: a line never ends inside "--site-url", and what is copied
// has the hyphens the command was given with.
TEST(WrappingText, CodePiecesAreNotBrokenAtTheirHyphens) {
  ScopedLook light(false);
  const QFont body = Tokens::font(Tokens::FontSize::body);
  // Room for all but the last character of "Run --site-url": without the rule the first line
  // would end after "--".
  const int width = static_cast<int>(QFontMetricsF(body).horizontalAdvance(QStringLiteral("Run ")) +
                                     QFontMetricsF(codeFont()).horizontalAdvance(QStringLiteral("--site-ur")));
  qv::testing::Page page(Tokens::Colors::pageBackground.current(), width + 2 * 12);
  auto* text = page.add(new WrappingText);
  text->setFont(body);
  text->setCodeFormattedText("Run `--site-url`");
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  savePicture(page, "wrapping-text-code-hyphens-light");

  const int lineHeight = text->heightForWidth(QWIDGETSIZE_MAX);
  ASSERT_GT(text->height(), lineHeight);
  ASSERT_LT(text->height(), 2 * lineHeight + lineHeight / 2);
  // The second line, selected from its start to past its end, is the whole option.
  const QPoint lineStart(0, text->height() - lineHeight / 2), pastTheEnd(text->width() - 1, lineStart.y());
  QTest::mousePress(text, Qt::LeftButton, {}, lineStart);
  QMouseEvent move(QEvent::MouseMove, QPointF(pastTheEnd), text->mapToGlobal(QPointF(pastTheEnd)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(text, &move);
  QTest::mouseRelease(text, Qt::LeftButton, {}, pastTheEnd);
  EXPECT_EQ(text->selectedText(), QStringLiteral("--site-url"));
  EXPECT_EQ(text->text(), QStringLiteral("Run --site-url"));
}
