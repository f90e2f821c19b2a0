// The line diff of any two texts: its removed and unchanged lines are the earlier text's lines
// in order, its added and unchanged lines the later text's, each changed run lists removals
// first, hunks hold every change, and for short texts the script is as short as a longest
// common subsequence allows. The first byte chooses the hunk context (its high bit leaves the
// earlier text absent); the rest is the two texts separated by a 0xFF byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "text/text_diff.hpp"
#include "text/unicode_text.hpp"

namespace {

using Kind = qv::TextDiff::Line::Kind;

// Length of a longest common subsequence of lines compared as Unicode text.
std::size_t commonLines(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  std::vector<std::size_t> row(b.size() + 1), next(b.size() + 1);
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      next[j] = qv::text::canonicallyEqual(a[i], b[j]) ? row[j + 1] + 1 : std::max(row[j], next[j + 1]);
    }
    std::swap(row, next);
  }
  return row[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int context = data[0] & 0x07;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = rest.find('\xff');
  if (cut == std::string_view::npos) return 0;
  const std::optional<std::string_view> before =
      data[0] & 0x80 ? std::nullopt : std::optional<std::string_view>(rest.substr(0, cut));
  const std::string_view after = rest.substr(cut + 1);
  const qv::TextDiff diff(before, after);
  const auto earlier = qv::TextDiff::splitLines(before.value_or(""));
  const auto later = qv::TextDiff::splitLines(after);

  std::size_t b = 0, a = 0;
  bool added = false;
  for (const auto& line : diff.lines) {
    if (line.kind != Kind::added) {
      if (b >= earlier.size() || line.before != static_cast<int>(b + 1) ||
          !qv::text::canonicallyEqual(line.text, earlier[b])) {
        std::abort();
      }
      ++b;
    }
    if (line.kind != Kind::removed) {
      if (a >= later.size() || line.after != static_cast<int>(a + 1) || !qv::text::canonicallyEqual(line.text, later[a])) {
        std::abort();
      }
      ++a;
    }
    if (line.kind == Kind::removed && added) std::abort();  // a removal after an addition of the same run
    added = line.kind == Kind::added || (added && line.kind != Kind::same);
  }
  if (b != earlier.size() || a != later.size()) std::abort();
  if (earlier.size() <= 200 && later.size() <= 200 &&
      static_cast<std::size_t>(diff.addedCount() + diff.removedCount()) !=
          earlier.size() + later.size() - 2 * commonLines(earlier, later)) {
    std::abort();
  }

  std::size_t changes = 0;
  for (const auto& hunk : diff.hunks(context)) {
    if (hunk.lines.empty()) std::abort();
    for (const auto& line : hunk.lines) changes += line.kind != Kind::same;
  }
  if (changes != static_cast<std::size_t>(diff.addedCount() + diff.removedCount())) std::abort();
  return 0;
}
