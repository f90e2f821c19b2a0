/*
 * Checks Layers::merge, which folds settings objects from first to last. Keys keep the order of
 * first appearance, later scalars win, objects merge member by member, lists join without adding
 * items already present, and other pairs of kinds take the later value whole. MergeRules, keyed by
 * dotted path text, change this where both sides hold the parent: replace takes the later value
 * whole and strictest keeps whichever value stands later in its list.
 */
#include <gtest/gtest.h>

#include "settings/layer_merge.hpp"

using namespace qv;

namespace {

// A failed parse is reported by the expectation; the empty fallback lets the merge still run.
JSONObject layerObject(std::string_view text) {
  auto parsed = JSONObject::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(JSONObject{});
}

JSONObject mergeTexts(std::initializer_list<std::string_view> texts, const MergeRules& rules = {}) {
  std::vector<JSONObject> layers;
  for (auto text : texts) layers.push_back(layerObject(text));
  return Layers::merge(layers, rules);
}

}  // namespace

TEST(LayerMerge, LaterScalarsWinAndKeysKeepFirstAppearanceOrder) {
  const JSONObject merged = mergeTexts({R"({"a":1,"b":2})", R"({"c":3,"a":5})"});
  EXPECT_EQ(merged.keys(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(merged, layerObject(R"({"a":5,"b":2,"c":3})"));
  // No layers give an empty object.
  EXPECT_TRUE(Layers::merge({}, {}).isEmpty());
}

TEST(LayerMerge, ByKinds) {
  struct Case {
    std::string_view earlier, later, expected;
  };
  // In the second case 1, 2, 2 stay from the earlier layer, the later 2 is already present, 3 is
  // added once, and 1.0 equals 1 as a number; object items match regardless of key order.
  const Case cases[] = {
      // One layer keeps its repeats; lists join without repeats, by value equality.
      {R"({})", R"({"l":[1,1]})", R"({"l":[1,1]})"},
      {R"({"l":[1,2,2]})", R"({"l":[2,3,3,1.0]})", R"({"l":[1,2,2,3]})"},
      {R"({"l":[{"x":1,"y":2}]})", R"({"l":[{"y":2,"x":1}]})", R"({"l":[{"x":1,"y":2}]})"},
      // Objects merge member by member; other pairs take the later value whole.
      {R"({"o":{"a":1,"b":2}})", R"({"o":{"b":3,"c":4}})", R"({"o":{"a":1,"b":3,"c":4}})"},
      {R"({"o":{"a":1}})", R"({"o":"s"})", R"({"o":"s"})"},
      {R"({"o":"s"})", R"({"o":{"a":1}})", R"({"o":{"a":1}})"},
      {R"({"o":{"a":1}})", R"({"o":null})", R"({"o":null})"},
      {R"({"o":null})", R"({"o":{"a":1}})", R"({"o":{"a":1}})"},
      {R"({"o":[1]})", R"({"o":{"a":1}})", R"({"o":{"a":1}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mergeTexts({c.earlier, c.later}), layerObject(c.expected)) << c.earlier << " + " << c.later;
  }
}

TEST(LayerMerge, NestedMergeKeepsMemberPositions) {
  // "o" keeps its first place; inside it a and b keep theirs with a updated in place, and the new
  // c goes last.
  const JSONObject merged = mergeTexts({R"({"o":{"a":1,"b":2},"z":0})", R"({"o":{"c":3,"a":9}})"});
  EXPECT_EQ(merged.keys(), (std::vector<std::string>{"o", "z"}));
  EXPECT_EQ(merged.getValue("o")->ifObject()->keys(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(LayerMerge, ReplaceRuleTakesTheLaterValueWholeOnlyWhereBothHoldTheParent) {
  const MergeRules rules{{"outer.inner", MergeRule::replace()}};
  EXPECT_EQ(mergeTexts({R"({"outer":{"inner":{"a":1,"b":2}}})", R"({"outer":{"inner":{"a":3}}})"}, rules),
            layerObject(R"({"outer":{"inner":{"a":3}}})"));
  EXPECT_EQ(mergeTexts({R"({"outer":{"inner":[1]}})", R"({"outer":{"inner":[2]}})"}, rules),
            layerObject(R"({"outer":{"inner":[2]}})"));
  // Only the later layer has "outer": copied whole, the rule is never consulted.
  const MergeRules strict{{"outer.inner", MergeRule::strictest({"low", "high"})}};
  EXPECT_EQ(mergeTexts({R"({"x":1})", R"({"outer":{"inner":"low"}})", R"({"outer":{"inner":"high"}})"}, strict),
            layerObject(R"({"x":1,"outer":{"inner":"high"}})"));
  // A dotted top-level key and a nested key share one path text, and so one rule.
  const MergeRules dotted{{"a.b", MergeRule::replace()}};
  EXPECT_EQ(mergeTexts({R"({"a.b":[1]})", R"({"a.b":[2]})"}, dotted), layerObject(R"({"a.b":[2]})"));
}

TEST(LayerMerge, StrictestKeepsTheStricterValueOfItsList) {
  const MergeRules rules{{"k", MergeRule::strictest({"A", "B", "C"})}};
  struct Case {
    std::string_view present, next, expected;
  };
  // A value outside the list loses to one inside it, whichever comes first; between two listed
  // values, the one later in the list stays.
  const Case cases[] = {
      {R"("B")", R"("A")", R"("B")"}, {R"("B")", R"("C")", R"("C")"}, {R"("B")", R"("B")", R"("B")"},
      {R"("D")", R"("A")", R"("A")"}, {R"("A")", R"("D")", R"("A")"},
  };
  for (const auto& c : cases) {
    const std::string earlier = std::string(R"({"k":)") + std::string(c.present) + "}";
    const std::string later = std::string(R"({"k":)") + std::string(c.next) + "}";
    EXPECT_EQ(*mergeTexts({earlier, later}, rules).getValue("k"), *JSONValue::parse(c.expected))
        << c.present << " then " << c.next;
  }
  // With no earlier value the later one is copied, even when it is outside the list.
  EXPECT_EQ(mergeTexts({R"({})", R"({"k":"Z"})"}, rules), layerObject(R"({"k":"Z"})"));
  // Lists under a strictest key are never joined: one side survives whole.
  const MergeRules lists{{"k", MergeRule::strictest({})}};
  EXPECT_EQ(mergeTexts({R"({"k":[1]})", R"({"k":[2]})"}, lists), layerObject(R"({"k":[2]})"));
}

TEST(LayerMerge, RulesWithoutBehaviourMergeByKinds) {
  // Each of these names, whatever its argument, merges lists as if there were no rule.
  for (auto name : {MergeRule::Name::merge, MergeRule::Name::union_, MergeRule::Name::perModel}) {
    const MergeRules rules{{"l", MergeRule(name, {1})}};
    EXPECT_EQ(mergeTexts({R"({"l":[1]})", R"({"l":[2]})"}, rules), layerObject(R"({"l":[1,2]})"));
  }
}

TEST(MergeRuleTest, NamesAndEquality) {
  for (auto name : {MergeRule::Name::replace, MergeRule::Name::merge, MergeRule::Name::union_,
                    MergeRule::Name::perModel, MergeRule::Name::strictest}) {
    EXPECT_EQ(MergeRule::fromRaw(MergeRule::rawValue(name)), name);
  }
  EXPECT_EQ(MergeRule::rawValue(MergeRule::Name::perModel), "per-model");
  EXPECT_EQ(MergeRule::fromRaw("Replace"), std::nullopt);
  // Equality ignores a replace rule's argument; strictest lists compare item by item in order,
  // with numbers equal as decimals.
  EXPECT_EQ(MergeRule(MergeRule::Name::replace, {1}), MergeRule::replace());
  EXPECT_EQ(MergeRule::strictest({1, "a"}), MergeRule::strictest({JSONValue(JSONNumber{"1.0"}), "a"}));
  EXPECT_NE(MergeRule::strictest({1, "a"}), MergeRule::strictest({"a", 1}));
  EXPECT_NE(MergeRule::strictest({}), MergeRule::replace());
}
