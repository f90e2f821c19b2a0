/*
 * Builds the page holders for the window's views: a margin-free stacked layout that shows one page
 * at a time, a swap of that page for a new one, and a full-size empty state on the page
 * background.
 */
#include "shell/shell_pages.hpp"

#include "kit/page_surfaces.hpp"

namespace qv {

QStackedLayout* fillingLayout(QWidget& widget) {
  auto* layout = new QStackedLayout(&widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setStackingMode(QStackedLayout::StackOne);
  return layout;
}

void replaceIn(QStackedLayout& layout, QWidget* page) {
  QWidget* old = layout.currentWidget();
  layout.addWidget(page);
  // The new page is made current before the old one is removed, so removing the old page never
  // leaves another page showing in between.
  layout.setCurrentWidget(page);
  if (old) {
    layout.removeWidget(old);
    // Deletion waits for the event loop, so code still running on the old page can return first.
    old->deleteLater();
  }
}

EmptyState* fillingState(const std::string& symbol, const QString& title, const QString& text, QWidget* actions) {
  auto* state = new EmptyState(symbol, title, text, actions);
  pageBackground(*state);
  state->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  return state;
}

}  // namespace qv
