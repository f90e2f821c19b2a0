#include <gtest/gtest.h>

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
