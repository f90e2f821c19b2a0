#pragma once
// What the CI views are built from alike: stacks without margins, widgets retired after the
// click that replaced them, and the bar at their foot.

#include <QHBoxLayout>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

#include "kit/busy_indicator.hpp"
#include "kit/buttons.hpp"
#include "review/review_parts.hpp"

namespace qv::CIViewParts {

inline QString qtext(const std::string& text) { return QString::fromStdString(text); }

// A column without margins, and a widget hidden now and deleted once the click that replaced it
// is over, made as the review views make them.
using ReviewParts::column;
using ReviewParts::retire;

// A horizontal stack without margins on `owner`.
QHBoxLayout* line(QWidget* owner, int spacing);

// A vertically scrolling area `height` high on the page background over a column whose parts
// stand `spacing` apart (given in `column`), kept at the top when short.
QScrollArea* scrollingColumn(QVBoxLayout*& column, int spacing, int height);

// The bottom bar of a sheet: a secondary button with its help, the progress indicator, and the
// primary button at the far end.
struct BottomBar {
  QWidget* bar;
  ActionButton* secondary;
  BusyIndicator* progress;
  ActionButton* primary;
};
BottomBar bottomBar(const QString& secondary, const QString& help, const QString& primary);

}  // namespace qv::CIViewParts
