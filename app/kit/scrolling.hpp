#pragma once
// How the application's pages, columns and sheet lists scroll: vertically only, without a
// frame, and with a scroll bar only while there is something to scroll. The bar is slim and has
// no arrow buttons, as desktop applications draw it, in the look's colours, and it keeps a gap
// from the content beside it, so cards never touch it.

#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

namespace qv {

// Sets `area` up as above; its content keeps its own layout and background. The keyboard meets
// the controls in it, not the area: Tab passes the area by unless its content holds no control
// Tab can stop at and has something to scroll, and then the area shows a ring while it has the
// focus. A control the keyboard brings the focus to is scrolled into view, from wherever the
// focus came.
// Where its page is short of room, the area gives way down to `leastScrollingHeight`.
void scrollVertically(QScrollArea& area);
inline constexpr int leastScrollingHeight = 48;

// The same for an area that holds a whole tab of a page, a column of cards and sections read one
// after another: it gives way only down to `leastTabHeight`. Shorter, it would show a slit in
// which the keyboard leaps from control to control past the titles, lines and notes between them;
// where the page has less room than that, the tab shows whole and the page's room scrolls.
void scrollTabVertically(QScrollArea& area);
inline constexpr int leastTabHeight = 240;

// The same for content that keeps its least size, a page laid out to fill its room: where the area
// is smaller than the content needs in either direction, it scrolls that way too.
void scrollWhereSmaller(QScrollArea& area);

// A column that scrolls beside a page's main content (an editor's findings, a builder's
// inspector), set up as `scrollVertically` does, around `content`: 320 wide where the page has
// room; on a narrow page it gives way, down to 180, so that the content beside it keeps room
// for its controls' whole labels. The page shows through it.
class SideColumn final : public QScrollArea {
 public:
  static constexpr int width = 320;
  static constexpr int leastWidth = 180;

  explicit SideColumn(QWidget* content, QWidget* parent = nullptr);
  QSize sizeHint() const override;
};

// Whether `widget` is the content of a scroll area (it stands in the area's viewport), which moves
// as the area scrolls.
bool scrolledContent(const QWidget& widget);

// Draws `bar` slim, without arrows and with a gap before it, following the desktop's look.
void slimScrollBar(QScrollBar& bar);

// Scrolls every area `widget` lies in, the innermost first, so that the whole of it shows (with
// `margin` around it where there is room): a scroll area to the widget, an item view to the row
// the widget stands in (one set on an index), any other area by its scroll bars.
void scrollIntoView(QWidget& widget, int margin = 0);

// From the first call on, every control the keyboard brings the focus to is scrolled into view
// in each area it lies in, whatever kind of area that is and wherever the focus came from; a
// list the focus comes to shows its current row.
// `scrollVertically` calls it; so does any view with an area of another kind.
void followKeyboardFocus();

}  // namespace qv
