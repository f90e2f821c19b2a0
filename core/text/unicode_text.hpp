#pragma once
// The one home of Unicode text comparison and segmentation. Texts compare as Unicode text:
// two texts are equal when their canonical decompositions (NFD) are equal.

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::text {

// Canonical equivalence. Byte-equal texts are equal without further work, and two ASCII
// texts are equal only when byte-equal.
bool canonicallyEqual(std::string_view a, std::string_view b);

// The NFD form of a text, for hashing and set membership: two texts are canonically
// equivalent exactly when their keys are byte-equal. ASCII texts are their own key.
std::string canonicalKey(std::string_view text);

// Orders texts as Unicode text: by the code points of their composed (NFC) forms, case-sensitive
// and independent of any locale, so "B" comes before "a". Canonically equivalent texts are
// equivalent here too.
std::strong_ordering canonicalOrder(std::string_view a, std::string_view b);

// Hash and equality over canonical keys, for unordered containers keyed by text.
struct CanonicalHash {
  std::size_t operator()(std::string_view text) const;
};
struct CanonicalEqual {
  bool operator()(std::string_view a, std::string_view b) const { return canonicallyEqual(a, b); }
};

// Byte offsets where each extended grapheme cluster begins, in order (empty for an empty text).
std::vector<std::size_t> graphemeStarts(std::string_view text);

// The number of extended grapheme clusters (user-perceived characters).
std::size_t graphemeCount(std::string_view text);

// The text in lower case by Unicode's full case mapping, independent of any locale.
std::string lowercased(std::string_view text);

// The text in upper case by Unicode's full case mapping, independent of any locale; a
// character may become several ("ß" becomes "SS").
std::string uppercased(std::string_view text);

// The text without tabs and Unicode space separators (general category Zs) at either end;
// line breaks stay.
std::string_view trimSpacesAndTabs(std::string_view text);

// The text without Unicode white space (the White_Space property: spaces, tabs and every line
// break) at either end.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// The text cut at Unicode white space (the White_Space property), empty pieces dropped.
std::vector<std::string_view> whitespaceSeparatedWords(std::string_view text);

// The text cut at every line break (LF, CR, CR LF, VT, FF, NEL, LS, PS), empty pieces dropped.
std::vector<std::string_view> nonEmptyLines(std::string_view text);

}  // namespace qv::text
