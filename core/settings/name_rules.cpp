/*
 * Checks names and passwords against fixed limits and makes a valid name from free text.
 * `makeSlug` folds the text with ICU (decomposition, mark removal, case folding) and keeps ASCII
 * letters and digits. It then runs the result through `problem`, so every slug it returns passes
 * the same test as a typed name.
 */
#include "settings/name_rules.hpp"

#include <array>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "text/unicode_text.hpp"

namespace qv {

namespace {

// Indexed by the enum's numeric value, so these texts must stay in the order of the cases of
// `Problem`.
constexpr std::array<std::string_view, 5> kProblemTexts = {"too-short", "too-long", "characters", "edges",
                                                           "double-hyphen"};

bool isNameCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }
bool isLetterOrDigit(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Case and diacritic folding independent of any locale, then lower-casing: "Crème" becomes
// "creme". Diacritics are the non-spacing marks of the canonical decomposition.
icu::UnicodeString folded(std::string_view text) {
  const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
  // If the NFD instance or the normalizing fails, the text is used undecomposed. A precomposed
  // letter such as "è" then stays non-ASCII and later becomes a separator.
  if (U_FAILURE(status)) decomposed = source;
  icu::UnicodeString bare;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
    i += U16_LENGTH(c);
  }
  bare.foldCase(U_FOLD_CASE_DEFAULT);
  bare.toLower(icu::Locale::getRoot());
  return bare;
}

}  // namespace

std::string_view NameRule::rawValue(Problem problem) { return kProblemTexts[static_cast<std::size_t>(problem)]; }

std::optional<NameRule::Problem> NameRule::fromRaw(std::string_view text) {
  for (std::size_t i = 0; i < kProblemTexts.size(); ++i) {
    if (kProblemTexts[i] == text) return static_cast<Problem>(i);
  }
  return std::nullopt;
}

std::optional<NameRule::Problem> NameRule::problem(std::string_view text) {
  const std::size_t length = text::graphemeCount(text);
  // An empty text stops here as too short, so the `front` and `back` calls below always see at
  // least one byte.
  if (length < minimumLength) return Problem::tooShort;
  if (length > maximumLength) return Problem::tooLong;
  // Every byte of a non-ASCII scalar is outside the allowed set, so a byte test suffices.
  for (const char c : text) {
    if (!isNameCharacter(c)) return Problem::characters;
  }
  if (text.front() == '-' || text.back() == '-') return Problem::edges;
  if (text.find("--") != std::string_view::npos) return Problem::doubleHyphen;
  return std::nullopt;
}

std::optional<std::string> NameRule::makeSlug(std::string_view text) {
  const icu::UnicodeString source = folded(text);
  std::string name;
  for (int32_t i = 0; i < source.length();) {
    const UChar32 c = source.char32At(i);
    i += U16_LENGTH(c);
    if (isLetterOrDigit(static_cast<char32_t>(c))) {
      name.push_back(static_cast<char>(c));
    } else if (!name.empty() && name.back() != '-') {
      name.push_back('-');
    }
  }
  // Only ASCII is left, so characters are bytes.
  if (name.size() > static_cast<std::size_t>(maximumLength)) name.resize(maximumLength);
  while (!name.empty() && name.back() == '-') name.pop_back();
  // Cutting to 30 bytes can leave a trailing hyphen, which is stripped above. A text with fewer
  // than three letters or digits still fails here and gives none: "é!" folds to "e", which is too
  // short.
  if (problem(name)) return std::nullopt;
  return name;
}

const std::string& PasswordRule::hint() {
  static const std::string text = "At least " + std::to_string(minimumLength) + " characters.";
  return text;
}

std::optional<std::string> PasswordRule::problem(std::string_view text) {
  if (text.empty()) return "Fill in this field.";
  // Length is counted in characters, but the upper limit is in UTF-8 bytes. Ten four-byte
  // characters (40 bytes) pass, while nineteen of them (76 bytes) exceed the 72-byte limit.
  if (text::graphemeCount(text) < static_cast<std::size_t>(minimumLength)) {
    return "Use at least " + std::to_string(minimumLength) + " characters.";
  }
  if (text.size() > static_cast<std::size_t>(maximumBytes)) {
    return "Use a shorter password: at most " + std::to_string(maximumBytes) + " bytes.";
  }
  return std::nullopt;
}

}  // namespace qv
