/*
 * Installs one application-wide event filter that reacts to the Polish event of line edits, text
 * edits and plain text edits. For each such field it registers, through Tokens::keepInLook, a
 * callback that sets the palette's placeholder colour to the current secondary text colour. The
 * filter never consumes the event.
 */
#include "kit/placeholder_colors.hpp"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "kit/tokens.hpp"

namespace qv {

namespace {

// Gives each field its colour as it is polished, before it is first shown.
class PlaceholderColors final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Polish) return false;
    if (qobject_cast<QLineEdit*>(watched) == nullptr && qobject_cast<QTextEdit*>(watched) == nullptr &&
        qobject_cast<QPlainTextEdit*>(watched) == nullptr) {
      return false;
    }
    auto& field = static_cast<QWidget&>(*watched);
    Tokens::keepInLook(field, "placeholder colour", [&field] {
      const QColor color = Tokens::Colors::secondaryText.current();
      // Skips setPalette when the colour already matches, so running the callback again does not
      // touch the palette.
      if (field.palette().color(QPalette::PlaceholderText) == color) return;
      QPalette palette = field.palette();
      palette.setColor(QPalette::PlaceholderText, color);
      field.setPalette(palette);
    });
    return false;
  }
};

}  // namespace

void usePlaceholderColors() {
  QCoreApplication::instance()->installEventFilter(new PlaceholderColors(QCoreApplication::instance()));
}

}  // namespace qv
