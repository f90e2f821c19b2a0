/*
 * Builds the layout pieces the CI views share. `line` gives a margin-free horizontal stack.
 * `scrollingColumn` gives a fixed-height scroll area and hands back its inner column through the
 * reference argument. `bottomBar` places a secondary button and a busy indicator at the start and
 * the primary button at the far end.
 */
#include "ci/ci_view_parts.hpp"

#include "kit/page_surfaces.hpp"
#include "kit/scrolling.hpp"

namespace qv::CIViewParts {

QHBoxLayout* line(QWidget* owner, int spacing) {
  auto* row = new QHBoxLayout(owner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  return row;
}

// The column comes back holding only its trailing stretch, so callers that insert by index place
// their parts above it and keep them at the top.
QScrollArea* scrollingColumn(QVBoxLayout*& stack, int spacing, int height) {
  auto* area = new QScrollArea;
  scrollVertically(*area);
  area->setWidgetResizable(true);
  area->setFixedHeight(height);
  // Its controls take the focus, and the area follows them; the area itself is no stop.
  area->setFocusPolicy(Qt::NoFocus);
  auto* inside = new QWidget;
  stack = column(inside, spacing);
  stack->addStretch(1);  // a short column stays at the top
  area->setWidget(inside);
  pageBackground(*area->viewport());
  pageBackground(*inside);
  return area;
}

BottomBar bottomBar(const QString& secondary, const QString& help, const QString& primary) {
  BottomBar parts{new QWidget, new ActionButton(secondary, {ActionButtonStyle::Kind::secondary, false, false}),
                  new BusyIndicator, new ActionButton(primary, {})};
  parts.secondary->setToolTip(help);
  QHBoxLayout* buttons = line(parts.bar, 8);
  buttons->addWidget(parts.secondary, 0, Qt::AlignVCenter);
  buttons->addWidget(parts.progress, 0, Qt::AlignVCenter);
  buttons->addStretch(1);
  buttons->addWidget(parts.primary, 0, Qt::AlignVCenter);
  return parts;
}

}  // namespace qv::CIViewParts
