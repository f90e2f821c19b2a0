#include "kit/fields.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "kit/tokens.hpp"

namespace qv {
namespace {

const Tokens::AdaptiveColor& messageColor(FieldMessage::Kind kind) {
  switch (kind) {
    case FieldMessage::Kind::good:
      return Tokens::Colors::success;
    case FieldMessage::Kind::problem:
      return Tokens::Colors::danger;
    case FieldMessage::Kind::hint:
      break;
  }
  return Tokens::Colors::secondaryText;
}

}  // namespace

FieldBox::FieldBox(QWidget* parent) : QWidget(parent), edit_(new QLineEdit(this)) {
  edit_->setFrame(false);
  edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
  edit_->setFont(Tokens::font(Tokens::FontSize::body));
  auto* layout = new QHBoxLayout(this);
  // Room for the widest (focused) border keeps the text clear of it.
  const int side = static_cast<int>(Tokens::Space::s);
  layout->setContentsMargins(side, 3, side, 3);
  layout->addWidget(edit_);
  setMinimumHeight(28);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFocusProxy(edit_);
  edit_->installEventFilter(this);
  Tokens::followLook(*this, [this] { applyLook(); });
  applyLook();
}

void FieldBox::setWrong(bool wrong) {
  if (wrong_ == wrong) return;
  wrong_ = wrong;
  update();
}

bool FieldBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

void FieldBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintFieldBox(painter, rect(), wrong_, isFocused());
}

void paintFieldBox(QPainter& painter, const QRect& rect, bool wrong, bool focused) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const double width = focused ? 3 : 1;
  // Drawn inside the shape: the pen is centred half its width in from the edge.
  const QRectF outline = QRectF(rect).adjusted(width / 2, width / 2, -width / 2, -width / 2);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect), Tokens::Radius::medium, Tokens::Radius::medium);
  painter.fillPath(path, Tokens::Colors::fieldBackground.current());
  const auto& stroke = wrong ? Tokens::Colors::danger : focused ? Tokens::Colors::accent : Tokens::Colors::border;
  const double radius = Tokens::Radius::medium - width / 2;
  painter.setPen(QPen(stroke.current(), width));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(outline, radius, radius);
  painter.restore();
}

void FieldBox::applyLook() {
  QPalette palette = edit_->palette();
  palette.setColor(QPalette::Text, Tokens::Colors::text.current());
  palette.setColor(QPalette::Base, Tokens::Colors::fieldBackground.current());
  edit_->setPalette(palette);
  update();
}

LabeledField::LabeledField(const QString& label, QWidget* parent)
    : QWidget(parent), label_(new QLabel(this)), box_(new FieldBox(this)), message_(new QLabel(this)) {
  label_->setTextFormat(Qt::PlainText);
  label_->setText(label);
  label_->setFont(Tokens::font(Tokens::FontSize::label, QFont::Medium));
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->setFont(Tokens::font(Tokens::FontSize::caption));
  message_->hide();
  lineEdit()->setAccessibleName(label);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(static_cast<int>(Tokens::Space::xs));
  layout->addWidget(label_);
  layout->addWidget(box_);
  layout->addWidget(message_);
  // Its height follows its width (the message wraps), so it is not fixed: a layout caps a fixed
  // height at the height asked for at the preferred width, which cuts a message wrapped onto more
  // lines in a narrow column.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  Tokens::followLook(*this, [this] { applyLook(); });
  applyLook();
}

void LabeledField::setMessage(std::optional<FieldMessage> message) {
  current_ = std::move(message);
  message_->setVisible(current_.has_value());
  message_->setText(current_ ? current_->text : QString());
  box_->setWrong(current_ && current_->kind == FieldMessage::Kind::problem);
  applyLook();
}


void LabeledField::applyLook() {
  Tokens::setTextColor(*label_, Tokens::Colors::text);
  Tokens::setTextColor(*message_, messageColor(current_ ? current_->kind : FieldMessage::Kind::hint));
}

void showText(QLineEdit& edit, const QString& text) {
  if (edit.text() == text) return;
  const int cursor = edit.cursorPosition();
  edit.setText(text);
  edit.setCursorPosition(std::min(cursor, static_cast<int>(text.size())));
}

}  // namespace qv
