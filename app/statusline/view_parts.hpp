#pragma once
// Small pieces the statusline views share.

#include <QLabel>
#include <QString>

#include <string_view>

#include "kit/tokens.hpp"

namespace qv::statusline_views {

inline int px(double length) { return static_cast<int>(length); }

inline QString qt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A plain-text label in `font` and `color`, following the desktop's look.
inline QLabel* plainLabel(const QString& text, const QFont& font, const Tokens::AdaptiveColor& color,
                          QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  Tokens::setTextColor(*label, color);
  return label;
}

}  // namespace qv::statusline_views
