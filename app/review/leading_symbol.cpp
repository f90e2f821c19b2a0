#include "review/leading_symbol.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

#include "kit/symbols.hpp"

namespace qv {

namespace {

constexpr int symbolSize = 14;
constexpr int gap = static_cast<int>(Tokens::Space::s);

}  // namespace

LeadingSymbol::LeadingSymbol(std::string symbol, const Tokens::AdaptiveColor& tint, QWidget* content,
                             const WrappingText* firstLine, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), tint_(tint), firstLine_(firstLine) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(symbolSize + gap, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(content, 1);
  Tokens::followLook(*this, [this] { update(); });
}

int LeadingSymbol::contentWidth(int width) { return width - symbolSize - gap; }

QRect LeadingSymbol::symbolRect() const {
  const QFontMetrics metrics(firstLine_->font());
  const int baseline = firstLine_->mapTo(this, QPoint(0, firstLine_->firstBaseline())).y();
  const int middle = baseline - (metrics.ascent() - metrics.descent()) / 2;
  return {0, middle - symbolSize / 2, symbolSize, symbolSize};
}

void LeadingSymbol::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = symbolRect();
  painter.drawPixmap(area, Symbols::icon(symbol_, tint_.current()).pixmap(symbolSize, symbolSize));
}

}  // namespace qv
