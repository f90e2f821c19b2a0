#include "kit/tab_order.hpp"

#include <QLayout>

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

}  // namespace

bool takesTab(const QWidget& widget) {
  return (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget.focusProxy() == nullptr;
}

bool stopsTab(const QWidget& widget) {
  return takesTab(widget) && widget.isEnabled() && widget.isVisibleTo(widget.window());
}

std::vector<QWidget*> controlsInLayoutOrder(QWidget& root) {
  std::vector<QWidget*> controls;
  collect(root, controls);
  return controls;
}

void chainAfter(QWidget& before, const std::vector<QWidget*>& controls) {
  QWidget* previous = &before;
  for (QWidget* control : controls) {
    QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

}  // namespace qv
