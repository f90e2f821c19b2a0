#include <gtest/gtest.h>

#include <algorithm>

#include "json/json_value.hpp"

using namespace qv;

namespace {
JSONValue num(const char* text) { return JSONValue(*JSONNumber::fromText(text)); }
}  // namespace

TEST(JSONNumber, Syntax) {
  for (const char* valid : {"0", "-0", "10", "1.5", "1e5", "1E+05", "-2.5e-3", "1.50"}) {
    EXPECT_TRUE(JSONNumber::isValid(valid)) << valid;
  }
  for (const char* invalid : {"", "-", "01", "1.", ".5", "+1", "1e", "1e+", "0x10", " 1", "1 ", "1-2"}) {
    EXPECT_FALSE(JSONNumber::fromText(invalid).has_value()) << invalid;
  }
  EXPECT_EQ(JSONNumber::fromInteger(-5).text, "-5");
  EXPECT_EQ(JSONNumber::fromInteger(0).text, "0");
  EXPECT_EQ(JSONValue(42), num("42"));
}

TEST(JSONNumber, EqualityByValue) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"1.5", "1.50", true},   {"100", "1e2", true},     {"1", "1.0", true},
      {"1", "10E-1", true},    {"1", "0.1e1", true},     {"-0", "0", true},
      {"0.0", "-0e5", true},   {"1", "2", false},        {"1", "-1", false},
      {"1e400", "1e500", true},  // both overflow to infinity
      {"1e400", "1", false},
      {"123456789012345678901234567890123456789", "123456789012345678901234567890123456789.0", true},
      {"0.1", "0.10000000000000001", false},  // decimals tell them apart
      // However many digits an exponent has, it counts by its value.
      {"0.10000000000000000001e0000000", "0.1", false},
      {"0.1e00000000000000000000000001", "1", true},
      {"1e-0000000000000000000000000000000000001", "0.1", true},
      {"1e99999999999999999999999", "1e400", true},  // beyond the decimal range: both infinity
  };
  for (const auto& c : cases) {
    EXPECT_EQ(num(c.a) == num(c.b), c.equal) << c.a << " vs " << c.b;
  }
}

TEST(JSONValue, EqualityAcrossCases) {
  EXPECT_NE(JSONValue(1), JSONValue("1"));
  EXPECT_NE(JSONValue(false), JSONValue(nullptr));
  EXPECT_EQ(JSONValue(nullptr), JSONValue());
  EXPECT_EQ(JSONValue(JSONValue::Array{1, 2}), JSONValue(JSONValue::Array{1, 2}));
  EXPECT_NE(JSONValue(JSONValue::Array{1, 2}), JSONValue(JSONValue::Array{2, 1}));
  const JSONObject left{{"a", 1}, {"b", JSONValue::Array{1, 2}}};
  const JSONObject right{{"b", JSONValue::Array{1, 2}}, {"a", num("1.0")}};
  EXPECT_EQ(left, right);
  EXPECT_NE(left, (JSONObject{{"a", 1}}));
  EXPECT_EQ(JSONValue("caf\xC3\xA9"), JSONValue("cafe\xCC\x81"));
  EXPECT_TRUE(JSONValue(JSONObject{}).isObject());
}

// Lists are searched through this hash, so an equal value hashing apart would go unfound.
TEST(JSONValueHash, EqualValuesHashAlike) {
  const std::pair<const char*, const char*> equal[] = {
      {"1", "1.0"},
      {"100", "1e2"},
      {"-0", "0e7"},
      {"0.1", "1e-0000001"},
      {"1", "1.000000000000000000000000000000000000000000001"},  // past 38 digits, equal as doubles
      {"1e400", "1e999"},
      {"\"caf\u00e9\"", "\"cafe\u0301\""},
      {R"({"a": 1, "b": [true, null]})", R"({"b": [true, null], "a": 1.0})"},
      {R"([{"\u00e9": "x"}])", R"([{"e\u0301": "x"}])"},
  };
  const JSONValueHash hash;
  for (const auto& [a, b] : equal) {
    const JSONValue left = *JSONValue::parse(a);
    const JSONValue right = *JSONValue::parse(b);
    ASSERT_EQ(left, right) << a << " vs " << b;
    EXPECT_EQ(hash(left), hash(right)) << a << " vs " << b;
  }
  // Different values and kinds mostly hash apart.
  EXPECT_NE(hash(*JSONValue::parse("[1, 2]")), hash(*JSONValue::parse("[2, 1]")));
  EXPECT_NE(hash(JSONValue(1)), hash(JSONValue("1")));
  EXPECT_NE(hash(JSONValue(false)), hash(JSONValue(nullptr)));
}

TEST(JSONObject, MembersKeepOrderAndUniqueKeys) {
  JSONObject built(std::vector<JSONObject::Member>{{"a", 1}, {"b", 2}, {"a", 3}});
  EXPECT_EQ(built.keys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*built.getValue("a"), JSONValue(3));

  JSONObject object{{"a", 1}, {"b", 2}, {"c", 3}};
  object.setValue(JSONValue(9), "b");
  EXPECT_EQ(object.keys(), (std::vector<std::string>{"a", "b", "c"}));
  object.setValue(std::nullopt, "missing");
  EXPECT_EQ(object.members.size(), 3u);
  object.setValue(std::nullopt, "a");
  EXPECT_EQ(object.keys(), (std::vector<std::string>{"b", "c"}));
  object.setValue(JSONValue(true), "d");
  EXPECT_EQ(object.keys(), (std::vector<std::string>{"b", "c", "d"}));
}

