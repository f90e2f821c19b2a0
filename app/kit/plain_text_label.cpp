/*
 * Builds labels with a font and a text colour set through Tokens::setTextColor. plainTextLabel
 * forces Qt::PlainText so the text is never parsed as rich text, and elidedTextLabel builds an
 * ElidedLabel with the given elide mode.
 */
#include "kit/plain_text_label.hpp"

namespace qv {

QLabel* plainTextLabel(const QString& text, const QFont& font, Tokens::AdaptiveColor color, bool wraps,
                       QWidget* parent) {
  auto* view = new QLabel(parent);
  view->setTextFormat(Qt::PlainText);
  view->setText(text);
  view->setFont(font);
  view->setWordWrap(wraps);
  Tokens::setTextColor(*view, color);
  return view;
}

ElidedLabel* elidedTextLabel(const QString& text, const QFont& font, Tokens::AdaptiveColor color,
                             Qt::TextElideMode mode, QWidget* parent) {
  auto* view = new ElidedLabel(text, mode, parent);
  view->setFont(font);
  Tokens::setTextColor(*view, color);
  return view;
}

}  // namespace qv
