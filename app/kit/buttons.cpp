#include "kit/buttons.hpp"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "kit/symbols.hpp"
#include "kit/tab_order.hpp"
#include "kit/text_width.hpp"
#include "kit/tokens.hpp"

namespace qv {
namespace {

QFont buttonFont() { return Tokens::font(Tokens::FontSize::label, QFont::Medium); }

// A symbol is drawn this size, this far from the title.
constexpr int symbolSize = 14;
constexpr int symbolGap = 4;

int padding(const ActionButtonStyle& style) {
  return static_cast<int>(style.isSmall ? Tokens::Space::s : Tokens::Space::m);
}

int minimumHeight(const ActionButtonStyle& style) { return style.isSmall ? 24 : 28; }

// The width of the symbol and its gap before the title; 0 without a symbol.
int symbolWidth(const QString& title, const std::string& symbol) {
  if (symbol.empty()) return 0;
  return title.isEmpty() ? symbolSize : symbolSize + symbolGap;
}

// Shows the whole title as the tooltip of a button narrower than its title asks, which draws the
// title cut with "…"; a tooltip of the button's own comes first. Whether `event` was taken.
bool showCutTitle(QPushButton& button, QEvent* event) {
  if (event->type() != QEvent::ToolTip || !button.toolTip().isEmpty() || button.text().isEmpty() ||
      button.width() >= button.sizeHint().width()) {
    return false;
  }
  QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), button.text(), &button);
  return true;
}

}  // namespace

QFont actionButtonFont() { return buttonFont(); }

QSize actionButtonSizeHint(const ActionButtonStyle& style, const QString& title, const std::string& symbol) {
  const QFontMetrics metrics(buttonFont());
  const int width = textWidth(buttonFont(), title) + symbolWidth(title, symbol) + 2 * padding(style);
  return {width, std::max(minimumHeight(style), metrics.height())};
}

void paintActionButton(QPainter& painter, const QRect& rect, const ActionButtonStyle& style, const QString& title,
                       const std::string& symbol, bool enabled, double opacity) {
  using Kind = ActionButtonStyle::Kind;
  const auto fill = style.kind == Kind::primary ? Tokens::Colors::accent : Tokens::Colors::surface;
  const auto stroke = style.kind == Kind::primary     ? Tokens::Colors::accent
                      : style.kind == Kind::secondary ? Tokens::Colors::border
                                                      : Tokens::Colors::danger;
  const auto foreground = style.kind == Kind::primary     ? Tokens::Colors::onAccent
                          : style.kind == Kind::secondary ? Tokens::Colors::text
                                                          : Tokens::Colors::danger;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(enabled ? opacity : 0.5);
  // The border lies inside the shape: its 1 px line is centred half a pixel in.
  const QRectF shape = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(shape, Tokens::Radius::medium, Tokens::Radius::medium);
  painter.fillPath(path, fill.current());
  painter.setPen(QPen(stroke.current(), 1));
  painter.drawPath(path);

  const QFont font = buttonFont();
  const QRect inside = rect.adjusted(padding(style), 0, -padding(style), 0);
  const int symbolRoom = symbolWidth(title, symbol);
  const QString shown = fittedText(font, title, std::max(0, inside.width() - symbolRoom));
  // Symbol and title are centred together.
  const int contentWidth = symbolRoom + textWidth(font, shown);
  const int left = inside.left() + std::max(0, (inside.width() - contentWidth) / 2);
  if (!symbol.empty()) {
    const QRect symbolArea(left, rect.top() + (rect.height() - symbolSize) / 2, symbolSize, symbolSize);
    Symbols::icon(symbol, foreground.current()).paint(&painter, symbolArea);
  }
  painter.setPen(foreground.current());
  painter.setFont(font);
  const QRect textArea(left + symbolRoom, rect.top(), inside.right() - left - symbolRoom + 1, rect.height());
  painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  painter.restore();
}

void paintActionButtonFocus(QPainter& painter, const QRect& rect, const ActionButtonStyle& style) {
  const auto& ring = style.kind == ActionButtonStyle::Kind::primary ? Tokens::Colors::onAccent : Tokens::Colors::accent;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ring.current(), 2));
  painter.setBrush(Qt::NoBrush);
  const double inset = style.kind == ActionButtonStyle::Kind::primary ? 2.5 : 1.5;
  const double radius = std::max(0.0, Tokens::Radius::medium - inset + 0.5);
  painter.drawRoundedRect(QRectF(rect).adjusted(inset, inset, -inset, -inset), radius, radius);
  painter.restore();
}

