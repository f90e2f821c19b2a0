#include "kit/busy_indicator.hpp"

#include <QPainter>

#include <algorithm>

#include "kit/tokens.hpp"

namespace qv {

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(QStringLiteral("Working"));
  // About one turn a second.
  timer_.setInterval(50);
  connect(&timer_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 18) % 360;
    update();
  });
  Tokens::followLook(*this, [this] { update(); });
}

void BusyIndicator::showEvent(QShowEvent* event) {
  timer_.start();
  QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

void BusyIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int side = std::min(width(), height()) - 4;
  const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
  painter.setPen(QPen(Tokens::Colors::border.current(), 2));
  painter.drawEllipse(circle);
  QPen arc(Tokens::Colors::secondaryText.current(), 2);
  arc.setCapStyle(Qt::RoundCap);
  painter.setPen(arc);
  // Qt counts angles in sixteenths of a degree, counter-clockwise.
  painter.drawArc(circle, -angle_ * 16, 100 * 16);
}

}  // namespace qv
