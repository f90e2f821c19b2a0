#include "kit/rows_in_view.hpp"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>
#include <unordered_set>

#include "kit/page_surfaces.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

// The insets of a row in a card, as `Rows` has them.
constexpr int cardInsetX = static_cast<int>(Tokens::Space::l);
constexpr int cardInsetY = static_cast<int>(Tokens::Space::m);
constexpr int dividerHeight = 1;

}  // namespace

RowsInViewBase::RowsInViewBase(Look look, std::optional<int> rowHeight, QWidget* parent)
    : QWidget(parent), look_(look), givenHeight_(rowHeight), rowHeight_(rowHeight.value_or(0)) {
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

QSize RowsInViewBase::sizeHint() const {
  const int rows = static_cast<int>(placed_.size());
  int height = rows * stride();
  if (look_ == Look::card && rows > 0) height -= dividerHeight;  // dividers lie only between rows
  return {QWidget::sizeHint().width(), height};
}

void RowsInViewBase::place(std::vector<QWidget*> rows) {
  const std::unordered_set<QWidget*> staying(rows.begin(), rows.end());
  for (QWidget* row : placed_) {
    if (row != nullptr && !staying.contains(row)) delete row;
  }
  placed_ = std::move(rows);
  // The height of every row is known before the list's own height is.
  const bool noneMade = std::ranges::all_of(placed_, [](QWidget* row) { return row == nullptr; });
  if (!givenHeight_ && !placed_.empty() && noneMade) makeRowAt(0);
  measure();
  for (std::size_t position = 0; position < placed_.size(); ++position) {
    if (placed_[position] != nullptr) placed_[position]->setGeometry(rowGeometry(position));
  }
  setFixedHeight(sizeHint().height());
  update();
  makeRowsInView();
}

void RowsInViewBase::makeRowAt(std::size_t position) {
  QWidget* row = makeRow(position);
  row->setParent(this);
  placed_[position] = row;
  if (rowHeight_ == 0) measure();
  row->setGeometry(rowGeometry(position));
  row->show();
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
  makeRowsInView();
}

void RowsInViewBase::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  makeRowsInView();
}

}  // namespace qv
