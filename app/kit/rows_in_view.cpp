#include "kit/rows_in_view.hpp"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "kit/buttons.hpp"
#include "kit/focus_ring.hpp"
#include "kit/kept_row_focus.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/tab_order.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

// The insets of a row in a card, as `Rows` has them.
constexpr int cardInsetX = static_cast<int>(Tokens::Space::l);
constexpr int cardInsetY = static_cast<int>(Tokens::Space::m);
constexpr int dividerHeight = 1;
// How far a focused row's ring stands out from the row in a card, within the row's insets.
constexpr int cardRingOffset = static_cast<int>(Tokens::Space::s);

// The widgets of `row` that Tab may stop at, in the row's own order (its widgets depth first).
std::vector<QWidget*> tabControls(QWidget& row) {
  const auto inRowsWindow = [window = row.window()](const QWidget* widget) {
    return takesTab(*widget) && widget->window() == window;
  };
  std::vector<QWidget*> controls;
  if (inRowsWindow(&row)) controls.push_back(&row);
  for (QWidget* widget : row.findChildren<QWidget*>()) {
    if (inRowsWindow(widget)) controls.push_back(widget);
  }
  return controls;
}

}  // namespace

RowsInViewBase::RowsInViewBase(Look look, std::optional<int> rowHeight, QWidget* parent)
    : QWidget(parent), look_(look), givenHeight_(rowHeight), rowHeight_(rowHeight.value_or(0)),
      focusRing_(new FocusRing(*this)), focus_(new KeptRowFocus(*this, [this] { return placed_; })) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(0);
  if (look_ == Look::card) Tokens::followLook(*this, [this] { update(); });
}

QWidget* RowsInViewBase::madeRow(std::size_t position) const {
  return position < placed_.size() ? placed_[position] : nullptr;
}

std::map<std::size_t, QWidget*> RowsInViewBase::madeRows() const {
  std::map<std::size_t, QWidget*> made;
  for (std::size_t position = 0; position < placed_.size(); ++position) {
    if (placed_[position] != nullptr) made.emplace(position, placed_[position]);
  }
  return made;
}

int RowsInViewBase::stride() const {
  const int height = rowHeight_;
  return look_ == Look::card ? height + 2 * cardInsetY + dividerHeight : height;
}

QRect RowsInViewBase::rowGeometry(std::size_t position) const {
  const int top = static_cast<int>(position) * stride();
  if (look_ == Look::card) return {cardInsetX, top + cardInsetY, std::max(0, width() - 2 * cardInsetX), rowHeight()};
  return {0, top, width(), rowHeight()};
}

QSize RowsInViewBase::minimumSizeHint() const {
  const int insets = look_ == Look::card ? 2 * cardInsetX : 0;
  return {leastRowWidth_ > 0 ? leastRowWidth_ + insets : 0, sizeHint().height()};
}

QSize RowsInViewBase::sizeHint() const {
  const int rows = static_cast<int>(placed_.size());
  int height = rows * stride();
  if (look_ == Look::card && rows > 0) height -= dividerHeight;  // dividers lie only between rows
  return {QWidget::sizeHint().width(), height};
}

void RowsInViewBase::setRowsEnabled(bool enabled) {
  rowsEnabled_ = enabled;
  focus_->setRowsEnabled(placed_, enabled);
}

void RowsInViewBase::place(std::vector<QWidget*> rows) {
  const std::unordered_set<QWidget*> staying(rows.begin(), rows.end());
  std::vector<QWidget*> gone;
  for (QWidget* row : placed_) {
    if (row != nullptr && !staying.contains(row)) gone.push_back(row);
  }
  const std::vector<QWidget*> before = std::exchange(placed_, std::move(rows));
  lastControls_.assign(placed_.size(), nullptr);
  leastRowWidth_ = 0;
  for (QWidget* row : placed_) {
    if (row != nullptr) leastRowWidth_ = std::max(leastRowWidth_, row->minimumSizeHint().width());
  }
  updateGeometry();
  // The height of every row is known before the list's own height is.
  const bool noneMade = std::ranges::all_of(placed_, [](QWidget* row) { return row == nullptr; });
  if (!givenHeight_ && !placed_.empty() && noneMade) makeRowAt(0);
  measure();
  for (std::size_t position = 0; position < placed_.size(); ++position) {
    if (placed_[position] != nullptr) placed_[position]->setGeometry(rowGeometry(position));
  }
  setFixedHeight(sizeHint().height());
  update();
  // A kept row may have gained a control as it was brought up to its item.
  if (!placed_.empty()) chainRows(0, placed_.size() - 1);
  // The focus moves on before the row that holds it goes: Qt would hand it to the next control of
  // the window, wherever that is.
  focus_->rowsChange(before, placed_, [this](std::size_t position) {
    makeRowAt(position);
    return placed_[position];
  });
  for (QWidget* row : gone) delete row;
  showFocusedRow();
  makeRowsInView();
}

