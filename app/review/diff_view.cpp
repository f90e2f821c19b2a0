#include "review/diff_view.hpp"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/code_text.hpp"
#include "kit/text_width.hpp"
#include "kit/tokens.hpp"
#include "review/review_texts.hpp"

namespace qv {

namespace {

// The box's inner space above and below equals its corner radius, so the tinted lines never
// reach the rounded corners; at the sides the lines stop inside the 1-wide border.
constexpr int radius = 6;
constexpr int rowPaddingX = 8;
constexpr int rowPaddingY = 2;
constexpr int columnGap = 8;
constexpr int context = 3;

QFont numberFont() {
  QFont font = codeFont();
  font.setPixelSize(static_cast<int>(Tokens::FontSize::caption));
  return font;
}

const Tokens::AdaptiveColor& tint(TextDiff::Line::Kind kind) {
  switch (kind) {
    case TextDiff::Line::Kind::added: return Tokens::Colors::addedBackground;
    case TextDiff::Line::Kind::removed: return Tokens::Colors::removedBackground;
    case TextDiff::Line::Kind::same: break;
  }
  return Tokens::Colors::fieldBackground;
}

// Four digits at least, and every number of the diff, in the numbers' font.
int numberColumnWidth(const TextDiff& diff) {
  int largest = 0;
  for (const auto& line : diff.lines) largest = std::max({largest, line.before.value_or(0), line.after.value_or(0)});
  const int digits = std::max<int>(4, static_cast<int>(std::to_string(largest).size()));
  return textWidth(numberFont(), QString(digits, QLatin1Char('0')));
}

// " ", "+" or "−" in the text's font and the secondary colour, named for assistive technology.
class DiffMark : public QWidget {
 public:
  DiffMark(TextDiff::Line::Kind kind, QWidget* parent) : QWidget(parent) {
    switch (kind) {
      case TextDiff::Line::Kind::same:
        glyph_ = QStringLiteral(" ");
        setAccessibleName(QString::fromUtf8(ReviewTexts::unchangedMark));
        break;
      case TextDiff::Line::Kind::added:
        glyph_ = QStringLiteral("+");
        setAccessibleName(QString::fromUtf8(ReviewTexts::addedMark));
        break;
      case TextDiff::Line::Kind::removed:
        glyph_ = QString(QChar(0x2212));
        setAccessibleName(QString::fromUtf8(ReviewTexts::removedMark));
        break;
    }
    const QFontMetricsF metrics(codeFont());
    setFixedSize(textWidth(codeFont(), QStringLiteral("+")), static_cast<int>(std::ceil(metrics.height())));
  }
  const QString& glyph() const { return glyph_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(codeFont());
    painter.setPen(Tokens::Colors::secondaryText.current());
    // On the baseline of the line's text, which its layout puts at the font's unrounded ascent.
    painter.drawText(QPointF(0, QFontMetricsF(codeFont()).ascent()), glyph_);
  }

 private:
  QString glyph_;
};

// An empty line shows a space, so that its row keeps the height of a line.
QString shownText(const TextDiff::Line& line) {
  return line.text.empty() ? QStringLiteral(" ") : QString::fromUtf8(line.text.view().data(), line.text.size());
}

}  // namespace

// The rows of the box: the lines in view are made, and the rows of "⋯" between runs of lines it
// paints itself: those are no widgets, so assistive technology passes them by.
class DiffBody : public MeasuredRows {
 public:
  DiffBody(const DiffView& view, QWidget* parent)
      : MeasuredRows([&view](std::size_t row, int width) { return view.rowHeight(row, width); },
                   [&view, this](std::size_t row) -> QWidget* {
                     const TextDiff::Line* line = view.rows()[row];
                     return line == nullptr ? nullptr : new DiffLine(*line, view.measures_, this);
                   },
                   parent),
        view_(view) {
    setFont(codeFont());  // the lines' texts take it from here
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.setFont(codeFont());
    painter.setPen(Tokens::Colors::secondaryText.current());
    const QColor background = Tokens::Colors::pageBackground.current();
    const auto [first, last] = rowsIn(event->rect());
    for (std::size_t row = first; row < last; ++row) {
      if (view_.rows()[row] != nullptr) continue;
      const QRect area = rowRect(row);
      painter.fillRect(area, background);
      painter.drawText(area, Qt::AlignCenter, QString(QChar(0x22EF)));
    }
  }

