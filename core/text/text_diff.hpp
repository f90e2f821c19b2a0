#pragma once
// A line diff of two texts: every line unchanged, added or removed, with its numbers on both
// sides, from a shortest edit script. Lines compare as Unicode text; "\r\n" and "\n" end a
// line alike, and a final line ending makes no line of its own. A diff holds its lines once,
// with the later text and the removed lines of the earlier one; its lines' texts are views into
// that, and its copies and hunks share it.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct TextDiff {
  // A line's text: a view into the texts the diff holds, read as a string wherever one is
  // wanted. It stays valid while the diff or one of its hunks does.
  class LineText {
   public:
    LineText() = default;
    LineText(std::string_view text) : text_(text) {}
    LineText(const char* text) : text_(text) {}

    operator std::string_view() const { return text_; }
    operator std::string() const { return std::string(text_); }
    std::string_view view() const { return text_; }
    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }

    friend bool operator==(LineText a, LineText b) { return a.text_ == b.text_; }

   private:
    std::string_view text_;
  };

  struct Line {
    enum class Kind { same, added, removed };

    Kind kind = Kind::same;
    LineText text;              // without its line ending
    std::optional<int> before;  // number from 1 in the earlier text; none for added lines
    std::optional<int> after;   // number from 1 in the later text; none for removed lines

    // Unique within one diff: "7-0-removed", "3-3-same", "0-4-added".
    std::string id() const;
    friend bool operator==(const Line& a, const Line& b);
  };

 private:
  struct Storage {
    std::string texts;
    std::vector<Line> lines;
  };

 public:
  // A run of consecutive lines of one diff, read like a list. It shares the diff's storage, so
  // it stays valid whatever becomes of the diff it came from.
  class Lines {
   public:
    using value_type = Line;
    using const_iterator = const Line*;
    using iterator = const Line*;

    Lines() = default;
    const Line* begin() const { return data_; }
    const Line* end() const { return data_ + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Line& operator[](std::size_t i) const { return data_[i]; }
    const Line& front() const { return data_[0]; }
    const Line& back() const { return data_[size_ - 1]; }

    friend bool operator==(const Lines& a, const Lines& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }
    friend bool operator==(const Lines& a, const std::vector<Line>& b) {
      return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

   private:
    friend struct TextDiff;
    std::shared_ptr<const Storage> storage_;
    const Line* data_ = nullptr;
    std::size_t size_ = 0;
  };

  // A run of consecutive lines of a diff.
  struct Hunk {
    Lines lines;

    // The id of its first line; empty for a hunk without lines.
    std::string id() const { return lines.empty() ? std::string() : lines.front().id(); }
    friend bool operator==(const Hunk&, const Hunk&) = default;
  };

  Lines lines;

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
