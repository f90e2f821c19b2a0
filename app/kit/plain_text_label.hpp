#pragma once

#include <QLabel>

#include "kit/elided_label.hpp"
#include "kit/tokens.hpp"

namespace qv {

// A label of plain text in `color` that follows the desktop's look. Names, logins and file
// contents come from outside, so the text never reads as markup.
QLabel* plainTextLabel(const QString& text, const QFont& font, Tokens::AdaptiveColor color, bool wraps = false,
                       QWidget* parent = nullptr);

// The same on one line cut with "…" at `mode` where its room is short (`ElidedLabel`).
ElidedLabel* elidedTextLabel(const QString& text, const QFont& font, Tokens::AdaptiveColor color,
                             Qt::TextElideMode mode, QWidget* parent = nullptr);

}  // namespace qv
