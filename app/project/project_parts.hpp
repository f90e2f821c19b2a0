#pragma once
// What the project page and its sheets are laid out from alike.

#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

#include "kit/page_surfaces.hpp"
#include "kit/scrolling.hpp"

namespace qv::ProjectParts {

// Sheets are 576 wide, their lists 512 high.
inline constexpr int sheetWidth = 576;
inline constexpr int listHeight = 512;

inline QString qtext(const std::string& text) { return QString::fromStdString(text); }

// `widget`'s parts one under the other, `spacing` apart, without margins.
inline QVBoxLayout* column(QWidget* widget, int spacing) {
  auto* stack = new QVBoxLayout(widget);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

// A sheet's list: `content` scrolling vertically in 512, with a scroll bar while there is more
// than fits, on the page background.
inline QScrollArea* sheetList(QWidget* content, QWidget* parent) {
  auto* list = new QScrollArea(parent);
  list->setWidget(content);
  list->setWidgetResizable(true);
  scrollVertically(*list);
  list->setFixedHeight(listHeight);
  // Its controls take the focus, and the list follows them; the list itself is no stop.
  list->setFocusPolicy(Qt::NoFocus);
  pageBackground(*content);
  return list;
}

}  // namespace qv::ProjectParts
