#include "kit/tokens.hpp"

#include <QCoreApplication>
#include <QEvent>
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

namespace {

// Watches the application for a new palette and tells the widgets that follow the look.
class LookWatcher : public QObject {
  Q_OBJECT

 public:
  static LookWatcher& instance() {
    static auto* watcher = [] {
      auto* made = new LookWatcher(QCoreApplication::instance());
      QCoreApplication::instance()->installEventFilter(made);
      return made;
    }();
    return *watcher;
  }

 Q_SIGNALS:
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) Q_EMIT changed();
    return false;
  }

 private:
  using QObject::QObject;
};

}  // namespace

void followLook(QWidget& widget, std::function<void()> apply) {
  QObject::connect(&LookWatcher::instance(), &LookWatcher::changed, &widget, std::move(apply));
}

void setTextColor(QWidget& widget, const AdaptiveColor& color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, color.current());
  palette.setColor(QPalette::Text, color.current());
  widget.setPalette(palette);
}

void setBackgroundColor(QWidget& widget, const AdaptiveColor& color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, color.current());
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

QFont font(double pixelSize, QFont::Weight weight) {
  QFont result = QGuiApplication::font();
  result.setPixelSize(static_cast<int>(pixelSize));
  result.setWeight(weight);
  return result;
}

}  // namespace qv::Tokens

#include "tokens.moc"
