#pragma once
// The keyboard's order over controls made at different times. A widget joins the end of its
// window's focus chain when it is given a parent, so a banner or a row made after the controls
// below it would come after them on Tab: these lay the controls of a part of a page into the
// chain in the order its layouts show them, top to bottom.
//
// For content whose controls are all made; a list that makes its rows as they scroll into view
// (`RowsInView`) keeps its rows' order itself.

#include <QWidget>

#include <vector>

namespace qv {

// Whether Tab may stop at `widget` while it is shown and enabled: it takes the focus by Tab and
// hands it to no proxy (the proxy is the stop).
bool takesTab(const QWidget& widget);
// Whether Tab stops at `widget` now, as the focus chain's walk asks: it takes Tab, is enabled and
// shows in its window.
bool stopsTab(const QWidget& widget);

// The widget of `widget`'s window that holds the keyboard's focus: the one that has it, or, while
// another window is in front (a confirmation the person answers), the one the window gives it
// back to when it is active again. Whatever keeps the focus in place as controls are switched off
// or rows go asks this rather than the application's focus widget, which then lies in the other
// window: Qt moves a window's focus on from a control switched off, and drops it with a control
// deleted, also while the window is not active.
QWidget* focusInWindow(const QWidget& widget);

// The controls under `root` that Tab can stop at (shown or hidden), in the order its layouts
// place them: each layout's items in turn, a widget before the controls it holds; widgets no
// layout places come after those one does, in the order they were made.
std::vector<QWidget*> controlsInLayoutOrder(QWidget& root);

// Lays `controls` into the focus chain one after the other, right after `before`; the rest of the
// chain keeps its order.
void chainAfter(QWidget& before, const std::vector<QWidget*>& controls);

// Keeps the controls under `part` in the focus chain right after `before`, in the order its
// layouts place them, from now on: whenever a widget comes into the part (made later, as a
// banner, a loaded list or a tab's content is) the part is laid into the chain again once the
// events of the moment are handled. So the keyboard meets the part's controls together and top
// to bottom, whenever each was made. For a part without a `RowsInView`.
void keepInLayoutOrder(QWidget& part, QWidget& before);

}  // namespace qv
