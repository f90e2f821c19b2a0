#include "kit/scrolling.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <vector>

#include "kit/buttons.hpp"
#include "kit/focus_ring.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/tab_order.hpp"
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

// Whether Tab can stop at a control inside `content` now (not one of a popup it holds).
bool holdsTabStop(const QWidget& content) {
  const QList<QWidget*> inside = content.findChildren<QWidget*>();
  return std::any_of(inside.begin(), inside.end(), [window = content.window()](const QWidget* widget) {
    return widget->window() == window && stopsTab(*widget);
  });
}

// The keyboard meets an area only where it needs to: to scroll a content that holds no control of
// its own. Otherwise Tab and Shift+Tab pass the area by to the next stop on their way (a bare area
// shows nothing, and its controls scroll it); where it stops, the area shows a ring. Any control
// the keyboard brings the focus to is scrolled into view, also one reached from outside the area.
class KeyboardFollower final : public QObject {
 public:
  explicit KeyboardFollower(QScrollArea& area) : QObject(&area), area_(area), ring_(new FocusRing(area)) {
    area.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &area_) return false;
    switch (event->type()) {
      case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && !isStop() &&
            passOn(reason == Qt::TabFocusReason)) {
          return true;  // the focus has gone on: the area is not told it came
        }
        showRing();
        break;
      }
      case QEvent::FocusOut:
        ring_->hide();
        break;
      case QEvent::Resize:
        ring_->setGeometry(area_.rect());
        break;
      default:
        break;
    }
    return false;
  }

 public:
  // Whether Tab stops at the area itself.
  bool isStop() const {
    return area_.widget() != nullptr && !holdsTabStop(*area_.widget()) && area_.verticalScrollBar()->maximum() > 0;
  }

 private:
  // Gives the focus to the next stop after the area in the focus chain, as Tab would have gone on.
  bool passOn(bool forward) {
    for (QWidget* next = forward ? area_.nextInFocusChain() : area_.previousInFocusChain(); next != &area_;
         next = forward ? next->nextInFocusChain() : next->previousInFocusChain()) {
      if (next->window() == area_.window() && stopsTab(*next)) {
        next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
      }
    }
    return false;
  }

  void showRing() {
    if (!showsKeyboardFocus(area_)) return;
    ring_->setGeometry(area_.rect());
    ring_->raise();
    ring_->show();
  }

  QScrollArea& area_;
  FocusRing* ring_;
};

