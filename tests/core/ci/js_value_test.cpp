/*
 * Checks the JS helpers that reproduce JavaScript conversions and comparisons over parsed JSON
 * values: number and value to text, JSON.stringify, own-key order, property reads, truthiness,
 * integer tests, strict equality, set keys and text utilities. Inputs are built from JSON text
 * with json or held, and a null pointer stands for undefined throughout. The last test runs the
 * same values through node, when it is installed, and requires the helpers to give the same text.
 */
#include <gtest/gtest.h>

#include "ci/js_value.hpp"
#include "ci_test_support.hpp"

using namespace qv;
using qv::testing::held;
using qv::testing::json;

namespace {
// Keeps keys in the order the entries came, so a test can check the ordering ownEntries or entries
// produce.
std::vector<std::string> keysOf(const std::vector<JS::Entry>& entries) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : entries) keys.push_back(key);
  return keys;
}
}  // namespace

// The threshold cases: "1e21" switches to exponent form with an explicit "+", while "1e20" still
// prints every digit; "0.000001" stays decimal but "0.0000001" becomes "1e-7". Out-of-range text
// gives Infinity, negative zero prints "0", trailing zeros go, and text that is not a whole number
// literal, including a leading space or the empty string, gives NaN.
TEST(JSNumberToString, ShortestFormAndExponentRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"123e-20", "1.23e-18"},   {"0.1", "0.1"},          {"1e21", "1e+21"},
      {"1e20", "100000000000000000000"},                    {"-1.5e-7", "-1.5e-7"},
      {"0.000001", "0.000001"},  {"0.0000001", "1e-7"},     {"1e400", "Infinity"},
      {"-1e400", "-Infinity"},   {"-0", "0"},               {"0.0e5", "0"},
      {"100", "100"},            {"1e2", "100"},            {"100.0", "100"},
      {"1.50", "1.5"},           {"123.456", "123.456"},    {"1.2345678901234568e20", "123456789012345680000"},
      {"5e-324", "5e-324"},      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"0.1e-5", "0.000001"},    {"12345e-10", "0.0000012345"},
      {"abc", "NaN"},            {" 1", "NaN"},             {"", "NaN"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(JS::numberToString(text), expected) << text;
}

// Arrays join their items with commas, null items become empty, nested arrays flatten ("[1,[2,3]]"
// gives "1,2,3"), and any object becomes "[object Object]".
TEST(JSToString, EveryKind) {
  EXPECT_EQ(JS::toString(nullptr), "undefined");
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},       {"true", "true"},          {"[null,1]", ",1"},
      {"[]", ""},             {"{}", "[object Object]"}, {"[1,[2,3]]", "1,2,3"},
      {"\"a b\"", "a b"},     {"1e21", "1e+21"},         {"[[],{}]", ",[object Object]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(JS::toString(json(text)), expected) << text;
}

// Keys that are array indices come first in ascending order, the rest keep insertion order; an
// overflowing number becomes null, negative zero becomes 0, layout spaces are dropped and string
// escapes are kept.
TEST(JSStringify, CompactWithOwnKeyOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"b":2,"a":1,"2":"x","1":"y"})", R"({"1":"y","2":"x","b":2,"a":1})"},
      {"1e400", "null"},
      {"-0", "0"},
      {"1.50", "1.5"},
      {R"([ 1 , "a\"\n\u0001" , null, {} ])", R"([1,"a\"\n\u0001",null,{}])"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(JS::stringify(json(text)), expected) << text;
}

// Only canonical indices below 4294967295 sort first: "4294967294" does, while "4294967295", "00",
// "01", " 1" and "+1" are ordinary keys and stay in insertion order after "x".
TEST(JSOwnEntries, IndexKeysFirstAscending) {
  const auto object = json(R"({"x":0,"00":0,"4294967295":0,"4294967294":0,"01":0,"0":0," 1":0,"+1":0})");
  EXPECT_EQ(keysOf(JS::ownEntries(*object.ifObject())),
            (std::vector<std::string>{"0", "4294967294", "x", "00", "4294967295", "01", " 1", "+1"}));
}

// Only keys the object holds are found, so "toString" reads 2 and "b" reads undefined; every
// non-object, even a string or array asked for "length", reads undefined. Reading any key of null
// or undefined is an error whose reason names the key.
TEST(JSMember, PropertyReads) {
  const auto object = json(R"({"a":1,"toString":2})");
  EXPECT_EQ(**JS::member(&object, "a"), JSONValue(1));
  EXPECT_EQ(**JS::member(&object, "toString"), JSONValue(2));
  EXPECT_EQ(*JS::member(&object, "b"), nullptr);
  for (const char* other : {"\"text\"", "[1]", "5", "false"}) {
    const auto value = json(other);
    EXPECT_EQ(*JS::member(&value, "length"), nullptr) << other;
  }
  const auto null = json("null");
  EXPECT_EQ(JS::member(&null, "stages").error().reason, "reads stages of null");
  EXPECT_EQ(JS::member(nullptr, "id").error().reason, "reads id of undefined");
}

