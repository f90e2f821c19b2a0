#include "kit/content_swap.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>

namespace qv {

void swapContent(QScrollArea& area, QVBoxLayout& column, QWidget& after, QWidget*& shown, QWidget* made) {
  const int scrolled = area.verticalScrollBar()->value();
  if (shown != nullptr) {
    shown->hide();
    column.removeWidget(shown);
    shown->deleteLater();
  }
  column.insertWidget(column.indexOf(&after) + 1, made);
  made->setVisible(made->layout() == nullptr || made->layout()->count() > 0);
  shown = made;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  area.verticalScrollBar()->setValue(scrolled);
}

}  // namespace qv
