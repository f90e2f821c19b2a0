/*
 * Tests the JSON reader reached through JSONLocations::parse, JSONValue::parse and
 * JSONObject::parse. The cases cover the exact error case, byte offset and reason for malformed
 * text, duplicate-key detection including Unicode-equivalent keys and long objects, and the
 * nesting limit. They also cover the byte ranges of values and keys, lookup by key path, string
 * decoding, number text, and node trees that outlive their parse. Failures are compared as
 * JSONFileError values through test::failureOf, and PrintTo lets gtest show them readably.
 */
#include <gtest/gtest.h>

#include "json/json_locations.hpp"
#include "support/failure_of.hpp"
#include "support/pointee.hpp"

using namespace qv;

namespace qv {
// A failure as its case, offset and reason or key, for the checks' messages.
void PrintTo(const JSONFileError& error, std::ostream* out) {
  *out << error.code() << " at " << error.offset << ": " << error.reason << error.key;
}
}  // namespace qv

namespace {

JSONFileError invalid(std::size_t offset, const char* reason) { return JSONFileError::invalidJSON(offset, reason); }

// Expects the text to parse and returns the range that rangeAtPath gives, or nothing.
std::optional<ByteRange> rangeAt(const std::string& text, KeyPath path) {
  return JSONLocations::parse(text).value().rangeAtPath(path);
}

}  // namespace

// Offsets point where the reader stopped. "[1,]" fails at 3, the "]" after the comma. An
// unfinished "{\"a\"" fails at 4, the end of the text. A bad number reports its own start, as "1."
// does at 0, while a valid number followed by junk reports where the number ended, as "1true" does
// at 1. A leading byte-order mark is refused at 0.
TEST(JSONReader, FailuresGiveExactReasonsAndOffsets) {
  struct Case {
    std::string text;
    JSONFileError error;
  };
  const std::string e_acute = "\xC3\xA9";
  const Case cases[] = {
      {"", invalid(0, "unexpected end of text")},
      {"  \n", invalid(3, "unexpected end of text")},
      {"\xEF\xBB\xBF{}", invalid(0, "unexpected character")},
      {"[1,]", invalid(3, "unexpected character")},
      {"{\"a\":1,}", invalid(7, "expected a key")},
      {"[1 2]", invalid(3, "expected , or the end of the list")},
      {"{\"a\":1 \"b\":2}", invalid(7, "expected , or the end of the list")},
      {"{\"a\" 1}", invalid(5, "expected : after a key")},
      {"{\"a\"", invalid(4, "expected : after a key")},
      {"[1", invalid(2, "unexpected end of text")},
      {"{\"a\":1", invalid(6, "unexpected end of text")},
      {"\"\\ud83d\"", invalid(7, "half of a surrogate pair")},
      {"\"\\ude00\"", invalid(7, "half of a surrogate pair")},
      {"\"\\ud83d\\u0041\"", invalid(13, "half of a surrogate pair")},
      {"\"\\x\"", invalid(2, "unknown escape")},
      {"\"\\u12G4\"", invalid(5, "expected four hexadecimal digits")},
      {"\"\\u12", invalid(5, "expected four hexadecimal digits")},
      {"\"a\tb\"", invalid(2, "control character inside a string")},
      {"\"abc", invalid(4, "text ends inside a string")},
      {"\"abc\\", invalid(5, "text ends inside a string")},
      {"1-2", invalid(0, "not a valid number")},
      {"[01]", invalid(1, "not a valid number")},
      {"1.", invalid(0, "not a valid number")},
      {"1e+", invalid(0, "not a valid number")},
      {"-", invalid(0, "not a valid number")},
      {"1true", invalid(1, "text after the end of the document")},
      {"0x1", invalid(1, "text after the end of the document")},
      {"nul", invalid(3, "expected null")},
      {"tru e", invalid(3, "expected true")},
      {"fals", invalid(4, "expected false")},
      {"{\"" + e_acute + "\":x}", invalid(6, "unexpected character")},  // offsets count bytes
      {"'a'", invalid(0, "unexpected character")},
      {"\x0C{}", invalid(0, "unexpected character")},  // form feed is no whitespace
      {"{} x", invalid(3, "text after the end of the document")},
  };
  // Text is printed with each mismatch, so a failing case can be identified.
  for (const auto& c : cases) {
    EXPECT_EQ(test::failureOf(JSONLocations::parse(c.text)), c.error) << c.text;
  }
}

