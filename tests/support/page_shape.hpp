#pragma once
// What a page's shape must keep while a person moves about it: each tab strip its rows and each of
// its segments its place on the page from tab to tab (a second click lands where the first did),
// and one scroll bar per direction (no area that scrolls shows a bar inside another that scrolls
// the same way), the page's room showing none where the window is large enough; and a page made
// anew on a tab laid out as it was when the tab was chosen on it.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/segmented_control.hpp"
#include "support/keyboard_walk.hpp"

namespace qv::testing {

// The strips met on a page, each with where its segments stood when it was first met.
class StripShapes {
 public:
  // Compares every strip shown on `page` now with the first time it was met (at the place named
  // `first`); a strip met for the first time is kept. Gives one finding for each strip whose rows or
  // segments moved.
  std::vector<std::string> compare(QWidget& page, const std::string& place) {
    std::erase_if(kept_, [](const Kept& kept) { return kept.strip.isNull(); });
    std::vector<std::string> findings;
    for (SegmentedControl* strip : page.findChildren<SegmentedControl*>()) {
      if (!strip->isVisible()) continue;
      const std::vector<QRect> places = placesOf(*strip, page);
      const auto known = std::ranges::find_if(kept_, [strip](const Kept& kept) { return kept.strip == strip; });
      if (known == kept_.end()) {
        kept_.push_back({strip, place, places});
        continue;
      }
      if (rows(places) != rows(known->places)) {
        findings.push_back("the strip of \"" + strip->segment(0)->text().toStdString() + "\" has " +
                           std::to_string(rows(places)) + " rows here and " + std::to_string(rows(known->places)) +
                           " on " + known->place);
        continue;
      }
      for (std::size_t index = 0; index < places.size(); ++index) {
        if (places[index] == known->places[index]) continue;
        findings.push_back("\"" + strip->segment(static_cast<int>(index))->text().toStdString() + "\" stands at " +
                           text(places[index]) + " here and at " + text(known->places[index]) + " on " +
                           known->place);
        break;
      }
    }
    return findings;
  }

 private:
  struct Kept {
    QPointer<SegmentedControl> strip;
    std::string place;
    std::vector<QRect> places;
  };

  static std::vector<QRect> placesOf(const SegmentedControl& strip, QWidget& page) {
    std::vector<QRect> places;
    for (int index = 0; index < strip.count(); ++index) {
      const QAbstractButton& segment = *strip.segment(index);
      places.emplace_back(segment.mapTo(&page, QPoint(0, 0)), segment.size());
    }
    return places;
  }

  static std::size_t rows(const std::vector<QRect>& places) {
    std::set<int> tops;
    for (const QRect& place : places) tops.insert(place.top());
    return tops.size();
  }

  static std::string text(const QRect& place) {
    return std::to_string(place.width()) + "×" + std::to_string(place.height()) + "+" + std::to_string(place.x()) +
           "+" + std::to_string(place.y());
  }

  std::vector<Kept> kept_;
};

// An area named by its kind and the nearest view of the application around it.
inline std::string areaName(const QWidget& area) {
  std::string name = area.metaObject()->className();
  for (const QWidget* up = area.parentWidget(); up != nullptr; up = up->parentWidget()) {
    const std::string kind = up->metaObject()->className();
    if (!kind.starts_with('Q')) return name + " in " + kind;
  }
  return name;
}

// The scroll bars in `room` (the area a page is shown in, itself included) that break the rule of one
// bar per direction: a bar shown by an area inside another area showing a bar of the same direction;
// where `still`, any bar of the room itself. Each finding names the areas.
inline std::vector<std::string> scrollBarFaults(QAbstractScrollArea& room, bool still) {
  std::vector<std::string> faults;
  const auto shows = [](const QAbstractScrollArea& area, Qt::Orientation direction) {
    const QScrollBar* bar = direction == Qt::Vertical ? area.verticalScrollBar() : area.horizontalScrollBar();
    return bar != nullptr && bar->isVisible() && bar->maximum() > bar->minimum();
  };
  const auto named = [](Qt::Orientation direction) { return direction == Qt::Vertical ? "vertical" : "horizontal"; };
  for (const Qt::Orientation direction : {Qt::Vertical, Qt::Horizontal}) {
    if (still && shows(room, direction)) {
      const QScrollBar* bar = direction == Qt::Vertical ? room.verticalScrollBar() : room.horizontalScrollBar();
      faults.push_back(std::string("the page's room shows a ") + named(direction) + " bar scrolling by " +
                       std::to_string(bar->maximum()) + " px");
    }
    for (QAbstractScrollArea* inner : room.findChildren<QAbstractScrollArea*>()) {
      if (inner->window() != room.window() || !shows(*inner, direction)) continue;
      for (QWidget* up = inner->parentWidget(); up != nullptr && up != room.parentWidget(); up = up->parentWidget()) {
        auto* outer = qobject_cast<QAbstractScrollArea*>(up);
        if (outer == nullptr || !shows(*outer, direction)) continue;
        faults.push_back(std::string("a ") + named(direction) + " bar of " + areaName(*inner) + " inside the one of " +
                         areaName(*outer));
        break;
      }
    }
  }
  return faults;
}

// Each part of `page` that shows, with its size and its place on the page, in the order of the widget
// tree: two pages laid out alike give the same lines.
inline std::vector<std::string> layoutOf(QWidget& page) {
  std::vector<std::string> lines;
  for (QWidget* part : page.findChildren<QWidget*>()) {
    if (part->window() != page.window() || !part->isVisible()) continue;
    const QPoint at = part->mapTo(&page, QPoint(0, 0));
    lines.push_back(std::string(part->metaObject()->className()) + " " + std::to_string(part->width()) + "×" +
                    std::to_string(part->height()) + "+" + std::to_string(at.x()) + "+" + std::to_string(at.y()));
  }
  return lines;
}

// Where `layout` first differs from `expected` (both from `layoutOf`); none where they are alike.
inline std::optional<std::string> firstDifference(const std::vector<std::string>& layout,
                                                  const std::vector<std::string>& expected) {
  const auto [here, there] = std::ranges::mismatch(layout, expected);
  if (here == layout.end() && there == expected.end()) return std::nullopt;
  const std::string part = std::to_string(here - layout.begin());
  return "part " + part + " is " + (here != layout.end() ? *here : "missing") + ", not " +
         (there != expected.end() ? *there : "there") + " (" + std::to_string(layout.size()) + " parts, " +
         std::to_string(expected.size()) + ")";
}

}  // namespace qv::testing
