#pragma once
// The rules every form and service applies to names (usernames, short names of organizations
// and projects) and to passwords. Characters are counted as a person sees them (extended
// grapheme clusters).

#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct NameRule {
  // A name has 3 to 30 characters, both included.
  static constexpr int minimumLength = 3;
  static constexpr int maximumLength = 30;

  // In the order they are tested: a text is reported with its first problem only.
  enum class Problem { tooShort, tooLong, characters, edges, doubleHyphen };

  // "too-short", "too-long", "characters", "edges", "double-hyphen".
  static std::string_view rawValue(Problem problem);
  // None for any other text.
  static std::optional<Problem> fromRaw(std::string_view text);

  // The first problem of the text as it stands (nothing is trimmed or lower-cased), or none
  // when it is a valid name: a to z, 0 to 9 and "-", not at either end and never doubled.
  static std::optional<Problem> problem(std::string_view text);
  static bool isValid(std::string_view text) { return !problem(text).has_value(); }

  // A valid name made from any text (folded to plain lower-case letters, every run of other
  // characters one "-"), or none when too little of it is left.
  static std::optional<std::string> makeSlug(std::string_view text);
};

struct PasswordRule {
  static constexpr int minimumLength = 10;  // characters
  static constexpr int maximumBytes = 72;   // bytes of the UTF-8 form

  // "At least 10 characters.", for the password field.
  static const std::string& hint();

  // The message to show for the text as it stands (spaces count), or none when it can be a
  // password.
  static std::optional<std::string> problem(std::string_view text);
};

}  // namespace qv
