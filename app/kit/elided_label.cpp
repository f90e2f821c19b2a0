#include "kit/elided_label.hpp"
#include "kit/text_width.hpp"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeySequence>
#include <QKeyEvent>

namespace qv {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), full_(text), mode_(mode) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAccessibleName(full_);
  fit();
}

void ElidedLabel::setFullText(const QString& text) {
  if (text == full_) return;
  full_ = text;
  setAccessibleName(full_);
  updateGeometry();
  fit();
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  const QMargins margins = contentsMargins();
  return {textWidth(font(), full_) + margins.left() + margins.right() + 2 * margin(),
          metrics.height() + margins.top() + margins.bottom() + 2 * margin()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const int least = full_.isEmpty() ? 0 : textWidth(font(), QStringLiteral("\u2026"));
  return {std::min(least, sizeHint().width()), sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  fit();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) fit();
}

void ElidedLabel::keyPressEvent(QKeyEvent* event) {
  // A cut line copies the whole text: the part shown alone would be a wrong path.
  if (event->matches(QKeySequence::Copy) && isCut() && hasSelectedText()) {
    QApplication::clipboard()->setText(full_);
    return;
  }
  QLabel::keyPressEvent(event);
}

void ElidedLabel::fit() {
  const QString shown = fittedText(font(), full_, contentsRect().width() - 2 * margin(), mode_);
  if (shown != text()) setText(shown);
  setToolTip(shown == full_ ? QString() : full_);
}

}  // namespace qv
