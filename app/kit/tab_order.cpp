#include "kit/tab_order.hpp"

#include <QChildEvent>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace qv {

namespace {

void placedBy(QLayout& layout, std::vector<QWidget*>& widgets) {
  for (int index = 0; index < layout.count(); ++index) {
    QLayoutItem* item = layout.itemAt(index);
    if (QWidget* widget = item->widget()) {
      widgets.push_back(widget);
    } else if (QLayout* inner = item->layout()) {
      placedBy(*inner, widgets);
    }
  }
}

void collect(QWidget& parent, std::vector<QWidget*>& controls) {
  std::vector<QWidget*> children;
  if (QLayout* layout = parent.layout()) placedBy(*layout, children);
  for (QObject* object : parent.children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child != nullptr && !child->isWindow() && std::ranges::find(children, child) == children.end()) {
      children.push_back(child);
    }
  }
  for (QWidget* child : children) {
    if (child->parentWidget() != &parent) continue;  // a layout's item held elsewhere
    if (takesTab(*child)) controls.push_back(child);
    collect(*child, controls);
  }
}

// Watches every widget under a part for widgets coming in, and lays the part into the chain again
// after them, once for all that came in one turn of the event loop.
class LayoutOrderKeeper final : public QObject {
 public:
  LayoutOrderKeeper(QWidget& part, QWidget& before) : QObject(&part), part_(part), before_(&before) {
    watch(part);
    chain();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded) {
      if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
          child != nullptr && !child->isWindow()) {
        watch(*child);
        later();
      }
    }
    return false;
  }

 private:
  void watch(QWidget& widget) {
    widget.installEventFilter(this);
    for (QWidget* inside : widget.findChildren<QWidget*>()) inside->installEventFilter(this);
  }

  // After the layout the new widget goes into has placed it.
  void later() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
      pending_ = false;
      chain();
    });
  }

  void chain() {
    if (before_ != nullptr) chainAfter(*before_, controlsInLayoutOrder(part_));
  }

  QWidget& part_;
  QPointer<QWidget> before_;
  bool pending_ = false;
};

}  // namespace

bool takesTab(const QWidget& widget) {
  return (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget.focusProxy() == nullptr;
}

bool stopsTab(const QWidget& widget) {
  return takesTab(widget) && widget.isEnabled() && widget.isVisibleTo(widget.window());
}

QWidget* focusInWindow(const QWidget& widget) { return widget.window()->focusWidget(); }

std::vector<QWidget*> controlsInLayoutOrder(QWidget& root) {
  std::vector<QWidget*> controls;
  collect(root, controls);
  return controls;
}

void chainAfter(QWidget& before, const std::vector<QWidget*>& controls) {
  QWidget* previous = &before;
  for (QWidget* control : controls) {
    // A widget that hands its focus to this control (a field around its line edit) is a stop of
    // its own to Tab, which then gives the focus on: it must stand right before the control, or
    // Tab meets the control again where the widget stands. It is moved with its hand-over set
    // aside, as the chain's order cannot be set through it.
    struct Handing {
      QWidget* widget;
      QWidget* proxy;
      Qt::FocusPolicy policy;
    };
    std::vector<Handing> handing;
    for (QWidget* up = control->parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
      QWidget* deepest = up;
      while (deepest->focusProxy() != nullptr) deepest = deepest->focusProxy();
      if (deepest == control) handing.insert(handing.begin(), {up, up->focusProxy(), up->focusPolicy()});
    }
    for (const Handing& each : handing) {
      each.widget->setFocusProxy(nullptr);
      each.widget->setFocusPolicy(Qt::TabFocus);
      QWidget::setTabOrder(previous, each.widget);
      previous = each.widget;
    }
    QWidget::setTabOrder(previous, control);
    for (auto each = handing.rbegin(); each != handing.rend(); ++each) {
      each->widget->setFocusPolicy(each->policy);
      each->widget->setFocusProxy(each->proxy);
    }
    previous = control;
  }
}

void keepInLayoutOrder(QWidget& part, QWidget& before) { new LayoutOrderKeeper(part, before); }

}  // namespace qv
