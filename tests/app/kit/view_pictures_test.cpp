// The picture check every view test runs: it fails a test for a text cut short, whatever widget
// draws it (labels, buttons, badges, pickers, segments, the rows of a list), and for a text that
// stands out too little from what lies behind it; a widget given exactly the room its text asks
// for passes.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kit/buttons.hpp"
#include "kit/elided_label.hpp"
#include "kit/field_picker.hpp"
#include "kit/notices.hpp"
#include "kit/segmented_control.hpp"
#include "kit/text_width.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Checks `page` as a picture of it is checked.
void checkPicture(qv::testing::Page& page) {
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  settleLayouts();
  detail::expectWholeReadableText(page, page.grab().toImage(), "picture");
}

// What the check of `page` finds, one message for each failure.
std::vector<std::string> findings(qv::testing::Page& page) {
  return failuresOf([&page] { checkPicture(page); });
}

// The check of `page` finds one failure for each of `expected`, in order, each holding its text.
void expectFindings(qv::testing::Page& page, const std::vector<std::string>& expected) {
  const std::vector<std::string> found = findings(page);
  std::string all;
  for (const std::string& each : found) all += each + "\n";
  ASSERT_EQ(found.size(), expected.size()) << all;
  for (std::size_t index = 0; index < found.size(); ++index) {
    EXPECT_NE(found[index].find(expected[index]), std::string::npos) << found[index];
  }
}

// A widget of the kit that draws a text of its own, made to show a given text.
struct TextDrawer {
  std::string kind;
  std::function<QWidget*(const QString&)> make;
};

const std::vector<TextDrawer> textDrawers{
    {"ActionButton", [](const QString& text) { return new ActionButton(text); }},
    {"TextLinkButton", [](const QString& text) { return new TextLinkButton(text); }},
    {"Badge", [](const QString& text) { return new Badge(text, Tone::warning); }},
    {"FieldPicker",
     [](const QString& text) {
       auto* picker = new FieldPicker;
       picker->addItems({QStringLiteral("a"), text});
       picker->setCurrentIndex(1);
       return picker;
     }},
    {"ElidedLabel", [](const QString& text) { return new ElidedLabel(text, Qt::ElideRight); }},
};

// Texts whose advances end at various fractions of a pixel in the kit's fonts.
const QStringList fractionalTexts{QStringLiteral("Agents"), QStringLiteral("Bring up to date"), QStringLiteral("Replace it"),
                        QStringLiteral("Take 3 settings into the repository's settings"), QStringLiteral("Web")};

}  // namespace

TEST(PictureCheck, TextsGivenExactlyTheirNaturalWidthPassAndOnePixelLessFails) {
  ScopedLook light(false);
  for (const TextDrawer& drawing : textDrawers) {
    for (const QString& text : fractionalTexts) {
      SCOPED_TRACE(drawing.kind + " \"" + text.toStdString() + "\"");
      {
        qv::testing::Page page(Tokens::Colors::pageBackground.current());
        QWidget* widget = page.add(drawing.make(text));
        widget->setFixedWidth(widget->sizeHint().width());
        checkPicture(page);
      }
      qv::testing::Page page(Tokens::Colors::pageBackground.current());
      QWidget* widget = page.add(drawing.make(text));
      widget->setFixedWidth(widget->sizeHint().width() - 1);
      expectFindings(page, {"\"" + text.toStdString() + "\" "});
    }
  }
}

// Too narrow for even "…", a button draws no line at all; a label given no room draws none. Each
// fails as drawing none of its text; scrolled out of its view, a button is passed by.
TEST(PictureCheck, AButtonOrLabelThatDrawsNoneOfItsTextFails) {
  ScopedLook light(false);
  const std::vector<std::pair<std::string, std::function<QWidget*()>>> blanks{
      {"ActionButton \"Put back\"",
       [] {
         auto* button = new ActionButton(QStringLiteral("Put back"));
         button->setFixedWidth(button->sizeHint().width() - textWidth(button->font(), button->text()));
         return button;
       }},
      {"TextLinkButton \"Cancel\"",
       [] {
         auto* link = new TextLinkButton(QStringLiteral("Cancel"));
         link->setFixedWidth(2);
         return link;
       }},
      {"QPushButton \"Save\"",
       [] {
         auto* button = new QPushButton(QStringLiteral("Save"));
         button->setFixedWidth(0);
         return button;
       }},
      {"QLabel \"Saved\"",
       [] {
         auto* label = new QLabel(QStringLiteral("Saved"));
         label->setFixedHeight(0);
         return label;
       }},
  };
  for (const auto& [named, make] : blanks) {
    SCOPED_TRACE(named);
    qv::testing::Page page(Tokens::Colors::pageBackground.current());
    page.add(make());
    const std::vector<std::string> found = findings(page);
    EXPECT_TRUE(std::ranges::any_of(found, [&named](const std::string& each) {
      return each.find(named + " draws none of its text") != std::string::npos;
    })) << ::testing::PrintToString(found);
  }
  // A button of a long list scrolled out of the view draws nothing there and is passed by.
  qv::testing::Page page(Tokens::Colors::pageBackground.current());
  auto* area = page.add(new QScrollArea);
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  for (int index = 0; index < 12; ++index) column->addWidget(new ActionButton(QString::number(index)));
  area->setWidget(list);
  area->setWidgetResizable(true);
  area->setFixedHeight(120);
  expectFindings(page, {});
}

