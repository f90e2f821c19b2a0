#include "kit/buttons.hpp"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "kit/tokens.hpp"

namespace qv {
namespace {

QFont buttonFont() { return Tokens::font(Tokens::FontSize::label, QFont::Medium); }

// The title cut with "…" only when its advance exceeds `width` (Qt's eliding also cuts a title
// that fits exactly).
QString fitted(const QString& title, const QFont& font, int width) {
  const QFontMetrics metrics(font);
  return metrics.horizontalAdvance(title) <= width ? title : metrics.elidedText(title, Qt::ElideRight, width);
}

}  // namespace

ActionButton::ActionButton(const QString& title, ActionButtonStyle style, QWidget* parent)
    : QPushButton(title, parent), style_(style) {
  setFont(buttonFont());
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  press_.setDuration(static_cast<int>(std::lround(Tokens::Duration::fast * 1000)));
  press_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&press_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    pressOpacity_ = value.toDouble();
    update();
  });
  connect(this, &QPushButton::pressed, this, [this] { animatePress(true); });
  connect(this, &QPushButton::released, this, [this] { animatePress(false); });
  Tokens::followLook(*this, [this] { update(); });
  setStyle(style);
}

void ActionButton::setStyle(ActionButtonStyle style) {
  style_ = style;
  // Not wide: as wide as the title needs, narrower (elided) only when less is offered.
  setSizePolicy(style_.isWide ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
  updateGeometry();
  update();
}

int ActionButton::padding() const {
  return static_cast<int>(style_.isSmall ? Tokens::Space::s : Tokens::Space::m);
}

int ActionButton::minimumHeight() const { return style_.isSmall ? 24 : 28; }

QSize ActionButton::sizeHint() const {
  const QFontMetrics metrics(font());
  const int width = metrics.horizontalAdvance(text()) + 2 * padding();
  return {width, std::max(minimumHeight(), metrics.height())};
}

QSize ActionButton::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(QStringLiteral("\u2026")) + 2 * padding(), sizeHint().height()};
}

void ActionButton::animatePress(bool pressed) {
  press_.stop();
  press_.setStartValue(pressOpacity_);
  press_.setEndValue(pressed ? 0.8 : 1.0);
  press_.start();
}

void ActionButton::paintEvent(QPaintEvent*) {
  using Kind = ActionButtonStyle::Kind;
  const auto fill = style_.kind == Kind::primary ? Tokens::Colors::accent : Tokens::Colors::surface;
  const auto stroke = style_.kind == Kind::primary     ? Tokens::Colors::accent
                      : style_.kind == Kind::secondary ? Tokens::Colors::border
                                                       : Tokens::Colors::danger;
  const auto foreground = style_.kind == Kind::primary     ? Tokens::Colors::onAccent
                          : style_.kind == Kind::secondary ? Tokens::Colors::text
                                                           : Tokens::Colors::danger;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(isEnabled() ? pressOpacity_ : 0.5);
  // The border lies inside the shape: its 1 px line is centred half a pixel in.
  const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(shape, Tokens::Radius::medium, Tokens::Radius::medium);
  painter.fillPath(path, fill.current());
  painter.setPen(QPen(stroke.current(), 1));
  painter.drawPath(path);

  painter.setPen(foreground.current());
  painter.setFont(font());
  const QRect textArea = rect().adjusted(padding(), 0, -padding(), 0);
  const QString title = fitted(text(), font(), textArea.width());
  painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine, title);
}


TextLinkButton::TextLinkButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
  setFont(buttonFont());
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  connect(this, &QPushButton::pressed, this, qOverload<>(&QWidget::update));
  connect(this, &QPushButton::released, this, qOverload<>(&QWidget::update));
  Tokens::followLook(*this, [this] { update(); });
}

QSize TextLinkButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()), metrics.height()};
}

QSize TextLinkButton::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(QStringLiteral("\u2026")), metrics.height()};
}

void TextLinkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setOpacity(isEnabled() ? 1.0 : 0.5);
  QFont shown = font();
  shown.setUnderline(isDown());
  painter.setFont(shown);
  painter.setPen(Tokens::Colors::accent.current());
  const QString title = fitted(text(), shown, width());
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}


}  // namespace qv
