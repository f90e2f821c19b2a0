/*
 * Checks how Frontmatter::parse splits a text into fields, read between two "---" fences, and the
 * body after them. Also covers the typed readers text, listValue and flag, which interpret one
 * parsed field, and the unquote helper they share.
 */
#include <gtest/gtest.h>

#include "context/frontmatter.hpp"

using namespace qv;
using Value = Frontmatter::Value;
using List = std::vector<std::string>;

namespace {

// Short builders for the expected Value of a scalar field or a list field.
Value text(std::string value) { return Value::text(std::move(value)); }
Value list(List items) { return Value::list(std::move(items)); }

}  // namespace

TEST(Frontmatter, FencesDecideWhetherThereIsFrontMatter) {
  struct Case {
    std::string input;
    Frontmatter::Fields fields;
    std::string body;
  };
  // The opening fence must be exactly the first line, with trailing blanks allowed. Without a
  // closing fence the whole input stays body and no fields are read.
  const Case cases[] = {
      {"plain text\n---\na: b\n---\n", {}, "plain text\n---\na: b\n---\n"},
      {"---\na: b\n", {}, "---\na: b\n"},                 // no closing fence
      {"---", {}, "---"},                                 // no other line
      {"---  \t\na: b\n---\nbody", {{"a", text("b")}}, "body"},
      {" ---\na: b\n---\nbody", {}, " ---\na: b\n---\nbody"},
      {"----\na: b\n---\nbody", {}, "----\na: b\n---\nbody"},
      {"---\n---\nrest\n", {}, "rest\n"},
      {"---\na: b\n---", {{"a", text("b")}}, ""},        // closing fence is the last line
      {"---\na: b\n--- \nbody\n\nmore", {{"a", text("b")}}, "body\n\nmore"},
  };
  for (const Case& c : cases) {
    const Frontmatter parsed = Frontmatter::parse(c.input);
    EXPECT_EQ(parsed.fields, c.fields) << c.input;
    EXPECT_EQ(parsed.body, c.body) << c.input;
  }
}

TEST(Frontmatter, CrLfReadsLikeLfAndTheBodyKeepsItsBreaks) {
  const Frontmatter lf = Frontmatter::parse("---\nname: x\npaths:\n  - a\n  - b\ntext: |\n  one\n  two\n---\nbody\n");
  const Frontmatter crlf =
      Frontmatter::parse("---\r\nname: x\r\npaths:\r\n  - a\r\n  - b\r\ntext: |\r\n  one\r\n  two\r\n---\r\nbody\r\n");
  // CRLF lines give the same fields as LF, and block text joins its lines with plain newlines,
  // while the body is returned untouched.
  EXPECT_EQ(lf.fields, crlf.fields);
  EXPECT_EQ(crlf.fields.at("text"), text("one\ntwo"));
  EXPECT_EQ(crlf.body, "body\r\n");
}

