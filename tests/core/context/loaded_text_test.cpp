/*
 * Tests the text helpers the count applies to a loaded file. loadedText drops HTML comment blocks,
 * importReferences finds @ references, joinPath normalizes a relative path against a folder, and
 * resolveImport checks a reference against a PathIndex of the snapshot.
 */
#include <gtest/gtest.h>

#include "context/loaded_text.hpp"
#include "context/path_index.hpp"

using namespace qv;
using namespace qv::SessionContext;
using Outcome = ImportResolution::Outcome;
using References = std::vector<std::string>;

TEST(LoadedText, RemovesCommentBlocksThatBeginALine) {
  // A comment is dropped only when it opens a line after optional blanks and also closes. Text
  // after its "-->" stays unless it is blank, and comments inside fenced code are kept.
  const std::pair<std::string, std::string> cases[] = {
      {"plain\ntext", "plain\ntext"},
      {"a\n<!-- gone -->\nb", "a\nb"},
      {"a\n  <!-- one\ntwo\nthree\nfour --> kept\nb", "a\n kept\nb"},
      {"a\n<!-- x -->   \nb", "a\nb"},                                   // blank rest is dropped
      {"a\n<!-- never closed\nb\n<!-- nor this", "a\n<!-- never closed\nb\n<!-- nor this"},
      {"a\n<!-- open\nb\n<!-- x -->\nc", "a\nc"},  // the first "-->" after the opening closes it
      {"text <!-- inline -->\nb", "text <!-- inline -->\nb"},
      {"```\n<!-- kept -->\n```\n<!-- gone -->", "```\n<!-- kept -->\n```"},
      {"~~~md\n<!-- kept\n~~~~\n<!-- x -->", "~~~md\n<!-- kept\n~~~~"},
      {"<!-- a --><!-- b -->\nc", "<!-- b -->\nc"},                       // the rest is not examined again
      {"a\r\n<!-- x -->\r\nb\r\n", "a\r\nb\r\n"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(loadedText(input), expected) << input;
}

TEST(LoadedText, FindsReferencesOutsideCode) {
  // A reference needs "@" at the start of the text or after a blank. Code spans and fences hide
  // it, a backslash before a space stands for that space, and repeated references are all kept.
  const std::pair<std::string, References> cases[] = {
      {"See @docs/a.md and @b.md", {"docs/a.md", "b.md"}},
      {"@first\n@second line", {"first", "second"}},
      {"mail me@example.com", {}},
      {"`@code` and ``a ` @x`` and `@a`@b.md", {}},
      {"```\n@fenced.md\n```\n@after.md", {"after.md"}},
      {"~~~\n@never closed fence", {}},
      {"(@paren.md) @\"q\" @'q' @ @", {}},
      {"@my\\ file.md rest", {"my file.md"}},
      {"@a\\b.md", {"a\\b.md"}},
      {"@a\t@b\xE3\x80\x80@c", {"a", "b", "c"}},
      {"@a.md @a.md", {"a.md", "a.md"}},
      {"`unclosed @x.md", {"x.md"}},
      {"@a.md\r\n\r\n@b.md\r\n", {"a.md", "b.md"}},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(importReferences(input), expected) << input;
  // Each closed span becomes one marker byte, while the unmatched run of three backticks stays.
  EXPECT_EQ(blankCodeSpans("a `x` b ``y`z`` c ```"), "a \x01 b \x01 c ```");
}

TEST(LoadedText, JoinsPaths) {
  EXPECT_EQ(joinPath("x.md", ""), "x.md");
  // "." and empty segments vanish and ".." drops the segment before it. Climbing above the
  // repository root gives nullopt.
  EXPECT_EQ(joinPath("./x//y/../z.md", "a/b"), "a/b/x/z.md");
  EXPECT_EQ(joinPath("../../x.md", "a/b"), "x.md");
  EXPECT_EQ(joinPath("../x.md", ""), std::nullopt);
  EXPECT_EQ(joinPath("..", "a"), "");
}

TEST(LoadedText, ResolvesReferencesAgainstTheSnapshot) {
  const PathSizes sizes{{"docs/a.md", 1}, {"docs/b.md", 1}, {"notes.", 1}, {"a.md", 1}, {"docs/x/c.md", 1}};
  struct Case {
    std::string reference;
    std::string holder;
    ImportResolution expected;
  };
  // A reference is tried first as written, then with trailing punctuation removed. A bare word
  // without a slash or dot is no reference. Home, absolute and above-root paths are outside, even
  // when a file of that name exists.
  const Case cases[] = {
      {"a.md", "docs/CLAUDE.md", {Outcome::found, "docs/a.md"}},
      {"b.md).", "docs/CLAUDE.md", {Outcome::found, "docs/b.md"}},
      {"notes.", "CLAUDE.md", {Outcome::found, "notes."}},           // the first try finds it
      {"../a.md", "docs/CLAUDE.md", {Outcome::found, "a.md"}},
      {"./x/c.md", "docs/CLAUDE.md", {Outcome::found, "docs/x/c.md"}},
      {"gone.md,", "docs/CLAUDE.md", {Outcome::missing, "docs/gone.md"}},
      {"x/y", "CLAUDE.md", {Outcome::missing, "x/y"}},
      {"someone", "CLAUDE.md", {Outcome::notAReference, ""}},
      {"someone!", "CLAUDE.md", {Outcome::notAReference, ""}},
      {"~/notes.md", "CLAUDE.md", {Outcome::outside, "~/notes.md"}},
      {"/etc/x.md", "docs/CLAUDE.md", {Outcome::outside, "/etc/x.md"}},
      {"../x.md", "CLAUDE.md", {Outcome::outside, "../x.md"}},
      {"../a.md", "CLAUDE.md", {Outcome::outside, "../a.md"}},
  };
  const PathIndex paths(sizes);
  for (const Case& c : cases) EXPECT_EQ(resolveImport(c.reference, c.holder, paths), c.expected) << c.reference;
}
