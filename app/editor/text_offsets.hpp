#pragma once
// The one mapping between the UTF-8 byte offsets the models count in and the UTF-16 positions of
// a Qt text. A byte offset inside a UTF-8 sequence, or a position between the two halves of a
// surrogate pair, names no place in the text and maps to nothing. Nothing is kept per character:
// a few places are found by walking the text, many at once in one walk.

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace qv {

class TextOffsets {
 public:
  explicit TextOffsets(const QString& text);

  // The UTF-16 position of byte offset `byte` (0 up to the UTF-8 length).
  std::optional<int> utf16At(std::size_t byte) const;
  // The UTF-16 positions of the byte offsets `bytes`, in their order.
  std::vector<std::optional<int>> utf16At(const std::vector<std::size_t>& bytes) const;
  // The UTF-8 byte offset of UTF-16 position `position` (0 up to the UTF-16 length).
  std::optional<std::size_t> utf8At(int position) const;
  std::size_t utf8Length() const;

 private:
  const QString text_;  // implicitly shared: no copy of the characters
};

}  // namespace qv