void RowsInViewBase::makeRowAt(std::size_t position) {
  QWidget* row = makeRow(position);
  row->setParent(this);
  row->setEnabled(rowsEnabled_);
  row->installEventFilter(this);  // to show the ring while the row itself holds the focus
  placed_[position] = row;
  if (rowHeight_ == 0) measure();
  row->setGeometry(rowGeometry(position));
  row->show();
  if (const int least = row->minimumSizeHint().width(); least > leastRowWidth_) {
    leastRowWidth_ = least;
    updateGeometry();
  }
  // A widget given a parent joins the end of its window's focus chain: the row's controls are
  // laid where the list's order puts them.
  chainRows(position, position);
}

std::optional<std::size_t> RowsInViewBase::positionOf(const QWidget* widget) const {
  while (widget != nullptr && widget->parentWidget() != this) widget = widget->parentWidget();
  if (widget == nullptr) return std::nullopt;
  const auto found = std::ranges::find(placed_, widget);
  if (found == placed_.end()) return std::nullopt;
  return static_cast<std::size_t>(found - placed_.begin());
}

QWidget* RowsInViewBase::reachable(std::size_t position, bool forward) const {
  if (placed_[position] == nullptr) return nullptr;
  std::vector<QWidget*> controls = tabControls(*placed_[position]);
  if (!forward) std::ranges::reverse(controls);
  const auto found = std::ranges::find_if(controls, [](const QWidget* control) { return stopsTab(*control); });
  return found == controls.end() ? nullptr : *found;
}

QWidget* RowsInViewBase::makeRowsUpToReachable(std::size_t position, bool forward) {
  // Going back past the first row wraps `position` round to past the end.
  for (std::size_t at = position; at < placed_.size(); forward ? ++at : --at) {
    if (placed_[at] == nullptr) makeRowAt(at);
    if (QWidget* control = reachable(at, forward)) return control;
  }
  return nullptr;
}

void RowsInViewBase::chainRows(std::size_t first, std::size_t last) {
  // The chain of the rows hangs from the list itself, then from the last widget laid above them.
  QWidget* previous = this;
  for (std::size_t at = first; at-- > 0;) {
    if (lastControls_[at]) {
      previous = lastControls_[at];
      break;
    }
  }
  // Qt lays a chain on only between widgets that take the focus: the list and the rows do for
  // this moment, and Tab never stops at them.
  std::vector<std::pair<QWidget*, Qt::FocusPolicy>> lent;
  const auto lend = [&lent](QWidget& widget) {
    if (takesTab(widget)) return;
    lent.emplace_back(&widget, widget.focusPolicy());
    widget.setFocusPolicy(Qt::TabFocus);
  };
  lend(*previous);
  for (std::size_t at = first; at <= last; ++at) {
    lastControls_[at] = nullptr;
    QWidget* row = placed_[at];
    if (row == nullptr) continue;
    // The row itself stands before its controls, also where Tab never stops at it: a row that
    // holds the focus for a control that went (or is off for a while) goes on from its own place.
    lend(*row);
    setTabOrder(previous, row);
    previous = row;
    lastControls_[at] = row;
    for (QWidget* control : tabControls(*row)) {
      if (control == row) continue;
      control->installEventFilter(this);  // once, however often it is laid
      setTabOrder(previous, control);
      previous = control;
      lastControls_[at] = control;
    }
  }
  for (const auto& [widget, policy] : lent) widget->setFocusPolicy(policy);
}

bool RowsInViewBase::focusNextPrevChild(bool next) {
  const std::optional<std::size_t> from = positionOf(focusInWindow(*this));
  // The rows the focus passes on its way are made first, so that the chain holds them.
  if (from) makeRowsUpToReachable(next ? *from + 1 : *from - 1, next);
  const std::optional<Tabbing> outer = tabbing_;
  tabbing_.reset();
  if (from) tabbing_ = Tabbing{*from, next};
  const bool moved = QWidget::focusNextPrevChild(next);
  tabbing_ = outer;
  return moved;
}

bool RowsInViewBase::focusArrived(QWidget* control, Qt::FocusReason reason) {
  if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return false;
  const bool forward = reason == Qt::TabFocusReason;
  const std::optional<std::size_t> at = positionOf(control);
  if (!at) return false;
  // Tabbed in from outside the list, or round from its other end: the focus enters at the first
  // row with a control (the last, going back), made now if it was not yet.
  const bool entering = !tabbing_ || tabbing_->forward != forward ||
                        (forward ? *at < tabbing_->from : *at > tabbing_->from);
  if (entering) {
    QWidget* first = makeRowsUpToReachable(forward ? 0 : placed_.size() - 1, forward);
    if (first != nullptr && first != control) {
      first->setFocus(reason);
      return true;  // the focus has gone on: this control is not told it came
    }
  }
  if (area_) area_->ensureWidgetVisible(control);
  return false;
}

