#include "kit/switch.hpp"

#include <QPainter>
#include <QPainterPath>

#include "kit/tokens.hpp"

namespace qv {
namespace {

constexpr int trackWidth = 32;
constexpr int trackHeight = 18;
constexpr int knobInset = 2;

}  // namespace

Switch::Switch(const QString& label, QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setAccessibleName(label);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  Tokens::followLook(*this, [this] { update(); });
}

QSize Switch::sizeHint() const { return {trackWidth, trackHeight}; }

void Switch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(isEnabled() ? (isDown() ? 0.8 : 1.0) : 0.5);
  const QRectF track = QRectF(0, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
  QPainterPath path;
  path.addRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
  painter.fillPath(path, (isChecked() ? Tokens::Colors::accent : Tokens::Colors::border).current());
  if (hasFocus()) {
    painter.setPen(QPen(Tokens::Colors::accent.current(), 1));
    painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), trackHeight / 2.0 + 1.5, trackHeight / 2.0 + 1.5);
  }
  const double knob = trackHeight - 2 * knobInset;
  const double left = isChecked() ? track.right() - knobInset - knob : track.left() + knobInset;
  painter.setPen(Qt::NoPen);
  painter.setBrush(Tokens::Colors::surface.current());
  painter.drawEllipse(QRectF(left, track.top() + knobInset, knob, knob));
}

}  // namespace qv