// entries gives index keys for an array and nothing for null, undefined, the empty string or a
// number, but a non-empty string is an error naming the label. list accepts an array, takes the
// empty string as an empty list, and names the label for anything else.
TEST(JSEntriesAndList, ShapesAndReasons) {
  EXPECT_EQ(keysOf(*JS::entries(held(R"(["a","b"])"), "x")), (std::vector<std::string>{"0", "1"}));
  EXPECT_TRUE(JS::entries(held("null"), "x")->empty());
  EXPECT_TRUE(JS::entries(held("\"\""), "x")->empty());
  EXPECT_TRUE(JS::entries(held("7"), "x")->empty());
  EXPECT_TRUE(JS::entries(nullptr, "x")->empty());
  EXPECT_EQ(JS::entries(held("\"abc\""), "env").error().reason, "env is text, not an object");

  EXPECT_EQ(JS::list(held("[1,2]"), "x")->size(), 2u);
  EXPECT_TRUE(JS::list(held("\"\""), "x")->empty());
  for (const char* other : {"null", "\"a\"", "{}", "0", "true"}) {
    EXPECT_EQ(JS::list(held(other), "jobs").error().reason, "jobs is not a list") << other;
  }
  EXPECT_EQ(JS::list(nullptr, "the stage unit").error().reason, "the stage unit is not a list");
}

TEST(JSTruthAndIntegers, Tables) {
  EXPECT_FALSE(JS::isTruthy(nullptr));
  // "1e-400" underflows to zero, so it is falsy, while "1e400" overflows to Infinity and is
  // truthy.
  for (const char* falsy : {"null", "false", "0", "-0", "0.0e9", "1e-400", "\"\""}) EXPECT_FALSE(JS::isTruthy(json(falsy))) << falsy;
  for (const char* truthy : {"true", "1", "1e400", "\"0\"", "[]", "{}", "-1"}) EXPECT_TRUE(JS::isTruthy(json(truthy))) << truthy;
  // A number text that does not parse is still a number, and truthy.
  EXPECT_TRUE(JS::isTruthy(JSONValue(JSONNumber{"x"})));

  // Integer by value, not by spelling: "1.0" and "1e2" count, Infinity and the string "1" do not.
  for (const char* integer : {"1", "1.0", "1e2", "-3", "0"}) EXPECT_TRUE(JS::isInteger(held(integer))) << integer;
  for (const char* other : {"1.5", "1e400", "\"1\"", "null", "[1]"}) EXPECT_FALSE(JS::isInteger(held(other))) << other;
}

// Numbers compare by value, so 0 equals -0, while arrays and objects compare by identity, so two
// separately parsed "[]" differ.
TEST(JSStrictEquals, KindsAndValues) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } const cases[] = {
      {"1", "1.0", true},   {"0", "-0", true},     {"1e0", "1", true},   {"[]", "[]", false},
      {"{}", "{}", false},  {"null", "null", true}, {"1", "\"1\"", false}, {"\"a\"", "\"a\"", true},
      {"true", "true", true}, {"true", "false", false},
  };
  for (const auto& c : cases) EXPECT_EQ(JS::strictEquals(held(c.a), held(c.b)), c.equal) << c.a << " " << c.b;
  const auto null = json("null");
  // Undefined equals only undefined, never null.
  EXPECT_TRUE(JS::strictEquals(nullptr, nullptr));
  EXPECT_FALSE(JS::strictEquals(nullptr, &null));
  EXPECT_FALSE(JS::strictEquals(&null, nullptr));
  // Canonically equivalent texts with other bytes are different strings.
  EXPECT_FALSE(JS::strictEquals(held("\"caf\\u00e9\""), held("\"cafe\\u0301\"")));
}

// Numbers key by value, so 1 with 1.0 and 0 with -0 collide, while the string "1" and the number 1
// do not. Two keys made from the same array still differ, so arrays and objects never count as
// duplicates.
TEST(JSSetKeys, Duplicates) {
  EXPECT_TRUE(JS::hasDuplicates(*json("[1, 1.0]").ifArray()));
  EXPECT_FALSE(JS::hasDuplicates(*json(R"(["1", 1])").ifArray()));
  EXPECT_FALSE(JS::hasDuplicates(*json("[{}, {}]").ifArray()));
  EXPECT_FALSE(JS::hasDuplicates(*json("[[], []]").ifArray()));
  EXPECT_TRUE(JS::hasDuplicates(*json("[true, true]").ifArray()));
  EXPECT_TRUE(JS::hasDuplicates(*json("[null, null]").ifArray()));
  EXPECT_TRUE(JS::hasDuplicates(*json("[0, -0]").ifArray()));
  EXPECT_EQ(JS::SetKey(nullptr), JS::SetKey(nullptr));
  EXPECT_NE(JS::SetKey(nullptr), JS::SetKey(held("null")));
  const auto list = json("[]");
  EXPECT_NE(JS::SetKey(&list), JS::SetKey(&list));
}

