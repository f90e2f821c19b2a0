#include "kit/choice_marks.hpp"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

#include <algorithm>

#include "kit/tokens.hpp"

namespace qv {

namespace {

// The edge of a mark, drawn inside its rectangle.
QPen edgePen(const QStyleOption& option) {
  const bool keyboardFocus =
      option.state.testFlag(QStyle::State_HasFocus) && option.state.testFlag(QStyle::State_KeyboardFocusChange);
  QColor edge = (keyboardFocus ? Tokens::Colors::accent : Tokens::Colors::secondaryText).current();
  if (!option.state.testFlag(QStyle::State_Enabled)) edge.setAlphaF(0.5);
  return QPen(edge, 1);
}

// The field colour inside a mark; the border colour while it is held down.
QBrush fill(const QStyleOption& option) {
  if (option.state.testFlag(QStyle::State_Sunken)) return Tokens::Colors::border.current();
  return option.palette.base();
}

void drawCheckBox(const QStyleOption& option, QPainter& painter) {
  const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(edgePen(option));
  painter.setBrush(fill(option));
  painter.drawRect(box);
  const bool partly = option.state.testFlag(QStyle::State_NoChange);
  if (!partly && !option.state.testFlag(QStyle::State_On)) return;
  QPen tick(option.palette.text().color(), std::max(1.5, box.height() * 0.15));
  tick.setCapStyle(Qt::RoundCap);
  tick.setJoinStyle(Qt::RoundJoin);
  painter.setPen(tick);
  painter.setBrush(Qt::NoBrush);
  const auto at = [&box](double x, double y) { return QPointF(box.left() + x * box.width(), box.top() + y * box.height()); };
  if (partly) {
    painter.drawLine(at(0.25, 0.5), at(0.75, 0.5));
    return;
  }
  QPainterPath path(at(0.24, 0.52));
  path.lineTo(at(0.43, 0.72));
  path.lineTo(at(0.77, 0.28));
  painter.drawPath(path);
}

void drawRadioButton(const QStyleOption& option, QPainter& painter) {
  const QRectF circle = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(edgePen(option));
  painter.setBrush(fill(option));
  painter.drawEllipse(circle);
  if (!option.state.testFlag(QStyle::State_On)) return;
  painter.setPen(Qt::NoPen);
  painter.setBrush(option.palette.text());
  const double radius = circle.width() * 0.25;
  painter.drawEllipse(circle.center(), radius, radius);
}

}  // namespace

void ChoiceMarksStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
  if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (element == PE_IndicatorCheckBox) {
    drawCheckBox(*option, *painter);
  } else {
    drawRadioButton(*option, *painter);
  }
  painter->restore();
}

void useChoiceMarks() { QApplication::setStyle(new ChoiceMarksStyle); }

}  // namespace qv
