#include "kit/wrapping_text.hpp"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

#include "kit/code_text.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

// The text as laid out: a text layout breaks lines at the line separator, not at "\n", and
// code pieces keep their hyphens together (kit/code_text.hpp). Each swap is one UTF-16 unit
// for another, so positions in the shown text are positions in the given text, which is what
// is copied.
QString laidOutText(QString text, const QList<QTextLayout::FormatRange>& codeRanges) {
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  for (const QTextLayout::FormatRange& code : codeRanges) keepHyphensTogether(text, code.start, code.length);
  return text;
}

// Lays `layout` out in lines of `width`, breaking at word boundaries and anywhere inside a word
// longer than a line, each line placed in the width as `alignment` says; gives the height of the
// lines.
int layOutLines(QTextLayout& layout, int width, Qt::Alignment alignment = Qt::AlignLeft) {
  QTextOption option(alignment | Qt::AlignTop);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  double y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return static_cast<int>(std::ceil(y));
}

// What a fixed-pitch font needs to measure a one-line text without laying it out.
struct FixedPitch {
  bool isFixed = false;
  double advance = 0;
  int lineHeight = 0;
};

// Of the font asked for last: a list measures all its texts in one font. Kept for the whole run
// (a font must not outlive the application's font database, so it is never destroyed).
const FixedPitch& fixedPitch(const QFont& font) {
  static QFont* measured = nullptr;
  static FixedPitch pitch;
  if (measured == nullptr || !(font == *measured)) {
    QTextLayout one(QStringLiteral("x"), font);
    pitch.lineHeight = layOutLines(one, QWIDGETSIZE_MAX);
    pitch.isFixed = QFontInfo(font).fixedPitch();
    pitch.advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('x'));
    if (measured == nullptr) measured = new QFont(font);
    *measured = font;
  }
  return pitch;
}

// Whether every character is printable ASCII, which a fixed-pitch font sets at its one advance.
bool isPlainAscii(const QString& text) {
  return std::ranges::all_of(text, [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

}  // namespace

WrappingText::WrappingText(QWidget* parent) : WrappingText(QString(), parent) {}

WrappingText::WrappingText(const QString& text, QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setText(text);
}

void WrappingText::setText(const QString& text) {
  // The same text again keeps what is selected, as a label does.
  if (text == text_ && layout_.formats().isEmpty()) return;
  setShown(text, {});
}

void WrappingText::setCodeFormattedText(std::string_view text) {
  Shown shown = codeFormatted(text);
  setShown(std::move(shown.text), std::move(shown.formats));
}

WrappingText::Shown WrappingText::codeFormatted(std::string_view text) {
  Shown shown;
  QTextCharFormat code;
  code.setFont(codeFont());
  for (const CodePiece& piece : codeFormattedText(text)) {
    const QString part = QString::fromStdString(piece.text);
    if (piece.isCode && !part.isEmpty())
      shown.formats.append({static_cast<int>(shown.text.size()), static_cast<int>(part.size()), code});
    shown.text += part;
  }
  return shown;
}

int WrappingText::heightOf(const Shown& shown, const QFont& font, int width) {
  width = std::max(width, 1);
  if (shown.formats.isEmpty()) {
    // A short line of plain ASCII in a fixed-pitch font fits at a glance; a character to spare
    // covers the rounding of the advances.
    const FixedPitch& pitch = fixedPitch(font);
    if (pitch.isFixed && (static_cast<double>(shown.text.size()) + 1) * pitch.advance <= width &&
        isPlainAscii(shown.text)) {
      return pitch.lineHeight;
    }
  }
  QTextLayout layout(laidOutText(shown.text, shown.formats), font);
  layout.setFormats(shown.formats);
  return layOutLines(layout, width);
}

void WrappingText::setShown(QString text, QList<QTextLayout::FormatRange> formats) {
  text_ = std::move(text);
  layout_.setText(laidOutText(text_, formats));
  layout_.setFormats(formats);
  laidOutWidth_ = -1;
  naturalWidth_ = -1;
  anchor_ = cursor_ = 0;
  setAccessibleName(text_);
  updateGeometry();
  update();
}

void WrappingText::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment & Qt::AlignHorizontal_Mask;
  laidOutWidth_ = -1;
  update();
}

void WrappingText::setTextInteractionFlags(Qt::TextInteractionFlags flags) {
  flags_ = flags & Qt::TextSelectableByMouse;
  setFocusPolicy(selectable() ? Qt::ClickFocus : Qt::NoFocus);
  if (selectable()) {
    setCursor(Qt::IBeamCursor);
  } else {
    unsetCursor();
    anchor_ = cursor_ = 0;
    update();
  }
}

QString WrappingText::selectedText() const { return text_.mid(selectionStart(), selectionEnd() - selectionStart()); }

void WrappingText::selectAll() {
  if (!selectable()) return;
  anchor_ = 0;
  cursor_ = static_cast<int>(text_.size());
  update();
}

int WrappingText::layOut(int width) const {
  width = std::max(width, 1);
  if (width == laidOutWidth_) return laidOutHeight_;
  layout_.setFont(font());
  laidOutWidth_ = width;
  laidOutHeight_ = layOutLines(layout_, width, alignment_);
  return laidOutHeight_;
}

int WrappingText::heightForWidth(int width) const { return layOut(width); }

int WrappingText::firstBaseline() const {
  layOut(width());
  if (layout_.lineCount() == 0) return QFontMetrics(font()).ascent();
  const QTextLine first = layout_.lineAt(0);
  return static_cast<int>(std::lround(first.y() + first.ascent()));
}

QSize WrappingText::sizeHint() const {
  if (naturalWidth_ < 0) {
    // Laid out apart, so the layout kept for painting stays as it is.
    QTextLayout natural(layout_.text(), font());
    natural.setFormats(layout_.formats());
    double widest = 0;
    natural.beginLayout();
    for (QTextLine line = natural.createLine(); line.isValid(); line = natural.createLine()) {
      line.setLineWidth(QWIDGETSIZE_MAX);
      widest = std::max(widest, line.naturalTextWidth());
    }
    natural.endLayout();
    naturalWidth_ = std::max(1, static_cast<int>(std::ceil(widest)));
  }
  return {naturalWidth_, heightForWidth(naturalWidth_)};
}

QSize WrappingText::minimumSizeHint() const {
  // A wide character whole, in the text's font or the code font of its code pieces, to the
  // fraction of a pixel: a line is never narrower than the one character it must hold.
  double widest = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M'));
  for (const QTextLayout::FormatRange& range : layout_.formats()) {
    if (range.format.hasProperty(QTextFormat::FontFamilies) || range.format.hasProperty(QTextFormat::FontPixelSize)) {
      widest = std::max(widest, QFontMetricsF(range.format.font()).horizontalAdvance(QLatin1Char('M')));
    }
  }
  return {static_cast<int>(std::ceil(widest)), QFontMetrics(font()).height()};
}

void WrappingText::paintEvent(QPaintEvent*) {
  layOut(width());
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  QList<QTextLayout::FormatRange> selection;
  if (hasSelectedText()) {
    QTextCharFormat chosen;
    chosen.setBackground(Tokens::Colors::accent.current());
    chosen.setForeground(Tokens::Colors::onAccent.current());
    selection.append({selectionStart(), selectionEnd() - selectionStart(), chosen});
  }
  layout_.draw(&painter, QPointF(0, 0), selection);
}

void WrappingText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    laidOutWidth_ = -1;
    naturalWidth_ = -1;
    updateGeometry();
  }
  if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) update();
  QWidget::changeEvent(event);
}

