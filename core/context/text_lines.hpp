#pragma once
// Small text helpers shared by the front matter reader, the loaded-text rules and the count.
// "Blanks" are the tab and the Unicode space separators (general category Zs); line breaks
// are not blanks. Malformed UTF-8 reads as U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::context {

char32_t decodeMultiByte(std::string_view text, std::size_t& offset);

// Decodes the code point at `offset` and moves `offset` past it.
inline char32_t nextCodePoint(std::string_view text, std::size_t& offset) {
  const auto byte = static_cast<unsigned char>(text[offset]);
  if (byte < 0x80) {
    ++offset;
    return byte;
  }
  return decodeMultiByte(text, offset);
}

bool isBlank(char32_t c);
// Unicode white space (the White_Space property), line breaks included.
bool isWhiteSpace(char32_t c);

std::string_view trimBlanks(std::string_view text);
// Trims blanks and the line breaks CR and LF at both ends.
std::string_view trimBlanksAndLineBreaks(std::string_view text);
bool isBlankText(std::string_view text);

// Splits at every LF; n line feeds give n + 1 lines.
std::vector<std::string_view> splitLines(std::string_view text);
std::string_view withoutTrailingCR(std::string_view line);

// Splits at "/" and drops empty pieces.
std::vector<std::string_view> pathPieces(std::string_view path);

// Joins a folder and a name with "/"; the name alone when the folder is the root.
std::string joinFolder(std::string_view folder, std::string_view name);

// True when `folder` lies strictly inside `start`; with the root as start, every folder but
// the root does.
bool isInsideFolder(std::string_view folder, std::string_view start);

}  // namespace qv::context
