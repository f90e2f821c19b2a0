#include "review/diff_view.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "kit/code_text.hpp"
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
int numberWidth(const TextDiff& diff) {
  int largest = 0;
  for (const auto& line : diff.lines) largest = std::max({largest, line.before.value_or(0), line.after.value_or(0)});
  const int digits = std::max<int>(4, static_cast<int>(std::to_string(largest).size()));
  return QFontMetrics(numberFont()).horizontalAdvance(QString(digits, QLatin1Char('0')));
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
    const QFontMetrics metrics(codeFont());
    setFixedSize(metrics.horizontalAdvance(QStringLiteral("+")), metrics.height());
  }
  const QString& glyph() const { return glyph_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(codeFont());
    painter.setPen(Tokens::Colors::secondaryText.current());
    painter.drawText(QPoint(0, QFontMetrics(codeFont()).ascent()), glyph_);
  }

 private:
  QString glyph_;
};

}  // namespace

// The lines and, between runs of lines, the rows of "⋯" it paints itself: those are no widgets,
// so assistive technology passes them by.
class DiffBody : public QWidget {
 public:
  explicit DiffBody(QWidget* parent) : QWidget(parent), stack_(new QVBoxLayout(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    setFont(codeFont());  // the lines' texts take it from here
  }

  void addSeparator() {
    auto* gap = new QSpacerItem(0, QFontMetrics(codeFont()).height() + 2 * rowPaddingY, QSizePolicy::Minimum,
                                QSizePolicy::Fixed);
    stack_->addSpacerItem(gap);
    separators_.push_back(gap);
  }
  void addLine(DiffLine* line) {
    stack_->addWidget(line);
    lines_.push_back(line);
  }

  const std::vector<DiffLine*>& lines() const { return lines_; }
  const std::vector<QSpacerItem*>& separators() const { return separators_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (separators_.empty()) return;
    QPainter painter(this);
    painter.setFont(codeFont());
    painter.setPen(Tokens::Colors::secondaryText.current());
    const QColor background = Tokens::Colors::pageBackground.current();
    for (const QSpacerItem* gap : separators_) {
      const QRect area(0, gap->geometry().y(), width(), gap->geometry().height());
      painter.fillRect(area, background);
      painter.drawText(area, Qt::AlignCenter, QString(QChar(0x22EF)));
    }
  }

 private:
  QVBoxLayout* stack_;
  std::vector<DiffLine*> lines_;
  std::vector<QSpacerItem*> separators_;
};

DiffLine::DiffLine(const TextDiff::Line& line, int numberWidth, QWidget* parent)
    : QWidget(parent),
      line_(line),
      numberWidth_(numberWidth),
      mark_(new DiffMark(line.kind, this)),
      text_(new WrappingText(this)) {
  // An empty line shows a space, so that its row keeps the height of a line.
  text_->setText(line.text.empty() ? QStringLiteral(" ") : QString::fromStdString(line.text));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(rowPaddingX + 2 * (numberWidth + columnGap), rowPaddingY, rowPaddingX, rowPaddingY);
  row->setSpacing(columnGap);
  row->addWidget(mark_, 0, Qt::AlignTop);
  row->addWidget(text_, 1);
}

QString DiffLine::beforeText() const { return line_.before ? QString::number(*line_.before) : QString(); }
QString DiffLine::afterText() const { return line_.after ? QString::number(*line_.after) : QString(); }

QRect DiffLine::beforeRect() const {
  return {rowPaddingX, text_->y(), numberWidth_, QFontMetrics(text_->font()).height()};
}

QRect DiffLine::afterRect() const { return beforeRect().translated(numberWidth_ + columnGap, 0); }

void DiffLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), tint(line_.kind).current());
  const QFont font = numberFont();
  const QFontMetrics metrics(font);
  painter.setFont(font);
  painter.setPen(Tokens::Colors::secondaryText.current());
  const int baseline = text_->y() + text_->firstBaseline();
  for (const auto& [number, area] : {std::pair{beforeText(), beforeRect()}, std::pair{afterText(), afterRect()}}) {
    if (!number.isEmpty())
      painter.drawText(QPoint(area.right() + 1 - metrics.horizontalAdvance(number), baseline), number);
  }
}

DiffView::DiffView(QWidget* parent) : DiffView(TextDiff(), parent) {}

DiffView::DiffView(TextDiff diff, QWidget* parent) : QWidget(parent), diff_(std::move(diff)) {
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(1, radius, 1, radius);
  frame->setSpacing(0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  Tokens::followLook(*this, [this] {
    Tokens::setTextColor(*body_, Tokens::Colors::text);
    update();
  });
  build();
}

void DiffView::setDiff(TextDiff diff) {
  if (diff == diff_) return;
  diff_ = std::move(diff);
  build();
}

void DiffView::build() {
  delete body_;
  body_ = new DiffBody(this);
  Tokens::setTextColor(*body_, Tokens::Colors::text);
  const int width = numberWidth(diff_);
  bool first = true;
  for (const auto& hunk : diff_.hunks(context)) {
    if (!first) body_->addSeparator();
    first = false;
    for (const auto& line : hunk.lines) body_->addLine(new DiffLine(line, width, body_));
  }
  layout()->addWidget(body_);
  setAccessibleName(ReviewTexts::diffLabel(diff_.addedCount(), diff_.removedCount()));
  updateGeometry();
}

std::vector<DiffLine*> DiffView::lines() const { return body_->lines(); }

int DiffView::separatorCount() const { return static_cast<int>(body_->separators().size()); }

std::vector<QRect> DiffView::separatorRects() const {
  std::vector<QRect> rects;
  for (const QSpacerItem* gap : body_->separators()) {
    rects.push_back(
        QRect(body_->mapTo(this, QPoint(0, gap->geometry().y())), QSize(body_->width(), gap->geometry().height())));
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