bool showsKeyboardFocus(const QWidget& widget) {
  return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void setEnabledHoldingFocus(QWidget& control, bool enabled) {
  static constexpr const char* held = "qvFocusHeldAround";
  QWidget* holder = control.parentWidget();
  if (holder == nullptr) {
    control.setEnabled(enabled);
    return;
  }
  if (!enabled && control.isEnabled() && focusInWindow(control) == &control) {
    holder->setFocus(Qt::OtherFocusReason);
    control.setProperty(held, true);
  }
  control.setEnabled(enabled);
  if (enabled && control.property(held).toBool()) {
    control.setProperty(held, QVariant());
    // Unless the person went on from there meanwhile.
    if (focusInWindow(control) == holder && control.isVisible()) control.setFocus(Qt::OtherFocusReason);
  }
}

void paintLinkFocus(QPainter& painter, const QRect& text, const QColor& color) {
  painter.fillRect(QRect(text.left(), text.bottom() - 1, text.width(), 2), color);
}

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

void ActionButton::setSymbol(std::string symbol) {
  symbol_ = std::move(symbol);
  updateGeometry();
  update();
}

QSize ActionButton::sizeHint() const { return actionButtonSizeHint(style_, text(), symbol_); }

QSize ActionButton::minimumSizeHint() const {
  const QSize full = sizeHint();
  if (text().isEmpty()) return full;
  const int shortest = actionButtonSizeHint(style_, QStringLiteral("\u2026"), symbol_).width();
  return {std::min(shortest, full.width()), full.height()};
}

bool ActionButton::event(QEvent* event) { return showCutTitle(*this, event) || QPushButton::event(event); }

void ActionButton::animatePress(bool pressed) {
  press_.stop();
  press_.setStartValue(pressOpacity_);
  press_.setEndValue(pressed ? 0.8 : 1.0);
  press_.start();
}

void ActionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintActionButton(painter, rect(), style_, text(), symbol_, isEnabled(), pressOpacity_);
  if (showsKeyboardFocus(*this)) paintActionButtonFocus(painter, rect(), style_);
}


TextLinkButton::TextLinkButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
  setFont(buttonFont());
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  connect(this, &QPushButton::pressed, this, qOverload<>(&QWidget::update));
  connect(this, &QPushButton::released, this, qOverload<>(&QWidget::update));
  Tokens::followLook(*this, [this] { update(); });
}

void TextLinkButton::setSymbol(std::string symbol) {
  symbol_ = std::move(symbol);
  updateGeometry();
  update();
}

int TextLinkButton::symbolWidth() const {
  if (symbol_.empty()) return 0;
  const QFontMetrics metrics(font());
  return metrics.height() + static_cast<int>(Tokens::Space::xs);
}

QSize TextLinkButton::sizeHint() const {
  return {symbolWidth() + textWidth(font(), text()), QFontMetrics(font()).height()};
}

QSize TextLinkButton::minimumSizeHint() const {
  return {symbolWidth() + textWidth(font(), QStringLiteral("\u2026")), QFontMetrics(font()).height()};
}

bool TextLinkButton::event(QEvent* event) { return showCutTitle(*this, event) || QPushButton::event(event); }

void TextLinkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setOpacity(isEnabled() ? 1.0 : 0.5);
  const QColor color = Tokens::Colors::accent.current();
  QRect textRect = rect();
  if (!symbol_.empty()) {
    const int side = QFontMetrics(font()).height();
    const QRect symbolRect(0, (height() - side) / 2, side, side);
    Symbols::icon(symbol_, color).paint(&painter, symbolRect);
    textRect.setLeft(symbolWidth());
  }
  QFont shown = font();
  shown.setUnderline(isDown());
  painter.setFont(shown);
  painter.setPen(color);
  const QString title = fittedText(shown, text(), textRect.width());
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
  if (showsKeyboardFocus(*this)) {
    paintLinkFocus(painter, QRect(rect().left(), 0, textRect.left() + textWidth(shown, title), height()), color);
  }
}


QString shortcutFreeText(const std::string& text) {
  return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace qv