// An area that scrolls up and down only is never narrower than the least width of its content,
// which it would cut off at its right edge where nothing scrolls to it: what holds the area gives
// way, or scrolls sideways (a page in its room, kit/page_surfaces.hpp). A least width the area was
// given itself, before or after this set-up, stays the floor.
class ContentWidthKeeper final : public QObject {
 public:
  explicit ContentWidthKeeper(QScrollArea& area)
      : QObject(&area), area_(area), own_(area.minimumWidth()), kept_(area.minimumWidth()) {
    area.installEventFilter(this);
    area.viewport()->installEventFilter(this);
    keep();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::LayoutRequest:
      case QEvent::Show:
      case QEvent::ChildAdded:
      case QEvent::Resize:
        keep();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void keep() {
    // A least width other than the one kept here was given since: it is the area's own.
    if (area_.minimumWidth() != kept_) own_ = area_.minimumWidth();
    QWidget* content = area_.widget();
    if (content != content_) {
      if (content_ != nullptr) content_->removeEventFilter(this);
      content_ = content;
      if (content_ != nullptr) content_->installEventFilter(this);
    }
    int least = own_;
    if (content_ != nullptr && area_.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
      const QScrollBar& bar = *area_.verticalScrollBar();
      const int barWidth = bar.isVisibleTo(&area_) ? bar.sizeHint().width() : 0;
      least = std::max(least, content_->minimumSizeHint().expandedTo(content_->minimumSize()).width() + barWidth +
                                  2 * area_.frameWidth());
    }
    kept_ = least;
    if (area_.minimumWidth() != least) area_.setMinimumWidth(least);
  }

  QScrollArea& area_;
  int own_;
  int kept_;
  QPointer<QWidget> content_;
};

// Scrolls `area` by its bars so that `place` (in its viewport's coordinates, with `margin`
// around it) shows; where the viewport is too small for it, its top left.
void scrollBarsTo(QAbstractScrollArea& area, QRect place, int margin) {
  place.adjust(-margin, -margin, margin, margin);
  const QSize view = area.viewport()->size();
  const auto move = [](QScrollBar& bar, int start, int end, int length) {
    if (end > length) {
      bar.setValue(bar.value() + std::min(end - length, start));
    } else if (start < 0) {
      bar.setValue(bar.value() + start);
    }
  };
  move(*area.verticalScrollBar(), place.top(), place.bottom() + 1, view.height());
  move(*area.horizontalScrollBar(), place.left(), place.right() + 1, view.width());
}

// Whether the whole of `widget` shows inside every scroll area it lies in.
bool wholeInView(const QWidget& widget) {
  for (const QWidget* up = &widget; up != nullptr && !up->isWindow(); up = up->parentWidget()) {
    if (!scrolledContent(*up)) continue;
    const QWidget* viewport = up->parentWidget();
    if (!viewport->rect().contains(QRect(widget.mapTo(viewport, QPoint(0, 0)), widget.size()))) return false;
  }
  return true;
}

// Keeps the control the keyboard is at in view while the page moves it: a reread that makes the
// rows above a button taller pushes it down, and a row that goes lifts the next one up. Only the
// person scrolls it away: once the focus is out of view after a scroll, the page lets it be until
// the focus moves again.
class FocusKeptInView final : public QObject {
 public:
  explicit FocusKeptInView(QObject* parent) : QObject(parent) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Move && event->type() != QEvent::Resize) return false;
    if (event->type() == QEvent::Move && scrolledContent(*static_cast<QWidget*>(watched))) {
      kept_ = focused_ && wholeInView(*focused_);
      return false;
    }
    if (kept_ && !pending_) {
      pending_ = true;
      // The layouts place everything after this event: the focus is looked at once they have.
      QMetaObject::invokeMethod(
          this,
          [this] {
            pending_ = false;
            keep();
          },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void follow(QWidget* now) {
    for (const QPointer<QWidget>& widget : watched_) {
      if (widget) widget->removeEventFilter(this);
    }
    watched_.clear();
    focused_ = now;
    kept_ = now != nullptr;
    for (QWidget* up = now; up != nullptr && !up->isWindow(); up = up->parentWidget()) {
      up->installEventFilter(this);
      watched_.emplace_back(up);
    }
  }

  void keep() {
    if (!focused_ || !kept_ || !focused_->isVisible()) return;
    if (!focused_->window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
    if (!wholeInView(*focused_)) scrollIntoView(*focused_);
  }

  QPointer<QWidget> focused_;
  std::vector<QPointer<QWidget>> watched_;
  bool kept_ = false;
  bool pending_ = false;
};

// What a person reads together with `control`: the card it stands on, or its row where the card
// is a list of rows; none outside a card.
QWidget* surfaceOf(QWidget& control) {
  for (QWidget* up = &control; up != nullptr && !up->isWindow(); up = up->parentWidget()) {
    QWidget* parent = up->parentWidget();
    if (parent == nullptr) break;
    // A row's entry stands in the list's content.
    if (auto* list = dynamic_cast<RowsBase*>(parent->parentWidget()); list != nullptr && list->content() == parent) {
      return up;
    }
    if (dynamic_cast<Card*>(up) != nullptr && dynamic_cast<RowsBase*>(up) == nullptr) return up;
  }
  return nullptr;
}

// Whether Tab passes `widget` by though it takes the focus: an area set up here that holds controls
// of its own or has nothing to scroll.
bool passedByTab(const QWidget& widget) {
  const QObjectList& helpers = widget.children();
  return std::any_of(helpers.begin(), helpers.end(), [](const QObject* helper) {
    const auto* follower = dynamic_cast<const KeyboardFollower*>(helper);
    return follower != nullptr && !follower->isStop();
  });
}

// Whether `widget` is no taller than the view of the innermost area it scrolls in.
bool fitsItsView(const QWidget& widget) {
  for (const QWidget* up = &widget; up != nullptr && !up->isWindow(); up = up->parentWidget()) {
    if (scrolledContent(*up)) return widget.height() <= up->parentWidget()->height();
  }
  return true;
}

// Scrolls every plain area `control` lies in so that what stands above the first control the
// keyboard meets in it, or below the last, shows with that control (as much of it as fits, the
// control kept in view): a part of a page that holds no control of its own before the first stop
// or after the last one (a title, the last card's lines, a closing note) is otherwise never
// brought into view by Tab.
// `kept` (the control, or the card it stands on) stays whole in view.
void showEndsBeside(QWidget& control, QWidget& kept) {
  for (QWidget* child = &control; !child->isWindow() && child->parentWidget() != nullptr;
       child = child->parentWidget()) {
    // `child` is the content the area scrolls.
    QWidget* viewport = child->parentWidget();
    auto* area = qobject_cast<QAbstractScrollArea*>(viewport->parentWidget());
    if (area == nullptr || area->viewport() != viewport || qobject_cast<QAbstractItemView*>(area) != nullptr) continue;
    const QRect place(control.mapTo(child, QPoint(0, 0)), control.size());
    const QRect keptPlace = child->isAncestorOf(&kept) ? QRect(kept.mapTo(child, QPoint(0, 0)), kept.size()) : place;
    bool stopAbove = false;
    bool stopBelow = false;
    for (const QWidget* other : child->findChildren<QWidget*>()) {
      if (other == &control || other->isAncestorOf(&control) || control.isAncestorOf(other)) continue;
      if (other->window() != control.window() || !stopsTab(*other) || passedByTab(*other)) continue;
      const QRect at(other->mapTo(child, QPoint(0, 0)), other->size());
      stopAbove = stopAbove || at.top() < place.top();
      stopBelow = stopBelow || at.bottom() > place.bottom();
    }
    // In the viewport's coordinates: where the content and the control stand now.
    QScrollBar& bar = *area->verticalScrollBar();
    const int view = area->viewport()->height();
    const auto top = [&] { return child->mapTo(area->viewport(), QPoint(0, 0)).y(); };
    if (!stopBelow) {
      const int end = top() + child->height();
      const int controlTop = top() + keptPlace.top();
      if (end > view && controlTop > 0) bar.setValue(bar.value() + std::min(end - view, controlTop));
    }
    if (!stopAbove) {
      const int start = top();
      const int controlEnd = top() + keptPlace.bottom() + 1;
      if (start < 0 && controlEnd <= view) bar.setValue(bar.value() + std::max(start, controlEnd - view));
    }
  }
}

}  // namespace

void scrollIntoView(QWidget& widget, int margin) {
  for (QWidget* child = &widget; !child->isWindow() && child->parentWidget() != nullptr;
       child = child->parentWidget()) {
    auto* area = qobject_cast<QAbstractScrollArea*>(child->parentWidget());
    if (area == nullptr || area->viewport() != child) continue;
    if (auto* view = qobject_cast<QAbstractItemView*>(area)) {
      // A widget set on an index stands in that index's row: the view scrolls by rows.
      const QModelIndex index = view->indexAt(widget.mapTo(view->viewport(), widget.rect().center()));
      if (index.isValid()) view->scrollTo(index);
    } else {
      scrollBarsTo(*area, QRect(widget.mapTo(area->viewport(), QPoint(0, 0)), widget.size()), margin);
    }
  }
}

void followKeyboardFocus() {
  static QPointer<QObject> following;
  if (following) return;
  following = new QObject(qApp);
  new FocusKeptInView(following);
  QObject::connect(qApp, &QApplication::focusChanged, following, [](QWidget*, QWidget* now) {
    if (now == nullptr || !now->window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
    // The card or row first, where there is room for it: the lines under a card's switch are
    // read with it, or the next Tab passes them by.
    QWidget* surface = surfaceOf(*now);
    if (surface == nullptr || !fitsItsView(*surface)) surface = now;
    scrollIntoView(*surface);
    scrollIntoView(*now);
    showEndsBeside(*now, *surface);
    // A list shows its focus on its current row: that row comes into view too.
    if (auto* view = qobject_cast<QAbstractItemView*>(now); view != nullptr && view->currentIndex().isValid()) {
      view->scrollTo(view->currentIndex());
    }
  });
}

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
  // Left to itself an area would not get shorter than its bar's arrows need; the bar has none,
  // so a page on a short screen shrinks its areas before its room has to scroll.
  if (area.minimumHeight() == 0) area.setMinimumHeight(leastScrollingHeight);
  const QObjectList& helpers = area.children();
  const bool following = std::any_of(helpers.begin(), helpers.end(), [](const QObject* helper) {
    return dynamic_cast<const KeyboardFollower*>(helper) != nullptr;
  });
  if (!following) {
    new KeyboardFollower(area);
    new ContentWidthKeeper(area);
  }
  followKeyboardFocus();
}

void scrollTabVertically(QScrollArea& area) {
  if (area.minimumHeight() < leastTabHeight) area.setMinimumHeight(leastTabHeight);
  scrollVertically(area);
}

void scrollWhereSmaller(QScrollArea& area) {
  scrollVertically(area);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  slimScrollBar(*area.horizontalScrollBar());
}

SideColumn::SideColumn(QWidget* content, QWidget* parent) : QScrollArea(parent) {
  setMinimumWidth(leastWidth);
  setMaximumWidth(width);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  setWidget(content);
  setWidgetResizable(true);
  scrollVertically(*this);
  // The page shows through beside the main content.
  viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
}

QSize SideColumn::sizeHint() const { return {width, QScrollArea::sizeHint().height()}; }

bool scrolledContent(const QWidget& widget) {
  const QWidget* viewport = widget.parentWidget();
  const auto* area = viewport != nullptr ? qobject_cast<const QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
  return area != nullptr && area->viewport() == viewport;
}

}  // namespace qv