int WrappingText::positionAt(QPointF point) const {
  layOut(width());
  const int lines = layout_.lineCount();
  if (lines == 0) return 0;
  for (int i = 0; i < lines; ++i) {
    const QTextLine line = layout_.lineAt(i);
    if (point.y() < line.y() + line.height() || i == lines - 1) {
      return line.xToCursor(point.x());
    }
  }
  return static_cast<int>(text_.size());
}

void WrappingText::mousePressEvent(QMouseEvent* event) {
  if (!selectable() || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  anchor_ = cursor_ = positionAt(event->position());
  selecting_ = true;
  update();
}

void WrappingText::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_) return QWidget::mouseMoveEvent(event);
  cursor_ = positionAt(event->position());
  update();
}

void WrappingText::mouseReleaseEvent(QMouseEvent* event) {
  if (!selecting_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  selecting_ = false;
  QClipboard* clipboard = QApplication::clipboard();
  if (hasSelectedText() && clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
}

void WrappingText::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!selectable() || event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  const int at = positionAt(event->position());
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, text_);
  words.setPosition(at);
  const int start = words.isAtBoundary() ? at : static_cast<int>(words.toPreviousBoundary());
  words.setPosition(at);
  const auto end = words.toNextBoundary();
  anchor_ = std::max(start, 0);
  cursor_ = end < 0 ? static_cast<int>(text_.size()) : static_cast<int>(end);
  update();
}

void WrappingText::keyPressEvent(QKeyEvent* event) {
  if (selectable() && event->matches(QKeySequence::Copy)) return copy();
  if (selectable() && event->matches(QKeySequence::SelectAll)) return selectAll();
  QWidget::keyPressEvent(event);
}

void WrappingText::contextMenuEvent(QContextMenuEvent* event) {
  if (!selectable()) return QWidget::contextMenuEvent(event);
  QMenu menu(this);
  QAction* copyAction = menu.addAction(QStringLiteral("Copy"), this, [this] { copy(); });
  copyAction->setEnabled(hasSelectedText());
  menu.addAction(QStringLiteral("Select All"), this, [this] { selectAll(); });
  menu.exec(event->globalPos());
}

void WrappingText::focusOutEvent(QFocusEvent* event) {
  // The context menu takes the focus while it is open; the selection it acts on stays.
  if (event->reason() != Qt::PopupFocusReason) {
    anchor_ = cursor_ = 0;
    update();
  }
  QWidget::focusOutEvent(event);
}

void WrappingText::copy() const {
  if (hasSelectedText()) QApplication::clipboard()->setText(selectedText());
}

}  // namespace qv
