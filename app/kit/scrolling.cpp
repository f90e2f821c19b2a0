#include "kit/scrolling.hpp"

#include "kit/tokens.hpp"

namespace qv {

namespace {

int px(double length) { return static_cast<int>(length); }

// The handle is 6 wide; the bar's margin before it is the gap to the content.
QString scrollBarSheet() {
  const int handle = 6;
  const int gap = px(Tokens::Space::s);
  const int outer = px(Tokens::Space::xxs);
  return QStringLiteral(
             "QScrollBar:vertical { background: transparent; border: none; width: %1px; margin: %2px %3px %2px %4px; }"
             "QScrollBar:horizontal { background: transparent; border: none; height: %1px; margin: %4px %2px %3px %2px; }"
             "QScrollBar::handle { background: %5; border-radius: %6px; }"
             "QScrollBar::handle:vertical { min-height: 32px; }"
             "QScrollBar::handle:horizontal { min-width: 32px; }"
             "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %7; }"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }"
             "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
      .arg(handle + gap + outer)
      .arg(outer)
      .arg(outer)
      .arg(gap)
      .arg(Tokens::Colors::secondaryText.current().name())
      .arg(handle / 2)
      .arg(Tokens::Colors::text.current().name());
}

}  // namespace

void slimScrollBar(QScrollBar& bar) {
  bar.setStyleSheet(scrollBarSheet());
  QScrollBar* target = &bar;
  Tokens::followLook(bar, [target] { target->setStyleSheet(scrollBarSheet()); });
}

void scrollVertically(QScrollArea& area) {
  area.setFrameShape(QFrame::NoFrame);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  slimScrollBar(*area.verticalScrollBar());
}

}  // namespace qv