TEST(Frontmatter, FieldValues) {
  struct Case {
    std::string lines;  // between the fences
    Frontmatter::Fields fields;
  };
  // Keys end at the first colon, and indented lines only continue the key above. Flow lists drop
  // empty items while dash lists keep them, and quotes come off only in matching pairs. "|" keeps
  // line breaks while ">-" folds them into single spaces, and a repeated key keeps its last value.
  const Case cases[] = {
      {"just a word\nk: v", {{"k", text("v")}}},
      {"# comment: no\nk: v", {{"k", text("v")}}},
      {"a: x # not a comment", {{"a", text("x # not a comment")}}},
      {" key with blanks : value ", {}},  // an indented line is skipped
      {"key with blanks : value", {{"key with blanks", text("value")}}},
      {": empty key", {{"", text("empty key")}}},
      {"a: b: c", {{"a", text("b: c")}}},
      // plain text ignores its indented lines, which are not read as keys either
      {"a: plain\n  b: inner\n  - item\nc: d", {{"a", text("plain")}, {"c", text("d")}}},
      // dash lists keep empty items, drop other continuation lines, unquote
      {"paths:\n  - src/**\n  -\n  - \"q\"\n  nested: map\n-   x  ", {{"paths", list({"src/**", "", "q", "x"})}}},
      // a comment line ends the continuation lines of the key before it
      {"paths:\n# stop\n  - a", {{"paths", text("")}}},
      {"paths:", {{"paths", text("")}}},
      {"paths:\n\n  - a\n \t\n  - b", {{"paths", list({"a", "b"})}}},
      {"l: [a, 'b' , , \"c\", \"\"]", {{"l", list({"a", "b", "c"})}}},
      {"l: []", {{"l", list({})}}},
      {"l: [\"a,b\"]", {{"l", list({"\"a", "b\""})}}},  // quotes do not protect commas
      {"q: \"quoted\"", {{"q", text("quoted")}}},
      {"q: \"mixed'", {{"q", text("\"mixed'")}}},
      {"q: '\\n'", {{"q", text("\\n")}}},
      {"q: \"", {{"q", text("\"")}}},
      {"b: |\n  one\n\n  two  \nafter: x", {{"b", text("one\n\ntwo")}, {"after", text("x")}}},
      {"b: >-\n  one\n\n  two\n", {{"b", text("one two")}}},
      {"b: |", {{"b", text("")}}},
      {"k: first\nk: second", {{"k", text("second")}}},
      {"k:\n  - a\nk: [b]", {{"k", list({"b"})}}},
  };
  for (const Case& c : cases) {
    // Each case is wrapped in fences, so only the field rules are under test.
    EXPECT_EQ(Frontmatter::parse("---\n" + c.lines + "\n---\n").fields, c.fields) << c.lines;
  }
}

TEST(Frontmatter, TypedReaders) {
  const Frontmatter fm = Frontmatter::parse(
      "---\nwords: one, \"two\" ,three,,\nempty:\nlist: [a, b]\nt1: TRUE\nt2: Yes\nt3: 1\nt4: on\nf1: y\nf2: no\n---\n");
  EXPECT_EQ(Frontmatter::text(fm, "t1"), "TRUE");
  EXPECT_EQ(Frontmatter::text(fm, "list"), std::nullopt);
  EXPECT_EQ(Frontmatter::text(fm, "absent"), std::nullopt);
  // A text field splits on commas, with each piece unquoted and trimmed and empty pieces dropped.
  // An empty value gives an empty list, not nullopt.
  EXPECT_EQ(Frontmatter::listValue(fm, "words"), (List{"one", "two", "three"}));
  EXPECT_EQ(Frontmatter::listValue(fm, "empty"), List{});
  EXPECT_EQ(Frontmatter::listValue(fm, "list"), (List{"a", "b"}));
  EXPECT_EQ(Frontmatter::listValue(fm, "absent"), std::nullopt);
  // TRUE, Yes, 1 and on read true. y and no read false, as do a list, an absent key and an empty
  // value.
  for (const char* key : {"t1", "t2", "t3", "t4"}) EXPECT_TRUE(Frontmatter::flag(fm, key)) << key;
  for (const char* key : {"f1", "f2", "list", "absent", "empty"}) EXPECT_FALSE(Frontmatter::flag(fm, key)) << key;
}

TEST(Frontmatter, UnquoteNeedsAMatchingPair) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"a\"", "a"}, {"'a'", "a"}, {"\"\"", ""}, {"\"", "\""}, {"'a\"", "'a\""}, {"a", "a"}, {"\"a\\\"\"", "a\\\""}};
  for (const auto& [input, expected] : cases) EXPECT_EQ(Frontmatter::unquote(input), expected) << input;
}

TEST(Frontmatter, UnicodeBlanksAreTrimmed) {
  // U+3000 ideographic space and U+00A0 no-break space are space separators.
  const Frontmatter fm = Frontmatter::parse("---\nk:\xE3\x80\x80value\xC2\xA0\n---\n");
  EXPECT_EQ(Frontmatter::text(fm, "k"), "value");
}
