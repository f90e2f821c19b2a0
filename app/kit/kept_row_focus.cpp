#include "kit/kept_row_focus.hpp"

#include <QAbstractScrollArea>
#include <QApplication>

#include <algorithm>
#include <utility>

#include "kit/scrolling.hpp"
#include "kit/tab_order.hpp"

namespace qv {

namespace {

// The widgets of `row` that Tab may stop at while they are on, in the row's own order.
std::vector<QWidget*> controlsOf(QWidget& row) {
  std::vector<QWidget*> controls;
  for (QWidget* widget : row.findChildren<QWidget*>()) {
    if (widget->window() == row.window() && takesTab(*widget)) controls.push_back(widget);
  }
  return controls;
}

}  // namespace

KeptRowFocus::KeptRowFocus(QWidget& list, std::function<std::vector<QWidget*>()> rows)
    : QObject(&list), list_(list), rows_(std::move(rows)) {
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == nullptr || now == &list_ || !list_.isAncestorOf(now)) return;
    const std::vector<QWidget*> rows = rows_();
    const auto at = rowOf(rows, now);
    if (!at || rows[*at] == now) return;  // a row holding the focus itself keeps the place it was at
    lastRow_ = rows[*at];
    lastPlace_ = placeIn(*rows[*at], now);
  });
}

std::optional<std::size_t> KeptRowFocus::rowOf(const std::vector<QWidget*>& rows, const QWidget* widget) {
  if (widget == nullptr) return std::nullopt;
  for (std::size_t at = 0; at < rows.size(); ++at) {
    if (rows[at] != nullptr && (rows[at] == widget || rows[at]->isAncestorOf(widget))) return at;
  }
  return std::nullopt;
}

int KeptRowFocus::placeIn(QWidget& row, const QWidget* focus) const {
  const std::vector<QWidget*> controls = controlsOf(row);
  for (std::size_t at = 0; at < controls.size(); ++at) {
    if (controls[at] == focus || controls[at]->isAncestorOf(focus)) return static_cast<int>(at);
  }
  if (&row == heldRow_) return heldPlace_;
  return lastRow_ == &row ? lastPlace_ : 0;
}

void KeptRowFocus::rowsChange(const std::vector<QWidget*>& before, const std::vector<QWidget*>& after,
                              const std::function<QWidget*(std::size_t)>& make) {
  const auto stays = [&after](const QWidget* row) { return std::ranges::find(after, row) != after.end(); };
  std::optional<std::size_t> from;
  int place = 0;
  QWidget* focus = focusInWindow(list_);
  if (const auto held = rowOf(before, heldRow_); held && !stays(heldRow_) && (focus == &list_ || focus == heldRow_)) {
    from = held;
    place = heldPlace_;
  } else if (const auto at = rowOf(before, focus); at && !stays(before[*at])) {
    from = at;
    place = placeIn(*before[*at], focus);
  }
  if (!from) {
    handBack();
    return;
  }
  heldRow_ = nullptr;
  if (after.empty()) {
    // No row is left to go to: the list holds the focus, or the page it scrolls in where the list
    // gives way to what says it is empty.
    QWidget* holder = &list_;
    for (QWidget* up = list_.parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
      if (qobject_cast<QAbstractScrollArea*>(up) != nullptr) {
        holder = up;
        break;
      }
    }
    holder->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The row that now stands where the gone one stood: the one after it, else the last.
  std::size_t staying = 0;
  for (std::size_t at = 0; at < *from; ++at) {
    if (before[at] == nullptr || stays(before[at])) ++staying;
  }
  const std::size_t to = std::min(staying, after.size() - 1);
  QWidget* row = after[to] != nullptr ? after[to] : make(to);
  if (row != nullptr) giveTo(*row, place);
}

void KeptRowFocus::setRowsEnabled(const std::vector<QWidget*>& rows, bool enabled) {
  if (!enabled) {
    QWidget* focus = focusInWindow(list_);
    if (const auto at = rowOf(rows, focus)) {
      // Held by the list itself: a row switched off cannot hold it.
      heldPlace_ = placeIn(*rows[*at], focus);
      heldRow_ = rows[*at];
      list_.setFocus(Qt::OtherFocusReason);
    }
  }
  for (QWidget* row : rows) {
    if (row != nullptr) row->setEnabled(enabled);
  }
  if (enabled) handBack();
}

void KeptRowFocus::giveTo(QWidget& row, int place) {
  const std::vector<QWidget*> controls = controlsOf(row);
  QWidget* control = nullptr;
  if (place >= 0 && static_cast<std::size_t>(place) < controls.size() && stopsTab(*controls[place])) {
    control = controls[place];
  } else if (const auto first = std::ranges::find_if(controls, [](const QWidget* each) { return stopsTab(*each); });
             first != controls.end()) {
    control = *first;
  }
  if (control != nullptr) {
    heldRow_ = nullptr;
    control->setFocus(Qt::OtherFocusReason);
    scrollIntoView(*control);
    return;
  }
  // The row's controls are off for a while: the row holds the focus for them, or the list where
  // the row is off too.
  heldRow_ = &row;
  heldPlace_ = place;
  (row.isEnabled() && row.isVisible() ? row : list_).setFocus(Qt::OtherFocusReason);
  scrollIntoView(row);
}

void KeptRowFocus::handBack() {
  if (heldRow_ == nullptr) return;
  QWidget* focus = focusInWindow(list_);
  if (focus != &list_ && focus != heldRow_) {
    heldRow_ = nullptr;  // the person has gone on from there
    return;
  }
  QWidget& row = *heldRow_;
  const std::vector<QWidget*> controls = controlsOf(row);
  if (std::ranges::none_of(controls, [](const QWidget* each) { return stopsTab(*each); })) {
    // Still off; a row on again holds the focus itself rather than the list.
    if (focus == &list_ && row.isEnabled() && row.isVisible()) row.setFocus(Qt::OtherFocusReason);
    return;
  }
  giveTo(row, heldPlace_);
}

}  // namespace qv