TEST(JSONReader, DuplicateKeysAndNesting) {
  const auto failure = [](const std::string& text) { return test::failureOf(JSONValue::parse(text)); };
  // The result carries an error rather than a value, and error() exposes the JSONFileError
  // together with its code text.
  auto duplicate = JSONValue::parse(R"({"a":1,"a":2})");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error(), JSONFileError::duplicateKey("a"));
  EXPECT_EQ(duplicate.error().code(), "duplicate-key");
  // Canonically equivalent spellings are the same key.
  EXPECT_EQ(failure("{\"caf\xC3\xA9\":1,\"cafe\xCC\x81\":2}").value().kind, JSONFileError::Case::duplicateKey);
  EXPECT_TRUE(JSONValue::parse(R"({"a":{"a":1}})"));

  // Many members: the duplicate is found past the short list too.
  std::string many = "{";
  // With 1000 members the object is well past the short-list size, so lookups go through the
  // hashed path.
  for (int i = 0; i < 1000; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  EXPECT_TRUE(JSONValue::parse(many + "\"last\":0}"));
  EXPECT_EQ(failure(many + "\"k500\":0}"), JSONFileError::duplicateKey("k500"));
  // The repeated key is the first problem even when the text goes wrong after it, also deep
  // inside a later member; a problem before the repeat is the one reported.
  EXPECT_EQ(failure(many + "\"k500\":0, \"x\": [1, }"), JSONFileError::duplicateKey("k500"));
  // The inner object already holds k7, and a second "k7" follows whose value itself repeats "a".
  // The key repeat in the outer object is reported first, before that value's own duplicate.
  EXPECT_EQ(failure("{\"outer\":" + many + "\"k7\":{\"a\":1,\"a\":2}}}"), JSONFileError::duplicateKey("k7"));
  // The bad literal "tru" comes before the repeated k500, so the syntax error wins.
  EXPECT_EQ(failure(many + "\"x\": tru, \"k500\":0}").value().kind, JSONFileError::Case::invalidJSON);

  // Up to 64 levels are accepted. The 65th opener fails at offset 64. The third case shows that an
  // object's brace counts toward the depth just as a bracket does.
  EXPECT_TRUE(JSONValue::parse(std::string(64, '[') + std::string(64, ']')));
  EXPECT_EQ(failure(std::string(65, '[') + std::string(65, ']')), invalid(64, "nested too deeply"));
  EXPECT_EQ(failure(std::string(64, '[') + "{}" + std::string(64, ']')), invalid(64, "nested too deeply"));
}

// Ranges are half-open byte spans. A key's range includes its quotes, so "a" spans 1 to 4. The
// root range leaves out surrounding whitespace, so "\n[1] " gives 1 to 4. In ["x\n", true] the raw
// escape counts as two bytes, so true spans 8 to 12.
TEST(JSONReader, RangesCoverValuesAndKeys) {
  auto root = JSONLocations::parse(R"({"a": 1})");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->range, (ByteRange{0, 8}));
  const auto& member = test::pointee(root->members()).at(0);
  EXPECT_EQ(member.keyRange, (ByteRange{1, 4}));
  EXPECT_EQ(member.value.range, (ByteRange{6, 7}));

  EXPECT_EQ(JSONLocations::parse("\n[1] ").value().range, (ByteRange{1, 4}));
  EXPECT_EQ(JSONLocations::parse("{ }").value().range, (ByteRange{0, 3}));
  EXPECT_EQ(JSONLocations::parse("[ \n ]").value().range, (ByteRange{0, 5}));
  EXPECT_EQ(test::pointee(JSONLocations::parse(R"(["x\n", true])").value().elements()).at(1).range, (ByteRange{8, 12}));
}

// A path naming only a key returns the key's range, 1 to 4. Index components are read as numbers,
// so "1", "+1" and "0001" all reach the 7 at 10 to 11. An empty path, a negative, out-of-range,
// non-numeric or overflowing index, a missing key, or a path continuing past a scalar gives
// nothing.
TEST(JSONReader, RangeAtPath) {
  const std::string text = R"({"a": [5, 7]})";
  EXPECT_EQ(rangeAt(text, {"a"}), (ByteRange{1, 4}));
  EXPECT_EQ(rangeAt(text, {"a", "1"}), (ByteRange{10, 11}));
  EXPECT_EQ(rangeAt(text, {"a", "+1"}), (ByteRange{10, 11}));
  EXPECT_EQ(rangeAt(text, {"a", "0001"}), (ByteRange{10, 11}));
  for (const KeyPath& none : {KeyPath{}, KeyPath{"a", "-1"}, KeyPath{"a", "2"}, KeyPath{"a", "x"}, KeyPath{"b"},
                              KeyPath{"a", "1", "x"}, KeyPath{"a", "99999999999999999999"}}) {
    EXPECT_FALSE(rangeAt(text, none).has_value()) << keyPathText(none);
  }
}

