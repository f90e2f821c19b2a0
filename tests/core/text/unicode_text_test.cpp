#include <gtest/gtest.h>

#include "text/unicode_text.hpp"
#include "text/utf8.hpp"

using namespace qv::text;

TEST(UnicodeText, CanonicalEquivalence) {
  const std::string precomposed = "caf\xC3\xA9";       // U+00E9
  const std::string decomposed = "cafe\xCC\x81";       // e + U+0301
  EXPECT_TRUE(canonicallyEqual(precomposed, decomposed));
  EXPECT_EQ(canonicalKey(precomposed), canonicalKey(decomposed));
  EXPECT_EQ(CanonicalHash{}(precomposed), CanonicalHash{}(decomposed));
  EXPECT_FALSE(canonicallyEqual("cafe", precomposed));
  EXPECT_FALSE(canonicallyEqual("abc", "abd"));
  EXPECT_TRUE(canonicallyEqual("", ""));
  EXPECT_EQ(canonicalKey("plain"), "plain");
}

TEST(UnicodeText, GraphemeClusters) {
  EXPECT_EQ(graphemeCount(""), 0u);
  EXPECT_EQ(graphemeCount("abc"), 3u);
  EXPECT_EQ(graphemeCount("a\r\nb"), 3u);
  EXPECT_EQ(graphemeCount("cafe\xCC\x81"), 4u);                            // e + combining accent
  EXPECT_EQ(graphemeCount("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), 1u);        // thumbs up + skin tone
  EXPECT_EQ(graphemeStarts("a\xC3\xA9z"), (std::vector<std::size_t>{0, 1, 3}));
}

TEST(Utf8, SanitizesIllFormedSequences) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFFz", "a" + fffd + "z"},
      {"\xC3", fffd},                      // truncated at the end
      {"\xE2\x82z", fffd + "z"},           // maximal subpart is one replacement
      {"\xED\xA0\x80", fffd + fffd + fffd},  // encoded surrogate
      {"\xC0\xAF", fffd + fffd},           // overlong
  };
  for (const auto& c : cases) {
    std::string out;
    appendSanitizedUtf8(out, c.input);
    EXPECT_EQ(out, c.expected) << c.input;
    EXPECT_TRUE(isValidUtf8(out));
  }
  EXPECT_FALSE(isValidUtf8("\xFF"));
  EXPECT_TRUE(isAscii("0123456789abcdef"));
  EXPECT_FALSE(isAscii("0123456789abcde\xC3\xA9"));
}

