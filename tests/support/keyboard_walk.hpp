#pragma once
// A window walked with the keyboard as a person walks it: Tab and Shift+Tab pressed on the window
// (Ctrl with them in a text editor that takes Tab as typing), the stops they meet, whether each
// shows that it has the focus, and where each stands on its page whatever is scrolled.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kit/tokens.hpp"
#include "support/drawn_text.hpp"
#include "support/view_pictures.hpp"

namespace qv::testing {

// Shows `window` and makes it the active window, as a person's click would, so that keys reach it.
inline ::testing::AssertionResult showActive(QWidget& window) {
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return ::testing::AssertionFailure() << "the window never showed";
  QApplication::setActiveWindow(&window);
  if (!QTest::qWaitForWindowActive(&window)) return ::testing::AssertionFailure() << "the window never became active";
  return ::testing::AssertionSuccess();
}

// Once a window in front of `window` (a confirmation) has been answered: lets it go as the event
// loop would, then makes `window` active again, as the window manager does.
inline ::testing::AssertionResult activeAgain(QWidget& window) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
  window.activateWindow();
  if (!QTest::qWaitForWindowActive(&window)) return ::testing::AssertionFailure() << "the window never became active";
  return ::testing::AssertionSuccess();
}

// One step of the keyboard's way through `window`, forward or back.
inline void tabStep(QWidget& window, bool forward) {
  Qt::KeyboardModifiers modifiers = forward ? Qt::NoModifier : Qt::ShiftModifier;
  auto* text = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
  if (text != nullptr && !text->tabChangesFocus() && text->textInteractionFlags().testFlag(Qt::TextEditable)) {
    modifiers |= Qt::ControlModifier;
  }
  QTest::keyClick(window.windowHandle(), forward ? Qt::Key_Tab : Qt::Key_Backtab, modifiers);
  QCoreApplication::processEvents();
}

// The stops the keyboard meets from the focus now, one step at a time in one direction, until it
// comes back to the first it met (at most `limit`); `each` looks at every new stop as it is met.
// A step after which no widget has the focus fails the test.
inline std::vector<QWidget*> tabStops(QWidget& window, bool forward, const std::function<void(QWidget&)>& each = {},
                                      int limit = 400) {
  std::vector<QWidget*> stops;
  for (int press = 0; press < limit; ++press) {
    tabStep(window, forward);
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr) {
      ADD_FAILURE() << "no widget has the focus after press " << press;
      break;
    }
    if (!stops.empty() && focused == stops.front()) break;
    stops.push_back(focused);
    if (each) each(*focused);
  }
  return stops;
}

// Whether `with` is `without` drawn over in `accent` in part (the edge of a thin round line):
// of the accent's hue and clearly more colourful than it was.
inline bool tintedBy(QColor with, QColor without, QColor accent) {
  const int apart = std::abs(with.hsvHue() - accent.hsvHue());
  return with.hsvHue() >= 0 && std::min(apart, 360 - apart) <= 15 && with.hsvSaturationF() >= 0.3 &&
         with.hsvSaturationF() >= without.hsvSaturationF() + 0.2;
}

// Whether `control`, which has the focus from the keyboard, shows it with a mark a person can
// tell: of the window's pixels around it (up to `margin` beyond its edges), some differ from the
// same pixels once the focus is gone, and at least one of those stands in the accent colour or
// stands out from what lies there without the focus by 3:1, or is tinted by the accent where a
// thin round line is drawn in it (a ring in the border colour is no mark). The focus is given back after.
inline bool showsFocusMark(QWidget& control, int margin = 4) {
  QWidget& window = *control.window();
  const QRect around =
      QRect(control.mapTo(&window, QPoint(0, 0)), control.size()).adjusted(-margin, -margin, margin, margin) &
      window.rect();
  const QImage focused = window.grab(around).toImage().convertToFormat(QImage::Format_RGB32);
  control.clearFocus();
  QCoreApplication::processEvents();
  const QImage unfocused = window.grab(around).toImage().convertToFormat(QImage::Format_RGB32);
  control.setFocus(Qt::OtherFocusReason);
  QCoreApplication::processEvents();
  if (focused.size() != unfocused.size()) return false;
  const QColor accent = Tokens::Colors::accent.current();
  for (int y = 0; y < focused.height(); ++y) {
    for (int x = 0; x < focused.width(); ++x) {
      const QColor with = focused.pixelColor(x, y), without = unfocused.pixelColor(x, y);
      if (with == without) continue;
      if (near(with, accent, 8) || tintedBy(with, without, accent) || contrastRatio(with, without) >= 3.0) return true;
    }
  }
  return false;
}

// What a test message calls a stop: its class and its text or accessible name.
inline std::string stopName(const QWidget& stop) {
  QString text = stop.property("text").toString();
  if (text.isEmpty()) text = stop.accessibleName();
  return std::string(stop.metaObject()->className()) + " \"" + text.toStdString() + "\"";
}

// Where `widget` stands in `page` as if nothing between them were scrolled.
inline QRect placeOnPage(const QWidget& widget, const QWidget& page) {
  QPoint at(0, 0);
  for (const QWidget* up = &widget; up != &page && up != nullptr; up = up->parentWidget()) {
    const QWidget* viewport = up->parentWidget();
    auto* area = viewport != nullptr ? qobject_cast<const QScrollArea*>(viewport->parentWidget()) : nullptr;
    if (area != nullptr && area->widget() == up) continue;  // its place is the scrolled offset
    at += up->pos();
  }
  return {at, widget.size()};
}

// Whether a reader meets `later` after `earlier`: lower down, or on the same line to its right.
inline bool readAfter(const QRect& earlier, const QRect& later) {
  if (later.top() >= earlier.bottom()) return true;
  if (earlier.top() >= later.bottom()) return false;
  return later.left() >= earlier.left();
}

// Whether the whole of `widget` shows: inside the viewport of every scroll area it lies in, and
// inside each widget around it up to its window, the window included.
inline bool inView(const QWidget& widget) {
  for (const QWidget* up = widget.parentWidget(); up != nullptr; up = up->parentWidget()) {
    const QRect place(widget.mapTo(up, QPoint(0, 0)), widget.size());
    if (!up->rect().contains(place)) return false;
    if (up->isWindow()) break;
  }
  return true;
}

}  // namespace qv::testing
