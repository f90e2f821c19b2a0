#pragma once
// The page holders of the window's views: a stacked layout whose one page fills its widget, the
// swap of that page for a new one, and the full-room empty state the views show when there is
// nothing else to show.

#include <QStackedLayout>
#include <QString>
#include <QWidget>

#include <string>

#include "kit/notices.hpp"

namespace qv {

// A layout whose one child fills `widget`.
QStackedLayout* fillingLayout(QWidget& widget);

// Puts `page` in place of what `layout` showed; the earlier page goes away.
void replaceIn(QStackedLayout& layout, QWidget* page);

// An empty state over the whole room on the page background.
EmptyState* fillingState(const std::string& symbol, const QString& title, const QString& text,
                      QWidget* actions = nullptr);

}  // namespace qv
