/*
 * Checks RepositoryComparison, which reads named settings texts, flattens each object into entries
 * (a value at its key path, or one entry per list item) and groups entries by the exact set of
 * repositories that hold them. Groups run from most repositories to fewest, ties in the order the
 * groups started, and each entry notes whether the merged layers object already gives it. Texts
 * that are not a single JSON object with unique keys are listed as unread, and absent texts appear
 * nowhere. filtered keeps the entries a predicate accepts, and applyEntries writes entries into an
 * object.
 */
#include <gtest/gtest.h>

#include "settings/repository_comparison.hpp"

using namespace qv;
using Comparison = RepositoryComparison;
using Entry = RepositoryComparison::Entry;
using Group = RepositoryComparison::Group;
using Names = std::vector<std::string>;

namespace {

JSONValue value(std::string_view text) { return *JSONValue::parse(text); }
JSONObject comparisonObject(std::string_view text) { return *JSONObject::parse(text); }

// The flag is false for a whole value and true for a list item; inLayers says the layers already
// give it.
Entry valueEntry(KeyPath path, std::string_view json, bool inLayers = false) {
  return {std::move(path), value(json), false, inLayers};
}
Entry itemEntry(KeyPath path, std::string_view json, bool inLayers = false) {
  return {std::move(path), value(json), true, inLayers};
}

// Layers default to an empty object and rules to none, so no entry is marked as given.
Comparison compare(std::vector<Comparison::NamedText> texts, std::string_view layers = "{}",
                   const MergeRules& rules = {}) {
  return Comparison::fromTexts(texts, comparisonObject(layers), rules);
}

}  // namespace

