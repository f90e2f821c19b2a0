/*
 * Checks the JSON writer: default pretty-printing, putting an array on one line only when that
 * line fits its room, string quoting and display width, detecting an existing text's indentation,
 * and short previews. arrayOfWidth builds arrays an exact number of columns wide, so each fit is
 * tested on both sides of its limit.
 */
#include <gtest/gtest.h>

#include "json/json_writer.hpp"
#include "support/pointee.hpp"

using namespace qv;

namespace {

JSONValue writtenValue(std::string_view text) {
  auto parsed = JSONValue::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  // A failed parse is already reported above; the empty fallback lets the later checks still run.
  return parsed.value_or(JSONValue());
}

// A one-element string array whose one-line text is exactly `width` columns wide.
JSONValue::Array arrayOfWidth(int width) { return {JSONValue(std::string(static_cast<std::size_t>(width - 4), 'x'))}; }

}  // namespace

TEST(JSONWriter, DefaultStyle) {
  const JSONObject object{{"a", JSONValue::Array{1, 2}}, {"b", JSONObject{{"c", true}}}, {"d", JSONValue::Array{}}};
  // Objects always break, even the one-member object under "b", while the short array stays
  // inline.
  const std::string expected = "{\n  \"a\": [1, 2],\n  \"b\": {\n    \"c\": true\n  },\n  \"d\": []\n}";
  EXPECT_EQ(JSONValue(object).formatDefault(), expected);
  EXPECT_EQ(object.formatDefault(), expected);
  EXPECT_EQ(JSONObject{}.formatDefault(), "{}");
  EXPECT_EQ(writtenValue(R"([[]])").formatDefault(), "[\n  []\n]");
  EXPECT_EQ(writtenValue(R"([{"a":1,"b":null}])").formatDefault(), "[\n  {\n    \"a\": 1,\n    \"b\": null\n  }\n]");
  EXPECT_EQ(writtenValue(R"([1.50, 2E+10, -0, "s", false])").formatDefault(), R"([1.50, 2E+10, -0, "s", false])");
  EXPECT_EQ(JSONValue(-5).formatDefault(), "-5");
  // Empty containers print as [] or {} whatever the room, even zero or negative room.
  for (int room : {-5, 0, 80}) {
    EXPECT_EQ(writtenValue("[]").format("  ", "\n", 3, room, 80), "[]");
    EXPECT_EQ(writtenValue("{}").format("  ", "\n", 3, room, 80), "{}");
  }
  // Deeper levels carry their full indentation; the first line carries none.
  EXPECT_EQ(writtenValue(R"({"a":[{}]})").format("\t", "\r\n", 1, 80, 80), "{\r\n\t\t\"a\": [\r\n\t\t\t{}\r\n\t\t]\r\n\t}");
}

TEST(JSONWriter, ArraysGoOnOneLineWhenTheirOwnLineFits) {
  // "permissions": at level 0 leaves 80 - 2 - 15 columns, less one for a following comma.
  auto permissions = [](int width, bool last) {
    JSONObject object{{"permissions", arrayOfWidth(width)}};
    if (!last) object.setValue(1, "z");
    const std::string text = object.formatDefault();
    return text.find("\"permissions\": [\"") != std::string::npos;
  };
  // 80 - 2 - 15 = 63: followed by a comma the array fits at 62 but not at 63; as the last member
  // it fits at 63 but not at 64.
  EXPECT_TRUE(permissions(62, false));
  EXPECT_FALSE(permissions(63, false));
  EXPECT_TRUE(permissions(63, true));
  EXPECT_FALSE(permissions(64, true));

  EXPECT_EQ(JSONValue(arrayOfWidth(80)).formatDefault().find('\n'), std::string::npos);
  EXPECT_EQ(JSONValue(arrayOfWidth(81)).formatDefault(), "[\n  \"" + std::string(77, 'x') + "\"\n]");

  // A tab unit takes two columns per level: "k": at level 1 leaves 80 - 4 - 5.
  auto tabbed = [](int width) {
    const JSONObject object{{"o", JSONObject{{"k", arrayOfWidth(width)}}}};
    return JSONValue(object).format("\t", "\n", 0, 80, 80).find("\"k\": [\"") != std::string::npos;
  };
  // 80 - 4 - 5 = 71 with no comma, since "k" is the last member: 71 fits, 72 breaks.
  EXPECT_TRUE(tabbed(71));
  EXPECT_FALSE(tabbed(72));

  // A child's room never comes from its parent's: the nested arrays have lines of their own,
  // 80 - 2 columns, less one for a comma.
  const JSONValue nested = JSONValue::Array{arrayOfWidth(77), arrayOfWidth(79)};
  // The root's room of 10 forces a break; the first child, before a comma, has 80 - 2 - 1 = 77
  // columns for its 77, so it stays inline; the last child has 78 for its 79 and breaks.
  EXPECT_EQ(nested.format("  ", "\n", 0, 10, 80),
            "[\n  [\"" + std::string(73, 'x') + "\"],\n  [\n    \"" + std::string(75, 'x') + "\"\n  ]\n]");

  // [1, "a"] is eight columns, so a room of 8 gives the text and 7 gives none; an array holding an
  // array, and the empty array, get none at any room.
  EXPECT_EQ(JSONValue::formatArrayOnOneLine(JSONValue::Array{1, "a"}, 8), std::optional<std::string>(R"([1, "a"])"));
  EXPECT_EQ(JSONValue::formatArrayOnOneLine(JSONValue::Array{1, "a"}, 7), std::nullopt);
  EXPECT_EQ(JSONValue::formatArrayOnOneLine(JSONValue::Array{1, JSONValue::Array{}}, 80), std::nullopt);
  EXPECT_EQ(JSONValue::formatArrayOnOneLine(JSONValue::Array{}, 80), std::nullopt);
}

