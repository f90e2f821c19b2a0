#include "text/unicode_text.hpp"

#include <functional>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "text/utf8.hpp"

namespace qv::text {

namespace {

const icu::Normalizer2& nfd() {
  UErrorCode status = U_ZERO_ERROR;
  static const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
  return *instance;
}

const icu::Normalizer2& nfc() {
  UErrorCode status = U_ZERO_ERROR;
  static const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
  return *instance;
}

// The text in `form`; a text already in it (every ASCII text) is its own result.
std::string normalized(std::string_view text, const icu::Normalizer2& form) {
  if (isAscii(text)) return std::string(text);
  const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  if (form.isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
  status = U_ZERO_ERROR;
  const icu::UnicodeString result = form.normalize(source, status);
  std::string out;
  if (U_FAILURE(status)) return std::string(text);
  result.toUTF8String(out);
  return out;
}

}  // namespace

std::string canonicalKey(std::string_view text) { return normalized(text, nfd()); }

std::strong_ordering canonicalOrder(std::string_view a, std::string_view b) {
  // UTF-8 bytes order as their code points do.
  if (isAscii(a) && isAscii(b)) return a <=> b;
  return normalized(a, nfc()) <=> normalized(b, nfc());
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isAscii(a) && isAscii(b)) return false;
  return canonicalKey(a) == canonicalKey(b);
}

std::size_t CanonicalHash::operator()(std::string_view text) const {
  if (isAscii(text)) return std::hash<std::string_view>{}(text);
  return std::hash<std::string>{}(canonicalKey(text));
}

namespace {

// Calls `visit` with the byte offset at which each user-perceived character starts, in order.
template <typename Visit>
void visitGraphemeStarts(std::string_view text, Visit visit) {
  if (text.empty()) return;
  if (isAscii(text)) {
    // Every ASCII character is its own cluster except CR LF, which is one.
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i > 0 && text[i] == '\n' && text[i - 1] == '\r') continue;
      visit(i);
    }
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    utext_close(ut);
    for (std::size_t i = 0; i < text.size(); ++i) visit(i);
    return;
  }
  it->setText(ut, status);
  // With UTF-8 UText, break positions are native (byte) offsets.
  for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) {
    if (static_cast<std::size_t>(p) < text.size()) visit(static_cast<std::size_t>(p));
  }
  it.reset();
  utext_close(ut);
}

}  // namespace

std::vector<std::size_t> graphemeStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  visitGraphemeStarts(text, [&](std::size_t start) { starts.push_back(start); });
  return starts;
}

// Counted without keeping the starts: a long value would otherwise take eight bytes a byte.
std::size_t graphemeCount(std::string_view text) {
  std::size_t count = 0;
  visitGraphemeStarts(text, [&](std::size_t) { ++count; });
  return count;
}

namespace {

// Unicode's full case mapping without a locale; ASCII texts map byte by byte.
std::string caseMapped(std::string_view text, bool upper) {
  if (isAscii(text)) {
    std::string out(text);
    const char from = upper ? 'a' : 'A';
    for (char& c : out) {
      if (c >= from && c <= from + 25) c = static_cast<char>(c - from + (upper ? 'A' : 'a'));
    }
    return out;
  }
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (upper) {
    unicode.toUpper(icu::Locale::getRoot());
  } else {
    unicode.toLower(icu::Locale::getRoot());
  }
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

std::string lowercased(std::string_view text) { return caseMapped(text, false); }

std::string uppercased(std::string_view text) { return caseMapped(text, true); }

namespace {

// The text without the characters `isTrimmed` accepts at either end; an ill-formed byte is
// never trimmed.
template <typename Predicate>
std::string_view trimmed(std::string_view text, Predicate isTrimmed) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t start = 0;
  int32_t end = static_cast<int32_t>(text.size());
  while (start < end) {
    int32_t next = start;
    UChar32 c = 0;
    U8_NEXT(bytes, next, end, c);
    if (c < 0 || !isTrimmed(c)) break;
    start = next;
  }
  while (end > start) {
    int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !isTrimmed(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

std::string_view trimSpacesAndTabs(std::string_view text) {
  return trimmed(text, [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; });
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  return trimmed(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

namespace {

// The length of the line break at `at`, or 0. A CR LF pair leaves an empty piece between its
// two breaks, which is dropped like any other.
std::size_t lineBreakLength(std::string_view text, std::size_t at) {
  switch (text[at]) {
    case '\n': case '\r': case '\v': case '\f':
      return 1;
    default:
      break;
  }
  const std::string_view rest = text.substr(at);
  if (rest.starts_with("\xC2\x85")) return 2;
  if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
  return 0;
}

}  // namespace

std::vector<std::string_view> whitespaceSeparatedWords(std::string_view text) {
  std::vector<std::string_view> words;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto end = static_cast<int32_t>(text.size());
  int32_t start = 0;
  for (int32_t at = 0; at < end;) {
    const int32_t here = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, end, c);
    if (c < 0 || !u_isUWhiteSpace(c)) continue;  // an ill-formed byte belongs to its word
    if (here > start) {
      words.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(here - start)));
    }
    start = at;
  }
  if (start < end) words.push_back(text.substr(static_cast<std::size_t>(start)));
  return words;
}

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t length = lineBreakLength(text, at)) {
      if (at > start) result.push_back(text.substr(start, at - start));
      at += length;
      start = at;
    } else {
      ++at;
    }
  }
  if (start < text.size()) result.push_back(text.substr(start));
  return result;
}

}  // namespace qv::text
