#include "kit/text_width.hpp"

#include <QFontMetrics>
#include <QFontMetricsF>

#include <cmath>

namespace qv {

int textWidth(const QFont& font, const QString& text) {
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

QString fittedText(const QFont& font, const QString& text, int width, Qt::TextElideMode mode) {
  // Eliding compares the advance unrounded, as drawing lays it out.
  return textWidth(font, text) <= width ? text : QFontMetrics(font).elidedText(text, mode, width);
}

}  // namespace qv
