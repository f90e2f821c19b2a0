/*
 * Checks reading, setting and removing values in a JSONObject by KeyPath. Paths step only through
 * objects: a list or scalar on the way ends a lookup, setting replaces it with an object in the
 * same position, and removal leaves it alone. Removing prunes every object it empties, and
 * modifyValueAtPath hands its callback the current value and writes back whatever the callback
 * leaves.
 */
#include <gtest/gtest.h>

#include "json/json_value.hpp"
#include "support/pointee.hpp"

using namespace qv;

TEST(KeyPath, Reading) {
  const JSONObject object{{"a", JSONObject{{"b", 1}}}, {"list", JSONValue::Array{1}}, {"n", 5}};
  // An empty path returns the whole object.
  EXPECT_EQ(object.getValueAtPath(KeyPath{}), JSONValue(object));
  EXPECT_EQ(object.getValueAtPath(KeyPath{"a", "b"}), JSONValue(1));
  EXPECT_EQ(object.getValueAtPath(KeyPath{"list"}), JSONValue(JSONValue::Array{1}));
  // A numeric key does not index into a list; stepping through a scalar or a missing key also
  // gives none.
  EXPECT_FALSE(object.getValueAtPath(KeyPath{"list", "0"}).has_value());
  EXPECT_FALSE(object.getValueAtPath(KeyPath{"n", "x"}).has_value());
  EXPECT_FALSE(object.getValueAtPath(KeyPath{"zz"}).has_value());
  EXPECT_EQ(keyPathText(KeyPath{"permissions", "allow"}), "permissions.allow");
  EXPECT_EQ(keyPathText(KeyPath{}), "");
}

TEST(KeyPath, SettingCreatesOrReplacesParentsInPlace) {
  JSONObject object{{"a", 5}, {"z", 0}};
  object.setValueAtPath(KeyPath{"a", "b"}, JSONValue(1));
  EXPECT_EQ(object.keys(), (std::vector<std::string>{"a", "z"}));
  EXPECT_EQ(test::pointee(object.getValue("a")), JSONValue(JSONObject{{"b", 1}}));

  // Missing parents are created, and the new key goes last.
  object.setValueAtPath(KeyPath{"x", "y", "z"}, JSONValue(true));
  EXPECT_EQ(object.keys().back(), "x");
  EXPECT_EQ(object.getValueAtPath(KeyPath{"x", "y", "z"}), JSONValue(true));

  object.setValueAtPath(KeyPath{"z"}, JSONValue(7));
  EXPECT_EQ(object.keys(), (std::vector<std::string>{"a", "z", "x"}));
  // An empty path names no member, so setting it leaves the three members in place.
  object.setValueAtPath(KeyPath{}, JSONValue(1));
  EXPECT_EQ(object.members.size(), 3u);
}

TEST(KeyPath, RemovalPrunesEmptiedObjectsAndNeverCreates) {
  struct Case {
    const char* name;
    JSONObject before;
    KeyPath path;
    JSONObject after;
  };
  const Case cases[] = {
      {"sibling stays", {{"a", JSONObject{{"b", 1}, {"c", 2}}}}, {"a", "b"}, {{"a", JSONObject{{"c", 2}}}}},
      {"emptied parent goes", {{"a", JSONObject{{"b", 1}}}, {"k", 1}}, {"a", "b"}, {{"k", 1}}},
      {"whole chain goes", {{"a", JSONObject{{"b", JSONObject{{"c", 1}}}}}}, {"a", "b", "c"}, {}},
      {"empty object goes", {{"a", JSONObject{}}}, {"a", "x"}, {}},
      {"absent first key", {{"k", 1}}, {"a", "b"}, {{"k", 1}}},
      {"through a scalar", {{"a", 5}}, {"a", "b"}, {{"a", 5}}},
      {"through an array", {{"a", JSONValue::Array{1}}}, {"a", "0"}, {{"a", JSONValue::Array{1}}}},
  };
  for (const auto& c : cases) {
    JSONObject object = c.before;
    object.setValueAtPath(c.path, std::nullopt);
    EXPECT_EQ(object, c.after) << c.name;
    // Keys are compared too, so member order must match as well as content.
    EXPECT_EQ(object.keys(), c.after.keys()) << c.name;
  }
}

TEST(KeyPath, ModifyReadsChangesAndWritesBack) {
  JSONObject object{{"a", JSONObject{{"n", 1}}}};
  object.modifyValueAtPath(KeyPath{"a", "list"}, [](std::optional<JSONValue>& value) {
    EXPECT_FALSE(value.has_value());
    value = JSONValue::Array{"x"};
  });
  EXPECT_EQ(object.getValueAtPath(KeyPath{"a", "list"}), JSONValue(JSONValue::Array{"x"}));
  object.modifyValueAtPath(KeyPath{"a", "n"}, [](std::optional<JSONValue>& value) { value.reset(); });
  // Resetting both members empties "a", which is then pruned, leaving the root empty.
  object.modifyValueAtPath(KeyPath{"a", "list"}, [](std::optional<JSONValue>& value) { value.reset(); });
  EXPECT_TRUE(object.isEmpty());
}
