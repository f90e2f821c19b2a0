#include "kit/focus_ring.hpp"

#include <QPainter>

#include "kit/tokens.hpp"

namespace qv {

FocusRing::FocusRing(QWidget& parent) : QWidget(&parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  hide();
  Tokens::followLook(*this, [this] { update(); });
}

void FocusRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Tokens::Colors::accent.current(), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), Tokens::Radius::small, Tokens::Radius::small);
}

}  // namespace qv