TEST(JSONReader, DecodesStringsAndKeepsNumberText) {
  auto value = JSONValue::parse(R"(["\ud83d\ude00", "\u0000", "a\/b\"\\\b\f\n\r\t", 1.50, 2E+10, -0])");
  ASSERT_TRUE(value);
  const auto& items = test::pointee(value->ifArray());
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(test::pointee(items[0].ifString()), "\xF0\x9F\x98\x80");
  EXPECT_EQ(test::pointee(items[1].ifString()), std::string(1, '\0'));
  EXPECT_EQ(test::pointee(items[2].ifString()), "a/b\"\\\b\f\n\r\t");
  EXPECT_EQ(test::pointee(items[3].ifNumber()).text, "1.50");
  EXPECT_EQ(test::pointee(items[4].ifNumber()).text, "2E+10");
  EXPECT_EQ(test::pointee(items[5].ifNumber()).text, "-0");

  // Ill-formed UTF-8 inside a string becomes U+FFFD and reading goes on; 0x7F is accepted.
  auto lossy = JSONValue::parse("[\"a\xFF\x7F\", 1]");
  ASSERT_TRUE(lossy);
  EXPECT_EQ(test::pointee(test::pointee(lossy->ifArray()).at(0).ifString()), "a\xEF\xBF\xBD\x7F");
}

// A syntax error is reported before the kind check, so "[1," gives its invalid-JSON offset and not
// notAnObject. keys() keeps the written member order.
TEST(JSONReader, ObjectParseChecksSyntaxFirst) {
  EXPECT_EQ(JSONValue::parse("3").value(), JSONValue(3));
  EXPECT_EQ(test::failureOf(JSONObject::parse("3")), JSONFileError::notAnObject());
  EXPECT_EQ(test::failureOf(JSONObject::parse("3")).value().code(), "not-an-object");
  EXPECT_EQ(test::failureOf(JSONObject::parse("[1,")), invalid(3, "unexpected end of text"));
  EXPECT_TRUE(JSONObject::parse("{\"b\":1,\"a\":2}").value().keys() == (std::vector<std::string>{"b", "a"}));
}

TEST(JSONReader, LongStringsAreScannedAndDecodedExactly) {
  // Strings are scanned several bytes at a time: a stop at every position of the first words.
  for (std::size_t at = 0; at < 20; ++at) {
    std::string text = "[\"" + std::string(24, 'a') + "\"]";
    text[2 + at] = '\t';
    EXPECT_EQ(test::failureOf(JSONValue::parse(text)), invalid(2 + at, "control character inside a string")) << at;
    text[2 + at] = '"';
    EXPECT_EQ(test::failureOf(JSONValue::parse(text)), invalid(3 + at, "expected , or the end of the list")) << at;
  }
  // Raw UTF-8, an ill-formed byte and escapes after long runs on either side of them.
  const std::string run(11, 'x');
  const std::string e_acute = "\xC3\xA9";
  auto read = [](const std::string& text) {
    return test::pointee(test::pointee(JSONValue::parse(text).value().ifArray()).at(0).ifString());
  };
  EXPECT_EQ(read("[\"" + run + e_acute + run + "\"]"), run + e_acute + run);
  EXPECT_EQ(read("[\"" + run + e_acute + run + "\\n" + run + "\"]"), run + e_acute + run + "\n" + run);
  EXPECT_EQ(read("[\"" + run + "\xFF" + run + "\\t\"]"), run + "\xEF\xBF\xBD" + run + "\t");
  EXPECT_EQ(read("[\"" + run + "\xFF" + run + "\"]"), run + "\xEF\xBF\xBD" + run);
  // The two opening bytes and 11 x's fill offsets 0 to 12, and the backslash sits at 13. The error
  // points at the escape letter at 14.
  EXPECT_EQ(test::failureOf(JSONValue::parse("[\"" + run + "\\q\"]")), invalid(14, "unknown escape"));
}