TEST(JSText, SplitReplaceTrimIndexOf) {
  // Splitting keeps empty pieces between adjacent separators, gives one empty piece for empty
  // text, and works on a multi-byte separator such as U+00E9.
  EXPECT_EQ(JS::split("a/b//c", U'/'), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(JS::split("", U'/'), (std::vector<std::string>{""}));
  EXPECT_EQ(JS::split("abc", U'/'), (std::vector<std::string>{"abc"}));
  EXPECT_EQ(JS::split("a\r\nb", U'\n'), (std::vector<std::string>{"a\r", "b"}));
  EXPECT_EQ(JS::split("x\u00e9y\u00e9", U'\u00e9'), (std::vector<std::string>{"x", "y", ""}));

  EXPECT_EQ(JS::replaceAll("it's 'x'", U'\'', "''"), "it''s ''x''");

  // No-break space, ideographic space and the byte order mark are trimmed; U+0085 and U+180E are
  // kept.
  EXPECT_EQ(JS::trimEnd("\u00a0a \t\n\u00a0\u3000\ufeff"), "\u00a0a");
  EXPECT_EQ(JS::trimEnd("a\u0085"), "a\u0085");  // not JavaScript white space
  EXPECT_EQ(JS::trimEnd("a\u180e"), "a\u180e");
  EXPECT_EQ(JS::trimEnd("   "), "");

  // A start past the end finds nothing; an empty needle matches at any start up to the length
  // itself, 4 here, but not at 5.
  EXPECT_EQ(JS::indexOf("ab", "xxab", 3), std::nullopt);
  EXPECT_EQ(JS::indexOf("ab", "xxab", 2), 2u);
  EXPECT_EQ(JS::indexOf("", "abcd", 4), 4u);
  EXPECT_EQ(JS::indexOf("", "abcd", 5), std::nullopt);
  EXPECT_EQ(JS::indexOf("abcde", "abcd", 0), std::nullopt);
  EXPECT_EQ(JS::indexOf("b", "abcb", 9), std::nullopt);

  // Only strings match, so the number 1 is not found among the text "1".
  EXPECT_TRUE(JS::includes({"a", "b"}, held("\"b\"")));
  EXPECT_FALSE(JS::includes({"1"}, held("1")));
  EXPECT_EQ(JS::objectPrototypeNames().size(), 12u);
  EXPECT_TRUE(JS::isObjectPrototypeName("__proto__"));
  EXPECT_FALSE(JS::isObjectPrototypeName("length"));
}

// The same inputs through a real JavaScript engine.
TEST(JSAgainstNode, ToStringStringifyAndNumbers) {
  // Skipped rather than failed where node is absent.
  if (!qv::testing::hasProgram("node")) GTEST_SKIP() << "node is not installed";
  const std::vector<std::string> values = {
      "0.1", "1e21", "1e20", "123e-20", "-1.5e-7", "0.0000001", "0.000001", "1e400", "-0", "5e-324",
      "123456789.123456789", "9007199254740993", "2.5e-7", "1.7976931348623157e308", "4.35", "0.3",
      R"({"b":2,"a":1,"2":[1,null,"x"],"1":{"z":true}})", R"([null,1,[2,[3]],{}])",
      R"("tab\t quote\" back\\ \u0001 \u007f \u2028 é")", "true", "null", "[]", "{}",
  };
  // All values go in one JSON array so node runs once; for example "0.1" and "{}" give "[0.1,{}]".
  std::string input = "[";
  for (std::size_t i = 0; i < values.size(); ++i) input += (i ? "," : "") + values[i];
  input += "]";
  // Node answers with one [String(v), JSON.stringify(v)] pair per value, in input order.
  const char* script = R"(
    const fs = require('fs');
    const values = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
    process.stdout.write(JSON.stringify(values.map(v => [String(v), JSON.stringify(v)])));
  )";
  const auto output = qv::testing::runNode(script, input);
  ASSERT_TRUE(output.has_value());
  const auto expected = json(*output);
  ASSERT_EQ(expected.ifArray()->size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& pair = *(*expected.ifArray())[i].ifArray();
    const auto value = json(values[i]);
    EXPECT_EQ(JS::toString(value), *pair[0].ifString()) << values[i];
    EXPECT_EQ(JS::stringify(value), *pair[1].ifString()) << values[i];
    // numberToString takes the raw source text, so it is checked only for number values, against
    // String(v).
    if (value.isNumber()) {
      EXPECT_EQ(JS::numberToString(values[i]), *pair[0].ifString()) << values[i];
    }
  }
}
