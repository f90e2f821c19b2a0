/*
 * Tests Glob, which translates a path pattern into regular-expression text and matches whole paths
 * against it. The checks cover the translation itself, matching, running time on patterns that
 * defeat backtracking, and the 4096-byte pattern limit. A randomized comparison runs against an
 * ICU regex compiled from the same translation.
 */
#include <gtest/gtest.h>

#include <random>

#include <unicode/regex.h>

#include "context/glob.hpp"

using namespace qv;

TEST(Glob, TranslatesPatterns) {
  const std::pair<std::string, std::string> cases[] = {
      {"src/**/*.ts", "src\\/(?:.*/)?[^/]*\\.ts"},
      {"**/*.md", "(?:.*/)?[^/]*\\.md"},
      {"docs/**", "docs\\/.*"},
      {"file?.txt", "file[^/]\\.txt"},
      {"[!a-c]x", "[^a-c]x"},
      {"lib/[abc", "(?!)"},
      {"*.{js,ts}", "[^/]*\\.(?:js|ts)"},
      {"a},b", "a\\}\\,b"},                  // braces and commas outside braces are literal
      {"\\*x\\", "\\*x"},                    // an escaped asterisk; a final backslash stops
      {"[\\]", "[\\\\]"},                     // backslashes in brackets are doubled
      {"[]x", "[]x"},                         // an empty class
      {"***", ".*[^/]*"},
      {"{a,{b,c}}", "(?:a|(?:b|c))"},
      {"caf\xC3\xA9_1", "caf\xC3\xA9\\_1"},
      {"", ""},
  };
  for (const auto& [pattern, expected] : cases) EXPECT_EQ(Glob::translate(pattern), expected) << pattern;
}

TEST(Glob, MatchesWholePaths) {
  struct Case {
    std::string pattern;
    std::vector<std::string> matching;
    std::vector<std::string> other;
  };
  const Case cases[] = {
      {"*", {"a", "README.md", ""}, {"a/b", "/"}},
      {"**", {"", "a", "a/b/c.txt"}, {}},
      {"**/CLAUDE.md", {"CLAUDE.md", "a/CLAUDE.md", "a/b/CLAUDE.md"}, {"a/xCLAUDE.md", "CLAUDE.md/x"}},
      {"src/**/*.ts", {"src/a.ts", "src/x/y/a.ts"}, {"src/a.tsx", "lib/a.ts", "src/a/ts"}},
      {"docs/**", {"docs/", "docs/a/b"}, {"docs", "doc/a"}},
      {"file?.txt", {"file1.txt", "file\xC3\xA9.txt"}, {"file.txt", "file/.txt", "file12.txt"}},
      {"[!a-c]x", {"dx", "/x"}, {"ax", "cx", "x"}},
      {"[abc]", {"a", "c"}, {"d", "ab"}},
      {"*.{js,ts}", {"a.js", "b.ts"}, {"a.jsx", "dir/a.js"}},
      {"\\*.md", {"*.md"}, {"a.md"}},
      {"a.b", {"a.b"}, {"axb"}},
      {"(x)+|y", {"(x)+|y"}, {"x", "xx", "y"}},
      {"*.md", {"README.md"}, {"README.MD"}},
      {"", {""}, {"a"}},
      {"lib/[abc", {}, {"lib/[abc", "lib/a"}},
      {"{a,b", {}, {"a", "{a,b"}},
      {"[]x", {}, {"x", "]x"}},
      {"a/**/b", {"a/b", "a/x/b", "a/x/y/b"}, {"ab", "a/xb"}},
      {"{a,}x", {"ax", "x"}, {"bx"}},
  };
  for (const Case& c : cases) {
    const Glob glob(c.pattern);
    for (const std::string& path : c.matching) EXPECT_TRUE(glob.matches(path)) << c.pattern << " ~ " << path;
    for (const std::string& path : c.other) EXPECT_FALSE(glob.matches(path)) << c.pattern << " !~ " << path;
  }
  // An unclosed brace leaves no compiled expression, while an unclosed bracket compiles to one
  // that rejects every path.
  EXPECT_EQ(Glob("{a,b").expression(), nullptr);
  EXPECT_NE(Glob("lib/[abc").expression(), nullptr);  // compiles, to an expression that never matches
  EXPECT_EQ(Glob("src/*").pattern(), "src/*");
}