TEST(JSONReader, KeysCompareAsUnicodeInLongObjects) {
  // Past a few members keys are found by hash: an ASCII key and a non-ASCII key whose
  // canonical form is that ASCII text (the Kelvin sign is K) are the same key.
  std::string text = "{\"K\":0";
  for (int i = 1; i < 20; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
  // The error names the later key in its decoded form.
  EXPECT_EQ(test::failureOf(JSONValue::parse(text + ",\"\\u212a\":1}")), JSONFileError::duplicateKey("\xE2\x84\xAA"));
  EXPECT_EQ(test::failureOf(JSONValue::parse(text + ",\"k19\":1}")), JSONFileError::duplicateKey("k19"));
  // k20 is new, so the hashed lookup must not report a false duplicate.
  EXPECT_TRUE(JSONValue::parse(text + ",\"k20\":1}").has_value());
}

TEST(JSONReader, TreeLivesAsLongAsACopyOfItsRoot) {
  const std::string text = R"({"list": [1, "two\n", {"three": [3]}], "long key with an escape \t": true})";
  const JSONValue expected = JSONValue::parse(text).value();
  std::optional<JSONNode> copy;
  std::optional<JSONLocations> moved;
  {
    auto root = JSONLocations::parse(text);
    ASSERT_TRUE(root);
    // Both the copy and the moved value are taken inside this scope, and their source results are
    // destroyed at its end.
    copy = *root;
    moved = JSONLocations::fromText(text).value();
  }
  EXPECT_EQ(copy->value(), expected);
  EXPECT_EQ(moved->root.value(), expected);
  EXPECT_EQ(test::pointee(copy->members()).at(1).key, "long key with an escape \t");
  EXPECT_EQ(test::pointee(test::pointee(copy->members()).at(0).value.elements()).at(1).string(), "two\n");
  // Reassigns the copy from the moved root and then drops the owner, so the nodes stay readable
  // only through that copy.
  copy = moved->root;
  moved.reset();
  EXPECT_EQ(copy->value(), expected);
}

TEST(JSONReader, LongListsKeepEveryNodeWhereverTheyStand) {
  // Lists long enough to outgrow the working stacks, first, nested and after others, read
  // twice in one thread and after a read that failed inside one.
  auto numbers = [](int count) {
    std::string text = "[";
    JSONValue::Array values;
    for (int i = 0; i < count; ++i) {
      text += (i ? "," : "") + std::to_string(i);
      values.emplace_back(i);
    }
    return std::pair{text + "]", JSONValue(std::move(values))};
  };
  // A 10000-item list and a 3000-item row, each paired with the value it should read as.
  const auto [items, itemValues] = numbers(10000);
  const auto [row, rowValue] = numbers(3000);
  std::string members = "{";
  for (int i = 0; i < 5000; ++i) members += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":\"v" + std::to_string(i) + "\"";
  members += "}";
  const std::string text = "{\"before\": [1, 2], \"items\": " + items + ", \"members\": " + members + ", \"rows\": [" + row +
                           ", " + row + "], \"after\": \"x\"}";
  const JSONValue expectedItems(JSONValue::Array{JSONValue::Array{1, 2}, itemValues, JSONValue::Array{rowValue, rowValue}, "x"});

  // The cut falls right after the comma that precedes 9000, so the failing read ends inside the
  // long list and is expected to report the end of the text at cut. It runs before the two good
  // reads.
  const std::size_t cut = text.find(",9000,") + 1;
  EXPECT_EQ(test::failureOf(JSONLocations::parse(text.substr(0, cut))), invalid(cut, "unexpected end of text"));
  for (int read = 0; read < 2; ++read) {
    auto root = JSONLocations::parse(text);
    ASSERT_TRUE(root);
    JSONValue::Array values;
    const auto& top = test::pointee(root->members());
    // The long object is left out here and checked member by member below.
    for (const auto& [key, keyRange, value] : top) {
      if (key != "members") values.push_back(value.value());
    }
    EXPECT_EQ(JSONValue(values), expectedItems);
    // The long object's members in order (equality of objects searches each key).
    const auto& longObject = test::pointee(top.at(2).value.members());
    ASSERT_EQ(longObject.size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
      ASSERT_EQ(longObject[i].key, "k" + std::to_string(i));
      ASSERT_EQ(longObject[i].value.string(), "v" + std::to_string(i));
    }
    const auto& listed = test::pointee(top.at(1).value.elements());
    ASSERT_FALSE(listed.empty());
    const JSONNode& last = listed.back();
    // The last of the 10000 items spans exactly its four digits.
    EXPECT_EQ(text.substr(last.range.start, last.range.length()), "9999");
    EXPECT_EQ(top.at(4).value.string(), "x");
  }
}

TEST(JSONReader, RefusesTextsBeyondItsOffsets) {
  // Ranges hold 32-bit offsets; the length alone decides, before any byte is read.
  const char byte = '1';
  // The view claims 2^32 bytes. The reported offset is the largest 32-bit value.
  EXPECT_EQ(test::failureOf(JSONLocations::parse(std::string_view(&byte, std::size_t{1} << 32))),
            invalid(0xFFFFFFFFu, "text too long"));
}
