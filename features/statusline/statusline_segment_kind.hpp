#pragma once
// The 22 things a segment of the managed statusline can show, as the statusline script knows
// them by their "show" value, with how the builder's page names, groups and starts them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct StatuslineSegmentKind {
  // The one extra member the page offers for a segment of the kind.
  enum class Option {
    none,
    width,  // "width": the width of the bar
    link,   // "link": whether the pull request is shown as a link
    text,   // "text": the text to show
    run,    // "run": the shell command whose first printed line is shown
  };

  std::string id;  // the segment's "show"
  std::string title;
  std::string about;
  std::string group;                 // the heading the page lists the kind under
  std::optional<std::string> label;  // the "label" a new segment gets, shown before the value
  bool isPercentage = false;         // the page offers the colour thresholds for these
  Option option = Option::none;

  // Every kind in the page's order; built once, on first use.
  static const std::vector<StatuslineSegmentKind>& all();
  // The first kind of exactly that id (case counts); null when there is none.
  static const StatuslineSegmentKind* find(std::string_view id);

  friend bool operator==(const StatuslineSegmentKind&, const StatuslineSegmentKind&) = default;
};

}  // namespace qv
