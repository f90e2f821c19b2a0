#include "text/text_diff.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>

#include "text/unicode_text.hpp"
#include "text/utf8.hpp"

namespace qv {

namespace {

// Lines as numbers: equal numbers for canonically equivalent lines. An open-addressing table
// of small slots, sized once, keeps the many lines of a large file off the allocator.
class LineNumbers {
 public:
  explicit LineNumbers(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.resize(capacity);
    keys_.reserve(expected);
  }

  int number(std::string_view line) {
    std::string_view key = line;
    if (!text::isAscii(line)) {
      std::string canonical = text::canonicalKey(line);
      if (canonical != line) key = owned_.emplace_back(std::move(canonical));
    }
    const std::size_t hash = std::hash<std::string_view>{}(key);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.number < 0) {
        slot = {tag, static_cast<int>(keys_.size())};
        keys_.push_back(key);
        return slot.number;
      }
      if (slot.tag == tag && keys_[static_cast<std::size_t>(slot.number)] == key) return slot.number;
    }
  }
  int count() const { return static_cast<int>(keys_.size()); }

 private:
  struct Slot {
    std::uint32_t tag = 0;  // high bits of the hash, to skip most unequal keys
    int number = -1;
  };
  std::vector<Slot> slots_;
  std::vector<std::string_view> keys_;  // by number
  std::deque<std::string> owned_;       // canonical forms that differ from the line's own bytes
};

// A shortest edit script by Myers' linear-space refinement: the middle snake of each part is
// found from both ends, and the parts on either side are solved the same way. Memory stays
// linear in the number of lines, whatever the distance.
class EditScript {
 public:
  EditScript(const std::vector<int>& a, const std::vector<int>& b)
      : a_(a), b_(b), removed_(a.size()), inserted_(b.size()) {
    const std::size_t diagonals = a.size() + b.size() + 3;
    forward_.assign(diagonals, 0);
    backward_.assign(diagonals, 0);
    offset_ = static_cast<long>(b.size()) + 1;
    compare(0, static_cast<long>(a.size()), 0, static_cast<long>(b.size()));
  }

  const std::vector<bool>& removedFlags() const { return removed_; }
  const std::vector<bool>& insertedFlags() const { return inserted_; }

 private:
  long& fd(long k) { return forward_[static_cast<std::size_t>(k + offset_)]; }
  long& bd(long k) { return backward_[static_cast<std::size_t>(k + offset_)]; }
  bool same(long x, long y) const { return a_[static_cast<std::size_t>(x)] == b_[static_cast<std::size_t>(y)]; }

  void compare(long xoff, long xlim, long yoff, long ylim) {
    while (true) {
      while (xoff < xlim && yoff < ylim && same(xoff, yoff)) ++xoff, ++yoff;
      while (xoff < xlim && yoff < ylim && same(xlim - 1, ylim - 1)) --xlim, --ylim;
      if (xoff == xlim) {
        for (long y = yoff; y < ylim; ++y) inserted_[static_cast<std::size_t>(y)] = true;
        return;
      }
      if (yoff == ylim) {
        for (long x = xoff; x < xlim; ++x) removed_[static_cast<std::size_t>(x)] = true;
        return;
      }
      const auto [xmid, ymid] = middleSnake(xoff, xlim, yoff, ylim);
      // The smaller half recurses; the larger one continues here, keeping the stack shallow.
      if ((xmid - xoff) + (ymid - yoff) < (xlim - xmid) + (ylim - ymid)) {
        compare(xoff, xmid, yoff, ymid);
        xoff = xmid;
        yoff = ymid;
      } else {
        compare(xmid, xlim, ymid, ylim);
        xlim = xmid;
        ylim = ymid;
      }
    }
  }

