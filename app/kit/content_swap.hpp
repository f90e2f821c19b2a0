#pragma once
// The part of a scrolling page that is drawn anew from its model: the new content takes the old
// one's place and the person's scroll position stays where it was.

#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace qv {

// Puts `made` in `column` right after `after`, in place of `shown` (deleted later: it may hold
// the button whose click got here), and sets `shown` to it. `made` counts at once, not on the
// next turn as a layout would show it, so the scroll range takes its height before `area`'s
// position is put back. Content without anything in its layout is hidden and takes no room.
void swapContent(QScrollArea& area, QVBoxLayout& column, QWidget& after, QWidget*& shown, QWidget* made);

}  // namespace qv