TEST(RepositoryComparison, GroupsEntriesByTheRepositoriesThatHoldThem) {
  struct Case {
    const char* name;
    std::vector<Comparison::NamedText> texts;
    std::vector<Group> groups;
  };
  // In the last case A's s starts a group first, but the two-repository groups come before it, {A,
  // C} ahead of {B, C} because x is met before y. Numbers compare as decimals and text by Unicode
  // equivalence, and the root's own empty object gives no entry.
  const Case cases[] = {
      {"shared and own values",
       {{"A", R"({"x": 1})"}, {"B", R"({"x": 1})"}, {"C", R"({"x": 2})"}},
       {{{"A", "B"}, {valueEntry({"x"}, "1")}}, {{"C"}, {valueEntry({"x"}, "2")}}}},
      {"list items compared one by one, the larger group first",
       {{"A", R"({"l": [1, 2]})"}, {"B", R"({"l": [2]})"}},
       {{{"A", "B"}, {itemEntry({"l"}, "2")}}, {{"A"}, {itemEntry({"l"}, "1")}}}},
      {"numbers equal as decimals, objects in any order",
       {{"A", R"({"n": 1.0, "o": {"p": {"a": 1, "b": 2}}})"}, {"B", R"({"n": 1, "o": {"p": {"b": 2, "a": 1}}})"}},
       {{{"A", "B"}, {valueEntry({"n"}, "1"), valueEntry({"o", "p", "a"}, "1"), valueEntry({"o", "p", "b"}, "2")}}}},
      {"keys and texts compared as Unicode text",
       {{"A", "{\"caf\xC3\xA9\": \"\xC3\xA9\"}"}, {"B", "{\"cafe\xCC\x81\": \"e\xCC\x81\"}"}},
       {{{"A", "B"}, {valueEntry({"caf\xC3\xA9"}, "\"\xC3\xA9\"")}}}},
      {"empty containers: none at the root, one entry below it",
       {{"A", "{}"}, {"B", R"({"o": {}, "l": []})"}},
       {{{"B"}, {valueEntry({"o"}, "{}"), valueEntry({"l"}, "[]")}}}},
      {"an item held twice is one entry",
       {{"A", R"({"l": ["a", "a"]})"}},
       {{{"A"}, {itemEntry({"l"}, R"("a")")}}}},
      {"groups of one size keep the order in which they started",
       {{"A", R"({"s": 1, "x": 1})"}, {"B", R"({"y": 1})"}, {"C", R"({"x": 1, "y": 1})"}},
       {{{"A", "C"}, {valueEntry({"x"}, "1")}}, {{"B", "C"}, {valueEntry({"y"}, "1")}}, {{"A"}, {valueEntry({"s"}, "1")}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Comparison comparison = compare(c.texts);
    EXPECT_EQ(comparison.groups, c.groups);
    EXPECT_TRUE(comparison.unread.empty());
  }
}

TEST(RepositoryComparison, ReplaceRuleMakesAWholeValueOneEntry) {
  const MergeRules rules{{"o.l", MergeRule::replace()}, {"p", MergeRule::strictest({value("1")})}};
  // The replace rule on o.l makes each list one value, so [1, 2] and [2, 1] differ and split into
  // two groups, and B's matches the layers; the strictest rule does not do this, so p is still
  // compared item by item.
  const Comparison comparison = compare({{"A", R"({"o": {"l": [1, 2]}, "p": [3]})"}, {"B", R"({"o": {"l": [2, 1]}, "p": [3]})"}},
                                        R"({"o": {"l": [2, 1]}})", rules);
  const std::vector<Group> groups{
      {{"A", "B"}, {itemEntry({"p"}, "3")}},
      {{"A"}, {valueEntry({"o", "l"}, "[1, 2]")}},
      {{"B"}, {valueEntry({"o", "l"}, "[2, 1]", true)}},
  };
  EXPECT_EQ(comparison.groups, groups);
}

TEST(RepositoryComparison, MarksWhatTheLayersAlreadyGive) {
  // a matches the layers as a number; l's y is in the layers' list but x is not; m's z is not
  // given because the layers hold "z" as a scalar, not in a list.
  const Comparison comparison = compare({{"A", R"({"a": 1, "b": 2, "l": ["x", "y"], "m": ["z"], "o": {}})"}},
                                        R"({"a": 1.0, "b": 3, "l": ["y"], "m": "z", "o": {}})");
  ASSERT_EQ(comparison.groups.size(), 1u);
  const std::vector<Entry> entries{valueEntry({"a"}, "1", true), valueEntry({"b"}, "2"), itemEntry({"l"}, R"("x")"),
                                   itemEntry({"l"}, R"("y")", true), itemEntry({"m"}, R"("z")"),
                                   valueEntry({"o"}, "{}", true)};
  EXPECT_EQ(comparison.groups[0].entries, entries);
  const std::vector<Entry> outside{valueEntry({"b"}, "2"), itemEntry({"l"}, R"("x")"), itemEntry({"m"}, R"("z")")};
  EXPECT_EQ(comparison.groups[0].entriesOutsideLayers(), outside);
}

TEST(RepositoryComparison, TextsThatAreNotObjectsAreUnreadAndAbsentOnesStandNowhere) {
  const Comparison comparison = compare({{"broken", "{\"a\": "},
                                         {"list", "[1]"},
                                         {"ok", R"({"a": 1})"},
                                         {"blank", "  \n"},
                                         {"missing", std::nullopt},
                                         {"duplicate", R"({"a": 1, "a": 2})"}});
  // Unread names keep the order of the input.
  EXPECT_EQ(comparison.unread, (Names{"broken", "list", "blank", "duplicate"}));
  EXPECT_EQ(comparison.groups, (std::vector<Group>{{{"ok"}, {valueEntry({"a"}, "1")}}}));
  // A blank text is unread, so that comparison is not empty; a missing text and an empty object
  // add nothing.
  EXPECT_FALSE(compare({{"blank", ""}}).isEmpty());
  EXPECT_TRUE(compare({{"missing", std::nullopt}, {"empty", "{}"}}).isEmpty());
}

TEST(RepositoryComparison, FilteredKeepsAcceptedEntriesAndDropsEmptiedGroups) {
  const Comparison comparison = compare({{"A", R"({"x": 1, "y": 1})"}, {"B", R"({"x": 1, "z": 1})"}, {"C", "nope"}});
  // Filtering keeps the unread names; the groups of y and z lose their only entries and are
  // dropped.
  const Comparison onlyX = comparison.filtered([](const Entry& entry) { return entry.path[0] == "x"; });
  EXPECT_EQ(onlyX.groups, (std::vector<Group>{{{"A", "B"}, {valueEntry({"x"}, "1")}}}));
  EXPECT_EQ(onlyX.unread, Names{"C"});

  const Comparison none = comparison.filtered([](const Entry&) { return false; });
  EXPECT_TRUE(none.groups.empty());
  EXPECT_EQ(none.unread, Names{"C"});
  // Unread names alone keep the comparison from being empty.
  EXPECT_FALSE(none.isEmpty());
}

TEST(RepositoryComparison, ApplyEntriesWritesValuesAndJoinsItemsToLists) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string onto, result;
  };
  const Case cases[] = {
      {"an item replaces a scalar with a list", {itemEntry({"l"}, R"("c")")}, R"({"l": "x"})", R"({"l": ["c"]})"},
      {"an item already held leaves the list", {itemEntry({"l"}, R"("c")")}, R"({"l": ["c"]})", R"({"l": ["c"]})"},
      {"an item starts a missing list", {itemEntry({"l"}, R"("c")")}, "{}", R"({"l": ["c"]})"},
      {"items join in order", {itemEntry({"o", "l"}, "2"), itemEntry({"o", "l"}, "3")}, R"({"o": {"l": [1]}})",
       R"({"o": {"l": [1, 2, 3]}})"},
      {"a value creates its parents and replaces what was there",
       {valueEntry({"a", "b"}, "true"), valueEntry({"m"}, R"("x")")}, R"({"m": "y", "k": 0})",
       R"({"m": "x", "k": 0, "a": {"b": true}})"},
      {"entries the layers give are skipped", {valueEntry({"m"}, "1", true), itemEntry({"l"}, "1", true)},
       R"({"m": 0})", R"({"m": 0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Comparison::applyEntries(c.entries, comparisonObject(c.onto)), comparisonObject(c.result));
  }
}

TEST(RepositoryComparison, ManyRepositoriesShareOneGroupPerDistinctHolding) {
  // Every repository holds the common list and one value of its own; half share a second one.
  std::vector<Comparison::NamedText> texts;
  for (int i = 0; i < 200; ++i) {
    texts.push_back({"r" + std::to_string(i), R"({"l": ["a", "b"], "own": )" + std::to_string(i) +
                                                  (i % 2 ? R"(, "odd": 1.0})" : "}")});
  }
  const Comparison comparison = compare(texts);
  // 200 repositories give one group for the shared list items, one for the 100 odd-numbered ones
  // holding odd, whose 1.0 equals 1, and one per repository for its own value: 202 in all. Among
  // the single-repository groups r0's started first, so it comes third.
  ASSERT_EQ(comparison.groups.size(), 202u);
  EXPECT_EQ(comparison.groups[0].names.size(), 200u);
  EXPECT_EQ(comparison.groups[0].entries, (std::vector<Entry>{itemEntry({"l"}, R"("a")"), itemEntry({"l"}, R"("b")")}));
  EXPECT_EQ(comparison.groups[1].names.size(), 100u);
  EXPECT_EQ(comparison.groups[1].entries, std::vector<Entry>{valueEntry({"odd"}, "1")});
  EXPECT_EQ(comparison.groups[2], (Group{{"r0"}, {valueEntry({"own"}, "0")}}));
}