  // A point on a shortest path through the part, strictly between its corners.
  std::pair<long, long> middleSnake(long xoff, long xlim, long yoff, long ylim) {
    const long dmin = xoff - ylim, dmax = xlim - yoff;
    const long fmid = xoff - yoff, bmid = xlim - ylim;
    long fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    const bool odd = ((fmid - bmid) & 1) != 0;
    fd(fmid) = xoff;
    bd(bmid) = xlim;
    constexpr long kLow = -1;
    const long kHigh = xlim + 1;
    while (true) {
      // One more step of the forward search.
      if (fmin > dmin) fd(--fmin - 1) = kLow; else ++fmin;
      if (fmax < dmax) fd(++fmax + 1) = kLow; else --fmax;
      for (long d = fmax; d >= fmin; d -= 2) {
        const long tlo = fd(d - 1), thi = fd(d + 1);
        long x = tlo >= thi ? tlo + 1 : thi;
        long y = x - d;
        while (x < xlim && y < ylim && same(x, y)) ++x, ++y;
        fd(d) = x;
        if (odd && bmin <= d && d <= bmax && bd(d) <= x) return {x, y};
      }
      // One more step of the backward search.
      if (bmin > dmin) bd(--bmin - 1) = kHigh; else ++bmin;
      if (bmax < dmax) bd(++bmax + 1) = kHigh; else --bmax;
      for (long d = bmax; d >= bmin; d -= 2) {
        const long tlo = bd(d - 1), thi = bd(d + 1);
        long x = tlo < thi ? tlo : thi - 1;
        long y = x - d;
        while (xoff < x && yoff < y && same(x - 1, y - 1)) --x, --y;
        bd(d) = x;
        if (!odd && fmin <= d && d <= fmax && x <= fd(d)) return {x, y};
      }
    }
  }

  const std::vector<int>& a_;
  const std::vector<int>& b_;
  std::vector<bool> removed_, inserted_;
  std::vector<long> forward_, backward_;
  long offset_ = 0;
};

// Cuts a text into lines one at a time, as `TextDiff::splitLines` does.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}

  bool done() const { return start_ >= text_.size(); }

  std::string_view next() {
    const std::size_t end = text_.find('\n', start_);
    if (end == std::string_view::npos) {
      const std::string_view line = text_.substr(start_);
      start_ = text_.size();
      return line;
    }
    // "\r\n" ends a line like "\n"; a lone "\r" stays inside its line.
    const std::size_t lineEnd = end > start_ && text_[end - 1] == '\r' ? end - 1 : end;
    const std::string_view line = text_.substr(start_, lineEnd - start_);
    start_ = end + 1;
    return line;
  }

 private:
  std::string_view text_;
  std::size_t start_ = 0;
};

// The lines of both texts as numbers, equal for canonically equivalent lines; the table that
// gives them is gone once they are known.
int numberLines(std::string_view earlier, std::string_view later, std::vector<int>& a, std::vector<int>& b) {
  const auto lineCount = [](std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1; };
  LineNumbers numbers(lineCount(earlier) + lineCount(later));
  for (LineCursor cursor(earlier); !cursor.done();) a.push_back(numbers.number(cursor.next()));
  for (LineCursor cursor(later); !cursor.done();) b.push_back(numbers.number(cursor.next()));
  return numbers.count();
}

// Marks the removed lines of the earlier text and the inserted lines of the later one of a
// shortest edit script. A line that the other text lacks altogether is changed in every
// script, so it is marked at once and the search runs only over the lines both texts hold.
void findEdits(std::string_view earlier, std::string_view later, std::vector<bool>& removed, std::vector<bool>& inserted) {
  std::vector<int> a, b;
  const int distinct = numberLines(earlier, later, a, b);
  removed.assign(a.size(), false);
  inserted.assign(b.size(), false);
  std::vector<unsigned char> inA(static_cast<std::size_t>(distinct)), inB(static_cast<std::size_t>(distinct));
  for (int line : a) inA[static_cast<std::size_t>(line)] = 1;
  for (int line : b) inB[static_cast<std::size_t>(line)] = 1;
  std::vector<int> keptA, keptB;
  std::vector<std::size_t> positionA, positionB;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (inB[static_cast<std::size_t>(a[i])]) {
      keptA.push_back(a[i]);
      positionA.push_back(i);
    } else {
      removed[i] = true;
    }
  }
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (inA[static_cast<std::size_t>(b[i])]) {
      keptB.push_back(b[i]);
      positionB.push_back(i);
    } else {
      inserted[i] = true;
    }
  }
  const EditScript script(keptA, keptB);
  for (std::size_t i = 0; i < keptA.size(); ++i) {
    if (script.removedFlags()[i]) removed[positionA[i]] = true;
  }
  for (std::size_t i = 0; i < keptB.size(); ++i) {
    if (script.insertedFlags()[i]) inserted[positionB[i]] = true;
  }
}