TEST(Glob, PathologicalPatternsStayLinear) {
  // Each of these takes a backtracking engine exponential or high-polynomial time.
  std::string stars;  // more than 64 positions
  for (int i = 0; i < 40; ++i) stars += "a*";
  std::string starStars;
  for (int i = 0; i < 30; ++i) starStars += "**a";
  std::string braces;
  for (int i = 0; i < 20; ++i) braces += "{a,a*}";
  // The same 20000-byte path is checked without and with a final b, so both the failing and the
  // succeeding search run over the whole length.
  const std::string longPath(20000, 'a');
  for (const std::string& pattern : {stars + "b", starStars + "b", braces + "b"}) {
    const Glob glob(pattern);
    ASSERT_NE(glob.expression(), nullptr) << pattern;
    EXPECT_FALSE(glob.matches(longPath)) << pattern;
    EXPECT_TRUE(glob.matches(longPath + "b")) << pattern;
  }
}

TEST(Glob, OversizedPatternsMatchNothing) {
  // A 4096-byte pattern still compiles. One more byte leaves no expression, and the pattern then
  // matches nothing, not even its own text.
  const Glob largest(std::string(4096, 'a'));
  EXPECT_TRUE(largest.matches(std::string(4096, 'a')));
  const Glob oversized(std::string(4097, 'a'));
  EXPECT_EQ(oversized.expression(), nullptr);
  EXPECT_FALSE(oversized.matches(std::string(4097, 'a')));
}

// The automaton must agree with the engine that compiled the translation.
TEST(Glob, AgreesWithTheRegexEngine) {
  const std::string patternAlphabet[] = {"a", "b", "/", "*", "**", "**/", "?", "[ab]", "[!a]", "{", "}", ",", ".",
                                         "\\*", "\xC3\xA9", "[a-\xC3\xA9]", "[!\xC3\xA9/]"};
  const std::string pathAlphabet[] = {"a", "b", "/", ".", "*", "\xC3\xA9", "\n", "\xF0\x9F\x98\x80"};
  // A fixed seed makes every run draw the same patterns and paths.
  std::mt19937 random(7);
  int compared = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string pattern;
    const int longest = round % 10 == 0 ? 60 : 6;  // some patterns need more than 64 positions
    for (int i = std::uniform_int_distribution(0, longest)(random); i > 0; --i) {
      pattern += patternAlphabet[std::uniform_int_distribution<std::size_t>(0, std::size(patternAlphabet) - 1)(random)];
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> engine(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8("^" + Glob::translate(pattern) + "$"), 0, where, status));
    const Glob glob(pattern);
    // The translation must fail to compile exactly when Glob has no expression.
    ASSERT_EQ(U_SUCCESS(status), glob.expression() != nullptr) << pattern;
    if (!engine) continue;
    for (int p = 0; p < 10; ++p) {
      std::string path;
      for (int i = std::uniform_int_distribution(0, 7)(random); i > 0; --i) {
        path += pathAlphabet[std::uniform_int_distribution<std::size_t>(0, std::size(pathAlphabet) - 1)(random)];
      }
      std::unique_ptr<icu::RegexMatcher> matcher(engine->matcher(icu::UnicodeString::fromUTF8(path), status));
      const bool expected = matcher->matches(status);
      ASSERT_EQ(glob.matches(path), expected) << pattern << " on " << path;
      ++compared;
    }
  }
  // At most 15000 comparisons can happen and more than 5000 must, so most random patterns have to
  // compile.
  EXPECT_GT(compared, 5000);
}
