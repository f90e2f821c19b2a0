#pragma once
// Checks of how a window reads and is walked with the keyboard: the stops Tab meets in turn, each
// control's place in reading order (through the lists it scrolls in), and widgets laid over one
// another.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLayout>
#include <QRect>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

namespace qv::testing {

// Where `widget` stands in `root` as a person reads it: its rectangle in the content of each
// scrolling area it lies in, outermost first, so a row far down a list still reads as inside the
// list, above what follows the list.
inline std::vector<QRect> readingPlace(QWidget& widget, QWidget& root) {
  std::vector<QRect> levels;
  QWidget* at = &widget;
  for (QWidget* up = widget.parentWidget(); up != nullptr && up != &root; up = up->parentWidget()) {
    auto* area = qobject_cast<QAbstractScrollArea*>(up);
    if (area == nullptr || !area->viewport()->isAncestorOf(at)) continue;
    const QPoint scrolled(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    levels.insert(levels.begin(), QRect(at->mapTo(area->viewport(), QPoint(0, 0)) + scrolled, at->size()));
    at = area;
  }
  levels.insert(levels.begin(), QRect(at->mapTo(&root, QPoint(0, 0)), at->size()));
  return levels;
}

// Whether `first` comes before `second` in reading order: above it, or beside it on its left.
inline bool readsBefore(const std::vector<QRect>& first, const std::vector<QRect>& second) {
  for (std::size_t level = 0; level < first.size() && level < second.size(); ++level) {
    const QRect a = first[level], b = second[level];
    if (a == b) continue;
    const bool sameLine = a.top() < b.bottom() && b.top() < a.bottom();
    if (sameLine) return a.left() < b.left();
    return a.top() < b.top();
  }
  return first.size() < second.size();
}

// The stops Tab meets from the focus now, in turn, until it comes back round (at most `most`).
inline std::vector<QWidget*> tabStops(Qt::Key key = Qt::Key_Tab, int most = 200) {
  std::vector<QWidget*> stops;
  QWidget* start = QApplication::focusWidget();
  if (start == nullptr) return stops;
  stops.push_back(start);
  for (int press = 0; press < most; ++press) {
    QTest::keyClick(QApplication::focusWidget(), key);
    QWidget* now = QApplication::focusWidget();
    if (now == nullptr || now == start) break;
    stops.push_back(now);
  }
  return stops;
}

inline std::string describeStop(QWidget& widget) {
  QString name = widget.accessibleName();
  if (name.isEmpty()) name = widget.property("text").toString();
  return widget.metaObject()->className() + std::string(" \"") + name.toStdString() + "\"";
}

// Fails for each stop of `stops`, a whole round of Tab in `root`, that reads before the stop
// Tab met before it, the wrap from the last back to the first aside.
inline void expectReadingOrder(const std::vector<QWidget*>& stops, QWidget& root, const std::string& what) {
  for (std::size_t at = 1; at < stops.size(); ++at) {
    EXPECT_TRUE(readsBefore(readingPlace(*stops[at - 1], root), readingPlace(*stops[at], root)))
        << what << ": Tab goes from " << describeStop(*stops[at - 1]) << " to " << describeStop(*stops[at]);
  }
}

// Whether `layout`, or a layout inside it, places `widget`.
inline bool laysOut(QLayout& layout, QWidget& widget) {
  for (int index = 0; index < layout.count(); ++index) {
    QLayoutItem* item = layout.itemAt(index);
    if (item->widget() == &widget) return true;
    if (item->layout() != nullptr && laysOut(*item->layout(), widget)) return true;
  }
  return false;
}

// Fails for every two shown widgets under `root` that a layout put side by side but that lie over
// one another.
inline void expectNothingLaidOver(QWidget& root, const std::string& what) {
  std::vector<QWidget*> all{&root};
  for (QWidget* widget : root.findChildren<QWidget*>()) all.push_back(widget);
  for (QWidget* parent : all) {
    QLayout* layout = parent->layout();
    if (layout == nullptr || !parent->isVisibleTo(&root)) continue;
    std::vector<QWidget*> laid;
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isVisibleTo(&root) && !child->isWindow() && laysOut(*layout, *child)) laid.push_back(child);
    }
    for (std::size_t one = 0; one < laid.size(); ++one) {
      for (std::size_t other = one + 1; other < laid.size(); ++other) {
        EXPECT_FALSE(laid[one]->geometry().intersects(laid[other]->geometry()))
            << what << ": " << laid[one]->metaObject()->className() << " and " << laid[other]->metaObject()->className()
            << " lie over one another in " << parent->metaObject()->className();
      }
    }
  }
}

}  // namespace qv::testing