TEST(UnicodeText, LowercasedUsesFullCaseMappingWithoutALocale) {
  EXPECT_EQ(lowercased("Ana-Maria_42"), "ana-maria_42");
  EXPECT_EQ(lowercased("\xC3\x89" "COLE"), "\xC3\xA9" "cole");      // École
  EXPECT_EQ(lowercased("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");    // ΣΑ: no Turkish or Greek tailoring
  EXPECT_EQ(lowercased("I"), "i");
}

TEST(UnicodeText, UppercasedUsesFullCaseMappingWithoutALocale) {
  EXPECT_EQ(uppercased("ana-maria_42"), "ANA-MARIA_42");
  EXPECT_EQ(uppercased("\xC3\x9F" "ig"), "SSIG");                    // ß takes two letters
  EXPECT_EQ(uppercased("i"), "I");                                   // no Turkish dotted I
  EXPECT_EQ(uppercased("\xC3\xA9" "cole"), "\xC3\x89" "COLE");       // école
}

TEST(UnicodeText, TrimSpacesAndTabsKeepsLineBreaks) {
  EXPECT_EQ(trimSpacesAndTabs(" \t a b \t "), "a b");
  EXPECT_EQ(trimSpacesAndTabs("\xE2\x80\x83x\xC2\xA0\xE3\x80\x80"), "x");  // em space, no-break space, ideographic space
  EXPECT_EQ(trimSpacesAndTabs("\nx\r\n"), "\nx\r\n");
  EXPECT_EQ(trimSpacesAndTabs("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // a zero-width space is no space separator
  EXPECT_EQ(trimSpacesAndTabs("  "), "");
}

TEST(UnicodeText, TrimWhitespaceAndNewlinesTakesLineBreaksToo) {
  EXPECT_EQ(trimWhitespaceAndNewlines(" \t\r\n a\nb \v\f\r\n"), "a\nb");
  // next line, line and paragraph separators, no-break space, ideographic space
  EXPECT_EQ(trimWhitespaceAndNewlines("\xC2\x85\xE2\x80\xA8x\xE2\x80\xA9\xC2\xA0\xE3\x80\x80"), "x");
  EXPECT_EQ(trimWhitespaceAndNewlines("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // a zero-width space is no white space
  EXPECT_EQ(trimWhitespaceAndNewlines("\xFF x \xFF"), "\xFF x \xFF");      // an ill-formed byte stops the trim
  EXPECT_EQ(trimWhitespaceAndNewlines("\n \n"), "");
}

TEST(UnicodeText, NonEmptyLinesCutAtEveryLineBreak) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(nonEmptyLines("a\nb\rc\r\nd\ve\ff"), (Lines{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(nonEmptyLines("a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(nonEmptyLines("\n\n a \n\r\n"), (Lines{" a "}));  // pieces are not trimmed
  EXPECT_EQ(nonEmptyLines("a\xE2\x80\x8B"), (Lines{"a\xE2\x80\x8B"}));  // a zero-width space breaks nothing
  EXPECT_TRUE(nonEmptyLines("").empty());
}

TEST(UnicodeText, CanonicalOrderComparesComposedFormsByCodePoint) {
  struct Case {
    std::string a, b;
    std::strong_ordering expected;
  };
  const std::vector<Case> cases = {
      {"Beta", "alpha", std::strong_ordering::less},  // every upper-case ASCII letter before every lower-case one
      {"alpha", "alpha", std::strong_ordering::equal},
      {"caf\xC3\xA9", "cafe\xCC\x81", std::strong_ordering::equal},  // precomposed and decomposed
      // Composed, "é" (U+00E9) comes after "f"; its decomposed bytes alone would put it before.
      {"cafe\xCC\x81", "caff", std::strong_ordering::greater},
      {"\xC3\x85ngstr\xC3\xB6m", "Zeta", std::strong_ordering::greater},  // Å (U+00C5) after every ASCII letter
      {"\xEF\xBC\xA1", "\xF0\x9F\x98\x80", std::strong_ordering::less},  // U+FF21 before U+1F600, by code point
      {"", "a", std::strong_ordering::less},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonicalOrder(c.a, c.b), c.expected) << c.a << " <=> " << c.b;
    EXPECT_EQ(canonicalOrder(c.b, c.a), 0 <=> c.expected) << c.b << " <=> " << c.a;
  }
}

TEST(UnicodeText, WhitespaceSeparatedWordsCutAtEveryWhiteSpace) {
  using Words = std::vector<std::string_view>;
  EXPECT_EQ(whitespaceSeparatedWords("  Org \t web/App\n"), (Words{"Org", "web/App"}));
  // no-break space, ideographic space, line separator and next line cut; a zero-width space does not
  EXPECT_EQ(whitespaceSeparatedWords("a\xC2\xA0" "b\xE3\x80\x80" "c\xE2\x80\xA8" "d\xC2\x85" "e\xE2\x80\x8B" "f"),
            (Words{"a", "b", "c", "d", "e\xE2\x80\x8B" "f"}));
  EXPECT_EQ(whitespaceSeparatedWords("x\xFFy z"), (Words{"x\xFFy", "z"}));  // an ill-formed byte stays in its word
  EXPECT_TRUE(whitespaceSeparatedWords(" \n\t ").empty());
  EXPECT_TRUE(whitespaceSeparatedWords("").empty());
}
