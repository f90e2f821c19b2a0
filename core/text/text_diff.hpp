#pragma once
// A line diff of two texts: every line unchanged, added or removed, with its numbers on both
// sides, from a shortest edit script. Lines compare as Unicode text; "\r\n" and "\n" end a
// line alike, and a final line ending makes no line of its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct TextDiff {
  struct Line {
    enum class Kind { same, added, removed };

    Kind kind = Kind::same;
    std::string text;           // without its line ending
    std::optional<int> before;  // number from 1 in the earlier text; none for added lines
    std::optional<int> after;   // number from 1 in the later text; none for removed lines

    // Unique within one diff: "7-0-removed", "3-3-same", "0-4-added".
    std::string id() const;
    friend bool operator==(const Line& a, const Line& b);
  };

  // A run of consecutive lines of a diff.
  struct Hunk {
    std::vector<Line> lines;

    // The id of its first line; empty for a hunk without lines.
    std::string id() const { return lines.empty() ? std::string() : lines.front().id(); }
    friend bool operator==(const Hunk&, const Hunk&) = default;
  };

  std::vector<Line> lines;

  TextDiff() = default;
  // An absent earlier text (a file that does not exist yet) counts as empty. In each changed
  // run the removed lines come before the added lines that replace them.
  TextDiff(std::optional<std::string_view> before, std::string_view after);

  int addedCount() const;
  int removedCount() const;
  bool isUnchanged() const { return addedCount() == 0 && removedCount() == 0; }

  // Each change with `context` unchanged lines around it; changes whose context windows
  // overlap or touch share a hunk. None when nothing changed.
  std::vector<Hunk> hunks(int context) const;

  // The lines of a text, without their endings.
  static std::vector<std::string_view> splitLines(std::string_view text);

  friend bool operator==(const TextDiff&, const TextDiff&) = default;
};

}  // namespace qv
