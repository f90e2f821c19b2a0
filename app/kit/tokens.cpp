#include "kit/tokens.hpp"

#include <QGuiApplication>
#include <QPalette>

namespace qv::Tokens {

Appearance currentAppearance() {
  if (qGuiApp == nullptr) return Appearance::unknown;
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

QColor AdaptiveColor::resolve(Appearance appearance) const {
  const std::uint32_t value = (appearance == Appearance::dark ? dark_ : light_) & 0xFFFFFFu;
  return QColor::fromRgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                         static_cast<int>(value & 0xFF));
}

bool changesLook(const QEvent& event) {
  return event.type() == QEvent::ApplicationPaletteChange || event.type() == QEvent::PaletteChange;
}

void setTextColor(QWidget& widget, const AdaptiveColor& color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, color.current());
  palette.setColor(QPalette::Text, color.current());
  widget.setPalette(palette);
}

QFont font(double pixelSize, QFont::Weight weight) {
  QFont result = QGuiApplication::font();
  result.setPixelSize(static_cast<int>(pixelSize));
  result.setWeight(weight);
  return result;
}

}  // namespace qv::Tokens
