/*
 * Checks NameRule, which reports the first problem it finds in a name, with length checked before
 * characters, and builds slugs; and PasswordRule, which returns a message for a password. Name
 * length counts user-perceived characters, 3 to 30; a password needs 10 characters but may take at
 * most 72 bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/name_rules.hpp"

using namespace qv;
using Problem = NameRule::Problem;

// "Team" fails on its capital, "a_b" on its underscore, "-team" on its leading hyphen; lowercase
// letters, digits and single inner hyphens pass.
TEST(NameRule, FirstProblemDecides) {
  const struct {
    std::string text;
    std::optional<Problem> expected;
  } cases[] = {
      {"", Problem::tooShort},
      {"ab", Problem::tooShort},
      {"abc", std::nullopt},
      {std::string(30, 'a'), std::nullopt},
      {std::string(31, 'a'), Problem::tooLong},
      // Length comes first: two accented letters are too short, not wrong characters, and a
      // decomposed accent is part of its letter.
      {"\xC3\xA9\xC3\xA9", Problem::tooShort},
      {"ae\xCC\x81", Problem::tooShort},
      {"A" + std::string(30, 'a'), Problem::tooLong},
      {"Team", Problem::characters},
      {"my team", Problem::characters},
      {"caf\xC3\xA9", Problem::characters},
      {"a_b", Problem::characters},
      {"-team", Problem::edges},
      {"team-", Problem::edges},
      {"te--am", Problem::doubleHyphen},
      {"my-team-2", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameRule::problem(c.text), c.expected) << c.text;
    // isValid holds exactly when problem finds none.
    EXPECT_EQ(NameRule::isValid(c.text), !c.expected.has_value()) << c.text;
  }
}

TEST(NameRule, ProblemRawTexts) {
  const std::pair<Problem, std::string_view> pairs[] = {{Problem::tooShort, "too-short"},
                                                        {Problem::tooLong, "too-long"},
                                                        {Problem::characters, "characters"},
                                                        {Problem::edges, "edges"},
                                                        {Problem::doubleHyphen, "double-hyphen"}};
  for (const auto& [problem, raw] : pairs) {
    EXPECT_EQ(NameRule::rawValue(problem), raw);
    EXPECT_EQ(NameRule::fromRaw(raw), problem);
  }
  // Raw texts are matched case-sensitively.
  EXPECT_EQ(NameRule::fromRaw("Too-Short"), std::nullopt);
}

TEST(NameRule, MakeSlug) {
  const struct {
    std::string text;
    std::optional<std::string> expected;
  } cases[] = {
      {"Caf\xC3\xA9 Cr\xC3\xA8me", "cafe-creme"},
      {"Cafe\xCC\x81", "cafe"},  // decomposed accent
      {"My  Team!!", "my-team"},
      {"  !!Hello", "hello"},
      {"\xC3\x96sterreich Stra\xC3\x9F" "e", "osterreich-strasse"},  // folding turns the sharp s into ss
      {"\xC4\xB0stanbul", "istanbul"},  // dotted capital I loses its dot
      {std::string(40, 'b'), std::string(30, 'b')},
      {std::string(29, 'c') + " x", std::string(29, 'c')},  // a "-" as 30th character is dropped
      {"a", std::nullopt},
      {"!!!", std::nullopt},
      {"", std::nullopt},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", std::nullopt},  // no letter a to z after folding
      {"ab\xE6\x97\xA5", std::nullopt},
  };
  // makeSlug folds case and accents, joins words with single hyphens, trims hyphens and cuts to 30
  // characters; it gives none when what is left is not a valid name.
  for (const auto& c : cases) {
    const auto slug = NameRule::makeSlug(c.text);
    EXPECT_EQ(slug, c.expected) << c.text;
    if (slug) {
      EXPECT_TRUE(NameRule::isValid(*slug)) << *slug;
    }
  }
}

TEST(PasswordRule, Problems) {
  const std::string fill = "Fill in this field.";
  const std::string shortText = "Use at least 10 characters.";
  const std::string longText = "Use a shorter password: at most 72 bytes.";
  const struct {
    std::string text;
    std::optional<std::string> expected;
  } cases[] = {
      {"", fill},
      {"123456789", shortText},
      {std::string(10, ' '), std::nullopt},
      {std::string(72, 'x'), std::nullopt},
      {std::string(73, 'x'), longText},
      // The lower bound counts characters, the upper one bytes.
      {std::string(8, 'e') + "e\xCC\x81", shortText},  // ten scalars, nine characters
      {[] {
         // Ten copies of one three-byte character make ten characters and 30 bytes, within both
         // limits; thirty copies make 90 bytes, over 72.
         std::string s;
         for (int i = 0; i < 10; ++i) s += "\xE2\x82\xAC";
         return s;
       }(),
       std::nullopt},
      {[] {
         std::string s;
         for (int i = 0; i < 30; ++i) s += "\xE2\x82\xAC";
         return s;
       }(),
       longText},
  };
  // Ten spaces pass, since spaces count toward the length like any character.
  for (const auto& c : cases) EXPECT_EQ(PasswordRule::problem(c.text), c.expected) << c.text;
  EXPECT_EQ(PasswordRule::hint(), "At least 10 characters.");
}