TEST(JSONObject, KeysCompareUnderCanonicalEquivalence) {
  JSONObject object{{"caf\xC3\xA9", 1}};
  ASSERT_NE(object.getValue("cafe\xCC\x81"), nullptr);
  object.setValue(JSONValue(2), "cafe\xCC\x81");
  ASSERT_EQ(object.members.size(), 1u);
  EXPECT_EQ(object.members[0].key, "caf\xC3\xA9");  // keeps its original spelling
  EXPECT_EQ(object.members[0].value, JSONValue(2));
}

// Values read from a text live in their document's shared chunks; what is taken out of them
// must outlive the value it came from, and changing a copy must leave the original as it was.
namespace {
const char* kSharedDocument = R"({"profile": {"display name": "a name longer than a cell holds",
  "tags": ["first long tag text", "x", 12345678901234567890, true, null],
  "nested": {"deeper key text": [1.25, "another long string value"]}}})";

JSONValue builtProfile() {
  JSONObject nested{{"deeper key text", JSONValue::Array{num("1.25"), "another long string value"}}};
  return JSONObject{{"display name", "a name longer than a cell holds"},
                    {"tags", JSONValue::Array{"first long tag text", "x", num("12345678901234567890"), true, nullptr}},
                    {"nested", nested}};
}
}  // namespace

TEST(JSONValue, PartsTakenFromAReadValueOutliveIt) {
  std::optional<JSONValue> copied, moved;
  JSONString key;
  {
    auto root = JSONValue::parse(kSharedDocument);
    ASSERT_TRUE(root.has_value());
    copied = *root->ifObject()->getValue("profile");
    JSONObject* profile = root->ifObject()->getValue("profile")->ifObject();
    moved = std::move(profile->getValue("nested")->ifObject()->members.front().value);
    key = profile->members.front().key;
  }
  EXPECT_EQ(*copied, builtProfile());
  EXPECT_EQ(*moved, (JSONValue::Array{num("1.25"), "another long string value"}));
  EXPECT_EQ(key, "display name");
  EXPECT_EQ(copied->format("  ", "\n", 0, 80, 80), builtProfile().format("  ", "\n", 0, 80, 80));
}

TEST(JSONValue, ChangingACopyLeavesTheOriginal) {
  const JSONValue original = *JSONValue::parse(kSharedDocument);
  JSONValue changed = original;
  JSONObject* profile = changed.ifObject()->getValue("profile")->ifObject();
  profile->getValue("tags")->ifArray()->push_back("added");
  (*profile->getValue("tags")->ifArray())[0] = "replaced";
  profile->setValue(std::nullopt, "display name");
  profile->getValue("nested")->ifObject()->members.front().key = "renamed key text";

  EXPECT_EQ(*original.ifObject()->getValue("profile"), builtProfile());
  EXPECT_EQ(changed.ifObject()->getValue("profile")->ifObject()->keys(), (std::vector<std::string>{"tags", "nested"}));
  const auto& tags = *changed.ifObject()->getValue("profile")->ifObject()->getValue("tags")->ifArray();
  ASSERT_EQ(tags.size(), 6u);
  EXPECT_EQ(tags.front(), JSONValue("replaced"));
  EXPECT_EQ(tags.back(), JSONValue("added"));
  // A copy of a changed value is a copy too, not a second view of the same items.
  JSONValue second = changed;
  (*second.ifObject()->getValue("profile")->ifObject()->getValue("tags")->ifArray())[1] = "again";
  EXPECT_EQ(tags[1], JSONValue("x"));
}

TEST(JSONValue, ListsEditLikeVectors) {
  JSONValue::Array items{1, 2, 3, 4, 5};
  items.erase(items.begin() + 1, items.begin() + 3);
  items.insert(items.begin(), "a text longer than a cell");
  items.insert(items.end(), {JSONValue(6), JSONValue(7)});
  erase_if(items, [](const JSONValue& item) { return item == JSONValue(5); });
  EXPECT_EQ(items, (JSONValue::Array{"a text longer than a cell", 1, 4, 6, 7}));
  items.pop_back();
  items.resize(2);
  EXPECT_EQ(items, (JSONValue::Array{"a text longer than a cell", 1}));
  // An item of the list itself can be appended, though the list moves as it grows.
  for (int i = 0; i < 10; ++i) items.push_back(items.front());
  EXPECT_EQ(items.size(), 12u);
  EXPECT_EQ(items.back(), JSONValue("a text longer than a cell"));
  items.clear();
  EXPECT_TRUE(items.empty());
}

// Short numbers take more room as cells than as text, so the list fills chunks past the first.
TEST(JSONValue, LongListsReadAcrossChunks) {
  std::string text = "[";
  for (int i = 0; i < 200'000; ++i) text += i % 2 ? "7," : "\"item number " + std::to_string(i) + "\",";
  text.back() = ']';
  std::optional<JSONValue> last;
  std::optional<JSONValue::Array> whole;
  {
    auto read = JSONValue::parse(text);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->ifArray()->size(), 200'000u);
    EXPECT_EQ(*(*read->ifArray())[12344].ifString(), "item number 12344");
    last = (*read->ifArray())[199'998];
    whole = *read->ifArray();
  }
  EXPECT_EQ(*last, JSONValue("item number 199998"));
  ASSERT_EQ(whole->size(), 200'000u);
  EXPECT_EQ((*whole)[199'999], JSONValue(7));
  EXPECT_EQ((*whole)[0], JSONValue("item number 0"));
}

TEST(JSONValue, CopiesOfALongTextShareItUntilTheLastGoes) {
  std::optional<JSONValue> original = JSONValue("a text longer than a cell holds");
  JSONValue copy = *original;
  JSONObject object{{"first", copy}, {"second", *original}};
  original.reset();
  copy = JSONValue(2);
  object.setValue(std::nullopt, "first");
  EXPECT_EQ(*object.getValue("second"), JSONValue("a text longer than a cell holds"));
}
