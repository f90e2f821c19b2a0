/*
 * Helpers that the session count and the front matter reader share for reading text and folder
 * paths. UTF-8 code points are decoded forwards and backwards through ICU, over windows of at most
 * four bytes. They are classified as blanks, white space or line breaks, and trimmed from both
 * ends of a text. Other helpers split text at line feeds, cut paths at slashes, join folder names
 * and test whether one folder lies strictly inside another.
 */
#include "context/text_lines.hpp"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qv::context {

// Needs `offset` inside the text. U8_NEXT always moves `i` past at least one byte, so callers that
// loop on the offset keep moving even over malformed bytes.
char32_t decodeMultiByte(std::string_view text, std::size_t& offset) {
  // ICU's macros take 32-bit offsets; decode from a window so that huge texts stay safe.
  const std::size_t window = std::min<std::size_t>(4, text.size() - offset);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + offset);
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(bytes, i, static_cast<int32_t>(window), c);
  offset += static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

namespace {

// The code point that ends at `end`, and where it starts.
char32_t previousCodePoint(std::string_view text, std::size_t end, std::size_t& start) {
  // Needs `end` above zero. A byte below 0x80 is a whole code point, so it needs no ICU call.
  const auto byte = static_cast<unsigned char>(text[end - 1]);
  if (byte < 0x80) {
    start = end - 1;
    return byte;
  }
  // Example: a three-byte character at offsets 7 to 9 and `end` 10 give a window from 6 with `i`
  // 4. U8_PREV backs `i` to 1, so `start` is 7.
  const std::size_t windowStart = end >= 4 ? end - 4 : 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + windowStart);
  int32_t i = static_cast<int32_t>(end - windowStart);
  UChar32 c = 0;
  U8_PREV(bytes, 0, i, c);
  start = windowStart + static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool isLineBreak(char32_t c) { return c == U'\n' || c == U'\r'; }

template <typename Predicate>
std::string_view trimWhere(std::string_view text, Predicate strip) {
  // The front loop moves by whole code points while `strip` holds. The back loop stops at `begin`,
  // so text that is all stripped gives an empty view.
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!strip(nextCodePoint(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end;
    if (!strip(previousCodePoint(text, end, start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

bool isBlank(char32_t c) {
  if (c == U'\t' || c == U' ') return true;
  // No other ASCII character is a blank. Past ASCII, only category Zs counts, so the no-break
  // space does and line or paragraph separators do not.
  if (c < 0x80) return false;
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isWhiteSpace(char32_t c) {
  // In ASCII this is the space and tab through CR: tab, LF, VT, FF and CR.
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trimBlanks(std::string_view text) { return trimWhere(text, isBlank); }

std::string_view trimBlanksAndLineBreaks(std::string_view text) {
  return trimWhere(text, [](char32_t c) { return isBlank(c) || isLineBreak(c); });
}

bool isBlankText(std::string_view text) { return trimBlanks(text).empty(); }

// Empty text gives one empty line, and "a\n" gives "a" and "". A CR stays at the end of its line
// until withoutTrailingCR removes it.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
}

std::string_view withoutTrailingCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::vector<std::string_view> pathPieces(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // The `<=` lets the last piece be taken. Example: "/a//b/" gives "a" and "b".
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) pieces.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return pieces;
}

std::string joinFolder(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined.append(folder).append("/").append(name);
  return joined;
}

bool isInsideFolder(std::string_view folder, std::string_view start) {
  // Example: "ab/c" is inside "ab", but "abc" is not, since the byte after the prefix must be "/".
  if (start.empty()) return !folder.empty();
  return folder.size() > start.size() && folder.starts_with(start) && folder[start.size()] == '/';
}

}  // namespace qv::context