TEST(JSONWriter, QuotingAndWidth) {
  struct Case {
    std::string text, quoted;
  };
  const Case cases[] = {
      {"a\tb", R"("a\tb")"},
      {"\x1b", R"("\u001b")"},
      {std::string("\0\x1f", 2), R"("\u0000\u001f")"},
      {"\b\f\n\r\"\\", R"("\b\f\n\r\"\\")"},
      {"/\x7f\u2028\u00e9", "\"/\x7f\u2028\u00e9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteJSONString(c.text), c.quoted);

  // A tab counts two columns; a letter with a combining accent, a joined emoji sequence and CR LF
  // each count as one.
  EXPECT_EQ(displayWidth(quoteJSONString("\t")), 4);  // written as two characters
  EXPECT_EQ(displayWidth("\t"), 2);
  EXPECT_EQ(displayWidth("\u00e9"), 1);
  EXPECT_EQ(displayWidth("e\u0301x"), 2);
  EXPECT_EQ(displayWidth("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1);  // one family emoji
  EXPECT_EQ(displayWidth("\r\n"), 1);
  // A non-ASCII string counts characters, not bytes, against the room.
  EXPECT_TRUE(JSONValue::formatArrayOnOneLine(JSONValue::Array{"\u00e9\u00e9"}, 6).has_value());
}

TEST(JSONWriter, DetectIndentation) {
  auto detect = [](std::string_view text) {
    return detectIndentation(text, JSONLocations::parse(text).value());
  };
  // The result is the exact whitespace before a member on its own line; there is none when members
  // share the brace's line, start at column zero, or the root is a scalar.
  EXPECT_EQ(detect("{\n    \"a\": 1\n}"), "    ");
  EXPECT_EQ(detect("{\r\n\t\"a\": 1\r\n}"), "\t");
  EXPECT_EQ(detect("[\n \t1]"), " \t");
  EXPECT_EQ(detect("{}"), std::nullopt);
  EXPECT_EQ(detect("{\"a\": 1}"), std::nullopt);
  EXPECT_EQ(detect("{\n\"a\": 1}"), std::nullopt);
  EXPECT_EQ(detect("[ 1]"), std::nullopt);
  EXPECT_EQ(detect("3"), std::nullopt);
  // A nested container gives its child's whole indentation.
  const std::string nested = "{\n  \"a\": {\n    \"b\": 1\n  }\n}";
  const JSONNode root = JSONLocations::parse(nested).value();
  EXPECT_EQ(detectIndentation(nested, test::pointee(root.members()).at(0).value), "    ");
}

TEST(JSONWriter, ShortText) {
  struct Case {
    std::string json;
    int limit;
    std::string expected;
  };
  // Limits include the quotes and the ellipsis: 100 a's at 60 become a quote, 58 a's and the
  // ellipsis; "abcd" at 5 becomes quote, abc, ellipsis. Objects show only their key names.
  const Case cases[] = {
      {"\"" + std::string(100, 'a') + "\"", 60, "\"" + std::string(58, 'a') + "\u2026"},
      {R"(["a","b"])", 60, R"(["a", "b"])"},
      {R"({"a":1,"b":[2]})", 60, "{ a, b }"},
      {R"({})", 60, "{}"},
      {R"([])", 60, "[]"},
      {"1.50", 60, "1.50"},
      {"\"tab\\there\"", 60, R"("tab\there")"},
      // List items are cut at 24 characters each.
      {"[\"" + std::string(30, 'b') + "\"]", 60, "[\"" + std::string(22, 'b') + "\u2026]"},
      {R"("abc")", 5, R"("abc")"},
      {R"("abcd")", 5, "\"abc\u2026"},
      {"true", 1, "\u2026"},
      // Cut by user-perceived characters, never inside one.
      {"\"e\u0301e\u0301e\u0301\"", 3, "\"e\u0301\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(writtenValue(c.json).shortText(c.limit), c.expected) << c.json;
}
