#include "kit/field_picker.hpp"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "kit/fields.hpp"
#include "kit/symbols.hpp"
#include "kit/text_width.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

// As the field box has them: 8 at the sides, at least 28 high.
constexpr int padding = static_cast<int>(Tokens::Space::s);
constexpr int leastHeight = 28;
constexpr int chevronSize = 10;

}  // namespace

FieldPicker::FieldPicker(QWidget* parent) : QComboBox(parent) {
  setFont(Tokens::font(Tokens::FontSize::body));
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  Tokens::followLook(*this, [this] { applyLook(); });
  applyLook();
}

void FieldPicker::applyLook() {
  chevron_ = Symbols::icon("chevron.down", Tokens::Colors::secondaryText.current()).pixmap(chevronSize, chevronSize);
  update();
}

int FieldPicker::widthFor(const QStringList& texts) const {
  int widest = 0;
  for (const QString& text : texts) widest = std::max(widest, textWidth(font(), text));
  return padding + widest + padding + chevronSize + padding;
}

QSize FieldPicker::sizeHint() const {
  QStringList texts;
  for (int index = 0; index < count(); ++index) texts << itemText(index);
  return {widthFor(texts), std::max(leastHeight, fontMetrics().height() + padding)};
}

QSize FieldPicker::minimumSizeHint() const {
  return {widthFor({QStringLiteral("\u2026")}), sizeHint().height()};
}

bool FieldPicker::event(QEvent* event) {
  // The chosen entry cut with "…" shows whole as the tooltip, unless the picker has its own.
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty() &&
      fittedText(font(), currentText(), textRect().width()) != currentText()) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), currentText(), this);
    return true;
  }
  return QComboBox::event(event);
}

QRect FieldPicker::textRect() const {
  return {padding, 0, std::max(0, width() - 3 * padding - chevronSize), height()};
}

void FieldPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!isEnabled()) painter.setOpacity(0.5);
  paintFieldBox(painter, rect(), false, hasFocus());
  painter.drawPixmap(QRect(width() - padding - chevronSize, (height() - chevronSize) / 2, chevronSize, chevronSize),
                     chevron_);
  const QRect text = textRect();
  painter.setFont(font());
  painter.setPen(Tokens::Colors::text.current());
  painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, fittedText(font(), currentText(), text.width()));
}

}  // namespace qv
