#pragma once
// How the application's pages, columns and sheet lists scroll: vertically only, without a
// frame, and with a scroll bar only while there is something to scroll. The bar is slim and has
// no arrow buttons, as desktop applications draw it, in the look's colours, and it keeps a gap
// from the content beside it, so cards never touch it.

#include <QScrollArea>
#include <QScrollBar>

namespace qv {

// Sets `area` up as above; its content keeps its own layout and background. The keyboard meets
// the controls in it, not the area: Tab passes the area by unless its content holds no control
// Tab can stop at and has something to scroll, and then the area shows a ring while it has the
// focus. A control the keyboard brings the focus to is scrolled into view, from wherever the
// focus came.
void scrollVertically(QScrollArea& area);

// The same for content that keeps its least size, a page laid out to fill its room: where the area
// is smaller than the content needs in either direction, it scrolls that way too.
void scrollWhereSmaller(QScrollArea& area);

// Draws `bar` slim, without arrows and with a gap before it, following the desktop's look.
void slimScrollBar(QScrollBar& bar);

}  // namespace qv