 private:
  const DiffView& view_;
};

int DiffLineMeasures::textLeft() const { return rowPaddingX + 2 * (numberWidth + columnGap) + markWidth + columnGap; }

DiffLineMeasures DiffLineMeasures::of(const TextDiff& diff) {
  DiffLineMeasures measures;
  measures.font = codeFont();
  const QFontMetrics metrics(measures.font);
  measures.numberWidth = numberColumnWidth(diff);
  measures.markWidth = textWidth(measures.font, QStringLiteral("+"));
  measures.fontHeight = metrics.height();
  return measures;
}

DiffLine::DiffLine(const TextDiff::Line& line, const DiffLineMeasures& measures, QWidget* parent)
    : QWidget(parent),
      line_(line),
      measures_(measures),
      mark_(new DiffMark(line.kind, this)),
      text_(new WrappingText(shownText(line), this)) {}

int DiffLine::heightFor(const TextDiff::Line& line, const DiffLineMeasures& measures, int width) {
  const int room = width - measures.textLeft() - rowPaddingX;
  const int text = WrappingText::heightOf({shownText(line), {}}, measures.font, room);
  return 2 * rowPaddingY + std::max(text, measures.fontHeight);
}

void DiffLine::resizeEvent(QResizeEvent*) {
  const int left = measures_.textLeft();
  mark_->move(left - columnGap - mark_->width(), rowPaddingY);
  text_->setGeometry(left, rowPaddingY, std::max(width() - left - rowPaddingX, 1), height() - 2 * rowPaddingY);
}

QString DiffLine::beforeText() const { return line_.before ? QString::number(*line_.before) : QString(); }
QString DiffLine::afterText() const { return line_.after ? QString::number(*line_.after) : QString(); }

QRect DiffLine::beforeRect() const {
  return {rowPaddingX, text_->y(), measures_.numberWidth, measures_.fontHeight};
}

QRect DiffLine::afterRect() const { return beforeRect().translated(measures_.numberWidth + columnGap, 0); }

void DiffLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), tint(line_.kind).current());
  const QFont font = numberFont();
  painter.setFont(font);
  painter.setPen(Tokens::Colors::secondaryText.current());
  const int baseline = text_->y() + text_->firstBaseline();
  for (const auto& [number, area] : {std::pair{beforeText(), beforeRect()}, std::pair{afterText(), afterRect()}}) {
    if (!number.isEmpty())
      painter.drawText(QPoint(area.right() + 1 - textWidth(font, number), baseline), number);
  }
}

DiffView::DiffView(QWidget* parent) : DiffView(TextDiff(), parent) {}

DiffView::DiffView(TextDiff diff, QWidget* parent)
    : QWidget(parent), diff_(std::move(diff)), body_(new DiffBody(*this, this)) {
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(1, radius, 1, radius);
  frame->setSpacing(0);
  frame->addWidget(body_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  Tokens::setTextColor(*body_, Tokens::Colors::text);
  Tokens::followLook(*this, [this] { update(); });
  build();
}

void DiffView::setDiff(TextDiff diff) {
  if (diff == diff_) return;
  diff_ = std::move(diff);
  build();
}

void DiffView::build() {
  measures_ = DiffLineMeasures::of(diff_);
  rows_.clear();
  for (const auto& hunk : diff_.hunks(context)) {
    if (!rows_.empty()) rows_.push_back(nullptr);
    for (const auto& line : hunk.lines) rows_.push_back(&line);
  }
  body_->setRowCount(rows_.size());
  setAccessibleName(ReviewTexts::diffLabel(diff_.addedCount(), diff_.removedCount()));
  updateGeometry();
}

int DiffView::rowHeight(std::size_t row, int width) const {
  const TextDiff::Line* line = rows_[row];
  return line == nullptr ? measures_.fontHeight + 2 * rowPaddingY : DiffLine::heightFor(*line, measures_, width);
}

QRect DiffView::rowRect(std::size_t row) const { return body_->rowRect(row).translated(body_->pos()); }

std::vector<DiffLine*> DiffView::lines() const {
  std::vector<DiffLine*> lines;
  for (const auto& [row, view] : body_->madeRows()) lines.push_back(static_cast<DiffLine*>(view));
  return lines;
}

int DiffView::separatorCount() const { return static_cast<int>(std::ranges::count(rows_, nullptr)); }

std::vector<QRect> DiffView::separatorRects() const {
  std::vector<QRect> rects;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (rows_[row] == nullptr) rects.push_back(rowRect(row));
  }
  return rects;
}

void DiffView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  painter.fillPath(shape, Tokens::Colors::fieldBackground.current());
  painter.setPen(QPen(Tokens::Colors::border.current(), 1));
  painter.drawPath(shape);
}

}  // namespace qv
