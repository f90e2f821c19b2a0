#include "kit/disclosure.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "kit/text_width.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

constexpr int arrowRoom = 14;  // the triangle and its gap before the label

}  // namespace

DisclosureButton::DisclosureButton(const QString& label, QWidget* parent) : QToolButton(parent) {
  setText(label);
  setCheckable(true);
  setArrowType(Qt::RightArrow);
  setFont(Tokens::font(Tokens::FontSize::label, QFont::Medium));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  Tokens::followLook(*this, [this] { update(); });
}

QSize DisclosureButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {arrowRoom + textWidth(font(), text()) + 2, metrics.height() + 4};
}

void DisclosureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(isEnabled() ? (isDown() ? 0.8 : 1.0) : 0.5);
  const QColor colour = Tokens::Colors::secondaryText.current();
  const double middle = height() / 2.0;
  QPainterPath arrow;
  if (isChecked()) {
    arrow.moveTo(1, middle - 2.5);
    arrow.lineTo(9, middle - 2.5);
    arrow.lineTo(5, middle + 2.5);
  } else {
    arrow.moveTo(3, middle - 4);
    arrow.lineTo(8, middle);
    arrow.lineTo(3, middle + 4);
  }
  arrow.closeSubpath();
  painter.fillPath(arrow, colour);
  painter.setPen(colour);
  painter.setFont(font());
  painter.drawText(rect().adjusted(arrowRoom, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
  if (hasFocus()) {
    painter.setPen(QPen(Tokens::Colors::accent.current(), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  }
}

Disclosure::Disclosure(const QString& label, Content content, QWidget* parent)
    : QWidget(parent),
      button_(new DisclosureButton(label, this)),
      stack_(new QVBoxLayout(this)),
      make_(std::move(content)) {
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(static_cast<int>(Tokens::Space::xs));
  stack_->addWidget(button_, 0, Qt::AlignLeft);
  connect(button_, &QToolButton::toggled, this, &Disclosure::apply);
}

void Disclosure::apply(bool open) {
  button_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  if (open && content_ == nullptr && make_) {
    content_ = make_();
    stack_->addWidget(content_);
  }
  if (content_ != nullptr) content_->setVisible(open);
}

}  // namespace qv
