#include "editor/text_offsets.hpp"

#include <algorithm>

namespace qv {

TextOffsets::TextOffsets(const QString& text) : text_(text) {
  bytes_.reserve(static_cast<std::size_t>(text.size()) + 1);
  std::size_t byte = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    bytes_.push_back(byte);
    const QChar unit = text[i];
    if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      // The low half's position lies inside the four bytes of the pair's character.
      bytes_.push_back(byte + 2);
      byte += 4;
      ++i;
    } else if (unit.unicode() < 0x80) {
      byte += 1;
    } else if (unit.unicode() < 0x800) {
      byte += 2;
    } else {
      byte += 3;  // a lone surrogate is written as U+FFFD, three bytes
    }
  }
  bytes_.push_back(byte);
}

std::optional<int> TextOffsets::utf16At(std::size_t byte) const {
  const auto found = std::lower_bound(bytes_.begin(), bytes_.end(), byte);
  if (found == bytes_.end() || *found != byte) return std::nullopt;
  const int position = static_cast<int>(found - bytes_.begin());
  if (position < text_.size() && text_[position].isLowSurrogate() && position > 0 &&
      text_[position - 1].isHighSurrogate()) {
    return std::nullopt;
  }
  return position;
}

std::optional<std::size_t> TextOffsets::utf8At(int position) const {
  if (position < 0 || position > text_.size()) return std::nullopt;
  if (position < text_.size() && position > 0 && text_[position].isLowSurrogate() &&
      text_[position - 1].isHighSurrogate()) {
    return std::nullopt;
  }
  return bytes_[static_cast<std::size_t>(position)];
}

}  // namespace qv
