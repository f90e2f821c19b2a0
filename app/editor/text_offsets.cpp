#include "editor/text_offsets.hpp"

#include <algorithm>
#include <numeric>

namespace qv {

namespace {

bool isPair(const QString& text, qsizetype i) {
  return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
}

// The UTF-8 bytes of the character at `i` and the UTF-16 units it takes.
std::pair<std::size_t, qsizetype> widthAt(const QString& text, qsizetype i) {
  if (isPair(text, i)) return {4, 2};
  const char16_t unit = text[i].unicode();
  if (unit < 0x80) return {1, 1};
  if (unit < 0x800) return {2, 1};
  return {3, 1};  // a lone surrogate is written as U+FFFD, three bytes
}

}  // namespace

TextOffsets::TextOffsets(const QString& text) : text_(text) {}

std::size_t TextOffsets::utf8Length() const {
  std::size_t length = 0;
  for (qsizetype i = 0; i < text_.size();) {
    const auto [bytes, units] = widthAt(text_, i);
    length += bytes;
    i += units;
  }
  return length;
}

std::optional<int> TextOffsets::utf16At(std::size_t byte) const { return utf16At(std::vector<std::size_t>{byte}).front(); }

std::vector<std::optional<int>> TextOffsets::utf16At(const std::vector<std::size_t>& bytes) const {
  std::vector<std::optional<int>> positions(bytes.size());
  std::vector<std::size_t> order(bytes.size());
  std::iota(order.begin(), order.end(), 0);
  if (!std::ranges::is_sorted(bytes)) std::ranges::stable_sort(order, {}, [&](std::size_t n) { return bytes[n]; });
  qsizetype i = 0;
  std::size_t at = 0;
  for (const std::size_t n : order) {
    const std::size_t wanted = bytes[n];
    while (at < wanted && i < text_.size()) {
      const auto [width, units] = widthAt(text_, i);
      at += width;
      i += units;
    }
    if (at == wanted) positions[n] = static_cast<int>(i);
  }
  return positions;
}

std::optional<std::size_t> TextOffsets::utf8At(int position) const {
  if (position < 0 || position > text_.size()) return std::nullopt;
  std::size_t at = 0;
  qsizetype i = 0;
  while (i < position) {
    const auto [width, units] = widthAt(text_, i);
    if (i + units > position) return std::nullopt;  // between the halves of a pair
    at += width;
    i += units;
  }
  return at;
}

}  // namespace qv