TEST(PictureCheck, SegmentsAtTheirNaturalWidthPassAndSegmentsTooNarrowForTheirTitlesFail) {
  ScopedLook light(false);
  const QStringList titles{QStringLiteral("Review"), QStringLiteral("Agents"), QStringLiteral("MCP")};
  {
    qv::testing::Page page(Tokens::Colors::pageBackground.current(), 500);
    auto* control = page.add(new SegmentedControl(titles));
    control->setFixedWidth(control->sizeHint().width());
    checkPicture(page);
  }
  // Narrower than its widest title, the control stands one segment to a row, each cut.
  qv::testing::Page page(Tokens::Colors::pageBackground.current(), 500);
  auto* control = page.add(new SegmentedControl(titles));
  control->setFixedSize(24, control->heightForWidth(24));
  expectFindings(page, {"\"Review\" shows only \"", "\"Agents\" shows only \"", "\"MCP\" shows only \""});
}

TEST(PictureCheck, ARowOfATreeCutShortFails) {
  ScopedLook light(false);
  qv::testing::Page page(Tokens::Colors::pageBackground.current());
  auto* list = page.add(new QTreeWidget);
  list->setHeaderHidden(true);
  list->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("acme/a-repository-with-a-long-name")}));
  list->setFixedSize(120, 60);
  expectFindings(page, {"QTreeWidget \"acme/a-repo\u2026\" shows only"});
}

// A label is as tall as its wrapped text asks, yet a word longer than its line that the label
// does not break runs past its side and is cut there: the check fails it. The kit's wrapping
// text breaks such a word anywhere, left or centred, and passes.
TEST(PictureCheck, ALineRunningPastTheSideOfALabelFails) {
  ScopedLook light(false);
  const QString path = QStringLiteral("The file /home/firstname-lastname-with-a-very-long-hyphenated-name/.quorvalent");
  {
    qv::testing::Page page(Tokens::Colors::pageBackground.current(), 240);
    auto* label = page.add(new QLabel);
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("The file <code>") + path.mid(9).replace(QLatin1Char('-'), QChar(0x2011)) +
                   QStringLiteral("</code>"));
    label->setWordWrap(true);
    expectFindings(page, {".quorvalent</code>\" draws \"firstname"});
  }
  for (const Qt::Alignment alignment : {Qt::AlignLeft, Qt::AlignHCenter}) {
    qv::testing::Page page(Tokens::Colors::pageBackground.current(), 240);
    auto* text = page.add(new WrappingText);
    text->setCodeFormattedText("The file `" + path.mid(9).toStdString() + "`");
    text->setAlignment(alignment);
    expectFindings(page, {});
  }
}

// #767676 on white stands out 4.54:1, #777777 4.48:1: the check holds exactly at 4.5:1, for
// labels and for what kit widgets draw, in either look; a disabled control is exempt.
TEST(PictureCheck, TextStandingOutLessThanFourAndAHalfToOneFromWhatLiesBehindItFails) {
  ScopedLook light(false);
  const auto labelIn = [](QColor color) {
    auto* label = new QLabel(QStringLiteral("Commit when allowed"));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
  };
  {
    qv::testing::Page page(Qt::white);
    page.add(labelIn(QColor(0x76, 0x76, 0x76)));
    expectFindings(page, {});
  }
  {
    qv::testing::Page page(Qt::white);
    page.add(labelIn(QColor(0x77, 0x77, 0x77)));
    expectFindings(page, {"QLabel \"Commit when allowed\" stands out only 4.48:1 (#777777 on #ffffff)"});
  }
  {
    // Text left in the light look's colour on the dark look's card.
    qv::testing::Page page(Tokens::Colors::surface.resolve(Tokens::Appearance::dark));
    page.add(labelIn(Tokens::Colors::text.resolve(Tokens::Appearance::light)));
    expectFindings(page, {"stands out only 1."});
  }
  {
    // Badges draw their text themselves, on a capsule of the look's page colour; the page follows
    // the look.
    qv::testing::Page page(Tokens::Colors::pageBackground.current());
    page.add(new Badge(QStringLiteral("Behind"), Tone::warning));
    expectFindings(page, {});
    ScopedLook dark(true);
    expectFindings(page, {});
    // The light look's secondary text on the dark page.
    auto* label = page.add(labelIn(Tokens::Colors::secondaryText.resolve(Tokens::Appearance::light)));
    expectFindings(page, {"QLabel \"Commit when allowed\" stands out only"});
    label->setEnabled(false);
    expectFindings(page, {});
  }
}