int countOf(const TextDiff::Lines& lines, TextDiff::Line::Kind kind) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.kind == kind; }));
}

}  // namespace

std::string TextDiff::Line::id() const {
  static constexpr std::string_view kNames[] = {"same", "added", "removed"};
  return std::to_string(before.value_or(0)) + "-" + std::to_string(after.value_or(0)) + "-" +
         std::string(kNames[static_cast<int>(kind)]);
}

bool operator==(const TextDiff::Line& a, const TextDiff::Line& b) {
  return a.kind == b.kind && a.before == b.before && a.after == b.after && text::canonicallyEqual(a.text, b.text);
}

std::vector<std::string_view> TextDiff::splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (LineCursor cursor(text); !cursor.done();) lines.push_back(cursor.next());
  return lines;
}

TextDiff::TextDiff(std::optional<std::string_view> before, std::string_view after) {
  const std::string_view earlier = before.value_or(std::string_view());
  std::vector<bool> removed, inserted;
  findEdits(earlier, after, removed, inserted);

  // The diff keeps the later text and the removed lines of the earlier one, in one string
  // reserved to their size so that the views into it never move.
  std::size_t removedBytes = 0, removedCount = 0;
  LineCursor old(earlier);
  for (std::size_t i = 0; i < removed.size(); ++i) {
    const std::string_view line = old.next();
    if (removed[i]) {
      removedBytes += line.size();
      ++removedCount;
    }
  }
  auto storage = std::make_shared<Storage>();
  std::string& texts = storage->texts;
  texts.reserve(after.size() + removedBytes);
  texts.append(after);
  auto keep = [&](std::string_view line) {
    const std::size_t at = texts.size();
    texts.append(line);
    return std::string_view(texts).substr(at, line.size());
  };

  std::vector<Line>& out = storage->lines;
  out.reserve(inserted.size() + removedCount);
  old = LineCursor(earlier);
  LineCursor later{std::string_view(texts).substr(0, after.size())};
  std::size_t i = 0, j = 0;
  while (i < removed.size() || j < inserted.size()) {
    while (i < removed.size() && removed[i]) {
      out.push_back({Line::Kind::removed, keep(old.next()), static_cast<int>(i + 1), std::nullopt});
      ++i;
    }
    if (j < inserted.size() && inserted[j]) {
      out.push_back({Line::Kind::added, later.next(), std::nullopt, static_cast<int>(j + 1)});
      ++j;
    } else if (i < removed.size() && j < inserted.size()) {
      old.next();
      out.push_back({Line::Kind::same, later.next(), static_cast<int>(i + 1), static_cast<int>(j + 1)});
      ++i;
      ++j;
    }
  }
  lines.data_ = out.data();
  lines.size_ = out.size();
  lines.storage_ = std::move(storage);
}

int TextDiff::addedCount() const { return countOf(lines, Line::Kind::added); }

int TextDiff::removedCount() const { return countOf(lines, Line::Kind::removed); }

std::vector<TextDiff::Hunk> TextDiff::hunks(int context) const {
  std::vector<Hunk> out;
  context = std::max(context, 0);
  const long last = static_cast<long>(lines.size()) - 1;
  long start = -1, end = -1;
  auto close = [&] {
    Hunk hunk;
    hunk.lines = lines;
    hunk.lines.data_ = lines.data_ + start;
    hunk.lines.size_ = static_cast<std::size_t>(end + 1 - start);
    out.push_back(std::move(hunk));
  };
  for (long p = 0; p <= last; ++p) {
    if (lines[static_cast<std::size_t>(p)].kind == Line::Kind::same) continue;
    if (start < 0) {
      start = std::max(p - context, 0L);
    } else if (p - context > end + 1) {
      close();
      start = std::max(p - context, 0L);
    }
    end = std::min(p + context, last);
  }
  if (start >= 0) close();
  return out;
}

}  // namespace qv