void RowsInViewBase::showFocusedRow() {
  QWidget* focused = QApplication::focusWidget();
  const std::optional<std::size_t> at =
      focused != nullptr && focused->parentWidget() == this ? positionOf(focused) : std::nullopt;
  if (!at || !showsKeyboardFocus(*focused)) {
    focusRing_->hide();
    return;
  }
  QRect around = rowGeometry(*at);
  if (look_ == Look::card) around.adjust(-cardRingOffset, -cardRingOffset, cardRingOffset, cardRingOffset);
  focusRing_->setGeometry(around);
  focusRing_->raise();
  focusRing_->show();
}

bool RowsInViewBase::measure() {
  if (givenHeight_) return false;
  const auto made = std::ranges::find_if(placed_, [](QWidget* row) { return row != nullptr; });
  if (made == placed_.end()) return false;
  QWidget* sample = *made;
  // Before the list is laid out its parent's width is the best guess; a resize measures again.
  const int listWidth = width() > 0 || parentWidget() == nullptr ? width() : parentWidget()->width();
  const int rowWidth = look_ == Look::card ? listWidth - 2 * cardInsetX : listWidth;
  // A row whose texts may wrap is as tall as it is at the width it gets, once that is known.
  int height = sample->sizeHint().height();
  if (rowWidth > 0 && sample->hasHeightForWidth()) height = sample->heightForWidth(rowWidth);
  height = std::max(height, sample->minimumSizeHint().height());
  if (height == rowHeight_) return false;
  rowHeight_ = height;
  return true;
}

void RowsInViewBase::followScrolling() {
  QScrollArea* area = nullptr;
  for (QWidget* up = parentWidget(); up != nullptr && area == nullptr; up = up->parentWidget()) {
    area = qobject_cast<QScrollArea*>(up);
  }
  if (area == area_) return;
  for (const QPointer<QWidget>& widget : watched_) {
    if (widget) widget->removeEventFilter(this);
  }
  watched_.clear();
  if (area_) area_->verticalScrollBar()->disconnect(this);
  area_ = area;
  if (area == nullptr) return;
  QScrollBar* bar = area->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, &RowsInViewBase::makeRowsInView);
  connect(bar, &QScrollBar::rangeChanged, this, &RowsInViewBase::makeRowsInView);
  // The list moves within the area when what stands above it grows or shrinks.
  for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
    up->installEventFilter(this);
    watched_.emplace_back(up);
    if (up == area->viewport()) break;
  }
}

void RowsInViewBase::makeRowsInView() {
  if (!isVisible() || placed_.empty()) return;
  followScrolling();
  QRect seen = rect();
  if (area_) {
    const QWidget* viewport = area_->viewport();
    seen = rect().intersected(QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size()));
  }
  if (seen.isEmpty() || stride() <= 0) return;
  const auto first = static_cast<std::size_t>(std::max(0, seen.top()) / stride());
  const auto last = std::min(placed_.size() - 1, static_cast<std::size_t>(seen.bottom() / stride()));
  for (std::size_t position = first; position <= last; ++position) {
    if (placed_[position] == nullptr) makeRowAt(position);
  }
}

bool RowsInViewBase::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) makeRowsInView();
  return handled;
}

bool RowsInViewBase::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget != nullptr && isAncestorOf(widget)) {
    // A row, or a control of one.
    const bool focusChange = event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut;
    if (focusChange && widget->parentWidget() == this) showFocusedRow();
    if (event->type() == QEvent::FocusIn) return focusArrived(widget, static_cast<QFocusEvent*>(event)->reason());
    return QWidget::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
      // The layouts place the list after this event: the rows follow once they have.
      if (!pending_) {
        pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
              pending_ = false;
              makeRowsInView();
            },
            Qt::QueuedConnection);
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void RowsInViewBase::paintEvent(QPaintEvent* event) {
  if (look_ != Look::card || placed_.empty()) return;
  QPainter painter(this);
  paintCardSurface(painter, rect());
  if (stride() <= 0) return;
  // Only the dividers of the part being drawn.
  const int first = std::max(1, event->rect().top() / stride());
  const int last = std::min(static_cast<int>(placed_.size()) - 1, event->rect().bottom() / stride() + 1);
  const QColor line = Tokens::Colors::border.current();
  for (int position = first; position <= last; ++position) {
    painter.fillRect(QRect(0, position * stride() - dividerHeight, width(), dividerHeight), line);
  }
}

void RowsInViewBase::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (measure()) {
    setFixedHeight(sizeHint().height());
    update();
  }
  for (std::size_t position = 0; position < placed_.size(); ++position) {
    if (placed_[position] != nullptr) placed_[position]->setGeometry(rowGeometry(position));
  }
  showFocusedRow();
  makeRowsInView();
}

void RowsInViewBase::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  makeRowsInView();
}

}  // namespace qv
