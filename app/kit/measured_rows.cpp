#include "kit/measured_rows.hpp"

#include <QEvent>

#include <algorithm>
#include <optional>

#include "kit/scrolling.hpp"
#include "kit/tab_order.hpp"

namespace qv {

namespace {

// Widths whose row tops are kept: a layout asks for a few in turn before it settles.
constexpr std::size_t measuredWidths = 3;
constexpr int readingWidth = 704;

}  // namespace

MeasuredRows::MeasuredRows(Height height, Make make, QWidget* parent)
    : QWidget(parent), height_(std::move(height)), make_(std::move(make)) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void MeasuredRows::setRowCount(std::size_t count) {
  dropAll();
  count_ = count;
  measured_.clear();
  updateGeometry();
  update();
  makeRowsInView();
}

const std::vector<int>& MeasuredRows::tops(int width) const {
  width = std::max(width, 1);
  const auto known = std::ranges::find(measured_, width, &std::pair<int, std::vector<int>>::first);
  if (known != measured_.end()) return known->second;
  std::vector<int> at;
  at.reserve(count_ + 1);
  at.push_back(0);
  for (std::size_t row = 0; row < count_; ++row) at.push_back(at.back() + height_(row, width));
  if (measured_.size() == measuredWidths) measured_.pop_back();
  measured_.insert(measured_.begin(), {width, std::move(at)});
  return measured_.front().second;
}

int MeasuredRows::heightForWidth(int width) const { return tops(width).back(); }

// At the width the rows were last measured at, else at the width of a page's reading column: a
// column not laid out yet is a few pixels wide, and rows measured that narrow are all text
// broken into lines of a character or two.
QSize MeasuredRows::sizeHint() const {
  const int width = measured_.empty() ? readingWidth : measured_.front().first;
  return {width, heightForWidth(width)};
}

QRect MeasuredRows::rowRect(std::size_t row) const {
  const auto& at = tops(width());
  if (row >= count_) return {};
  return {0, at[row], width(), at[row + 1] - at[row]};
}

std::pair<std::size_t, std::size_t> MeasuredRows::rowsIn(const QRect& area) const {
  const auto& at = tops(width());
  const auto rowTops = std::ranges::subrange(at.begin(), at.end() - 1);
  // The last row starting at or above the area's top, through the last row starting inside it.
  const auto first = std::ranges::upper_bound(rowTops, area.top());
  const auto last = std::ranges::upper_bound(rowTops, area.bottom());
  const auto begin = static_cast<std::size_t>(std::max<std::ptrdiff_t>(first - at.begin() - 1, 0));
  return {std::min(begin, count_), static_cast<std::size_t>(last - at.begin())};
}

QRect MeasuredRows::shownArea() const { return viewArea() & rect(); }

QRect MeasuredRows::viewArea() const {
  if (!isVisible()) return {};
  // Only the viewports of scroll areas and the window cut the view: the widgets between them hug
  // what they hold, and would cut off what lies just beyond the column.
  std::optional<QRect> view;
  QPoint offset;  // the origin of `widget` in this column's coordinates
  for (const QWidget* widget = this; !widget->isWindow() && widget->parentWidget() != nullptr;
       widget = widget->parentWidget()) {
    offset -= widget->pos();
    const QWidget* parent = widget->parentWidget();
    if (!parent->isWindow() && !scrolledContent(*widget)) continue;
    const QRect shown(offset, parent->size());
    view = view ? *view & shown : shown;
  }
  return view.value_or(rect());
}

void MeasuredRows::makeRowsInView() {
  const QRect view = viewArea();
  if (view.isEmpty()) return;
  // Rows up to half a screen beyond the edges are kept, so a short scroll makes nothing anew; so
  // are those of a column that lies just beyond the edge, or how many rows it has made would depend
  // on where it stood before.
  const int reach = std::max((view & rect()).height() / 2, 100);
  const QRect near = view.adjusted(0, -reach, 0, reach);
  if (!near.intersects(rect())) return;
  const auto [first, last] = rowsIn(near);
  const QWidget* focused = focusInWindow(*this);
  for (auto it = made_.begin(); it != made_.end();) {
    const bool keep = (it->first >= first && it->first < last) || (focused != nullptr && it->second->isAncestorOf(focused));
    if (keep) {
      ++it;
      continue;
    }
    it->second->hide();
    it->second->deleteLater();  // the event that scrolled may still be under way inside it
    it = made_.erase(it);
  }
  const auto& at = tops(width());
  for (std::size_t row = first; row < last; ++row) {
    if (made_.contains(row)) continue;
    QWidget* view = make_(row);
    if (view == nullptr) continue;
    view->setParent(this);
    view->setGeometry(0, at[row], width(), at[row + 1] - at[row]);
    view->show();
    made_.emplace(row, view);
  }
}

void MeasuredRows::dropAll() {
  for (auto& [row, view] : made_) {
    view->hide();
    view->deleteLater();
  }
  made_.clear();
}

void MeasuredRows::followAncestors() {
  for (const QPointer<QWidget>& ancestor : ancestors_) {
    if (ancestor) ancestor->removeEventFilter(this);
  }
  ancestors_.clear();
  for (QWidget* ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
    ancestor->installEventFilter(this);
    ancestors_.emplace_back(ancestor);
    if (ancestor->isWindow()) break;
  }
}

bool MeasuredRows::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    case QEvent::ParentChange: followAncestors(); break;
    case QEvent::Show:
      followAncestors();
      makeRowsInView();
      break;
    case QEvent::Resize: {
      const auto& at = tops(width());
      for (auto& [row, view] : made_) view->setGeometry(0, at[row], width(), at[row + 1] - at[row]);
      makeRowsInView();
      break;
    }
    case QEvent::Move: makeRowsInView(); break;
    default: break;
  }
  return handled;
}

bool MeasuredRows::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    // A scroll area scrolls by moving its content; a window or viewport shows more when it grows.
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show: makeRowsInView(); break;
    case QEvent::ParentChange: followAncestors(); break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace qv
