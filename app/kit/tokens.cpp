/*
 * Reads the desktop's look from the application palette and keeps widgets' colours following it.
 * One LookWatcher, made on first use as a child of the application and installed as its event
 * filter, signals each application palette change. followLook connects a callback to that signal.
 * keepInLook runs a step now and stores it, one for each aspect, in a LookKeeper child of the
 * widget, which runs every stored step again on the signal. The colour setters below are such
 * steps, so nothing may ask for the watcher before a QCoreApplication exists.
 */
#include "kit/tokens.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include <map>
#include <string>

namespace qv::Tokens {

Appearance currentAppearance() {
  // The unknown look that is returned without a GUI application resolves to the light colours.
  if (qGuiApp == nullptr) return Appearance::unknown;
  // This is the HSL lightness, (max + min) / 2: the dark page colour 0x171B21 gives (0x21 + 0x17)
  // / 2 = 28, so it reads as dark.
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

QColor AdaptiveColor::resolve(Appearance appearance) const {
  // Light and unknown both take the light value, and the mask drops the top byte: 0x2457D6 gives
  // red 0x24, green 0x57 and blue 0xD6.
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
    // The local static is made once, on the first call; as a child of the application it is
    // deleted with it.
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
    // Only the application's own palette change counts, and returning false lets every event
    // through.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) Q_EMIT changed();
    return false;
  }

 private:
  using QObject::QObject;
};

// What a widget gives again in each new look, one step for each aspect; a child of the widget,
// so it goes with it.
class LookKeeper : public QObject {
  Q_OBJECT

 public:
  static LookKeeper& of(QWidget& widget) {
    // The object name is what finds an earlier keeper, so a widget has at most one.
    if (auto* kept = widget.findChild<LookKeeper*>(name(), Qt::FindDirectChildrenOnly)) return *kept;
    return *new LookKeeper(widget);
  }

  // The same aspect overwrites its step, so only the last one runs again.
  void keep(std::string_view aspect, std::function<void()> apply) { steps_[std::string(aspect)] = std::move(apply); }

 private:
  explicit LookKeeper(QWidget& widget) : QObject(&widget) {
    setObjectName(name());
    connect(&LookWatcher::instance(), &LookWatcher::changed, this, [this] {
      // A step may give the widget another colour, which changes the steps.
      const auto steps = steps_;
      // The map keeps aspects in name order, so "background colour" runs before "text colour".
      for (const auto& [aspect, apply] : steps) apply();
    });
  }
  static QString name() { return QStringLiteral("qv-look-keeper"); }

  std::map<std::string, std::function<void()>, std::less<>> steps_;
};

void applyTextColor(QWidget& widget, QColor color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget.setPalette(palette);
}

void applyBackgroundColor(QWidget& widget, QColor color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, color);
  widget.setPalette(palette);
  // Without auto-fill the Window colour is not painted behind the widget.
  widget.setAutoFillBackground(true);
}

}  // namespace

void followLook(QObject& owner, std::function<void()> apply) {
  // Qt drops the connection when `owner` is destroyed.
  QObject::connect(&LookWatcher::instance(), &LookWatcher::changed, &owner, std::move(apply));
}

void keepInLook(QWidget& widget, std::string_view aspect, std::function<void()> apply) {
  // The step runs before it is moved into the keeper, since after the move `apply` is empty.
  apply();
  LookKeeper::of(widget).keep(aspect, std::move(apply));
}

void setTextColor(QWidget& widget, const AdaptiveColor& color) {
  // The colour is captured by value and the widget by reference; the keeper holding the step is
  // the widget's child, so the step goes with the widget.
  keepInLook(widget, "text colour", [&widget, color] { applyTextColor(widget, color.current()); });
}

void setBackgroundColor(QWidget& widget, const AdaptiveColor& color) {
  keepInLook(widget, "background colour", [&widget, color] { applyBackgroundColor(widget, color.current()); });
}

void setSelectionColors(QWidget& widget) {
  keepInLook(widget, "selection colours", [&widget] {
    QPalette palette = widget.palette();
    // The accent tokens are read again on each run, so the selection follows the look.
    palette.setColor(QPalette::Highlight, Colors::accent.current());
    palette.setColor(QPalette::HighlightedText, Colors::onAccent.current());
    widget.setPalette(palette);
  });
}

QFont font(double pixelSize, QFont::Weight weight) {
  QFont result = QGuiApplication::font();
  // The fractional size is cut, not rounded: 13.5 gives 13.
  result.setPixelSize(static_cast<int>(pixelSize));
  result.setWeight(weight);
  return result;
}

}  // namespace qv::Tokens

#include "tokens.moc"
