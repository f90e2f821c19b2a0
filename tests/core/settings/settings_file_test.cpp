/*
 * Tests SettingsFile's five operations, each given the object wanted now, the object last written
 * and the current file text (missing or present). plan lists the changes that turn the file into
 * what is wanted, touching only what the last write put there, so members and items the file holds
 * on its own stay. update applies those changes in place and keeps the file's formatting. rewrite
 * makes the file hold exactly the object, and drift reports what the last write put in the file
 * that is now gone or different. Most tests are tables compared through summary texts, and one
 * long case checks structured records at scale.
 */
#include <gtest/gtest.h>

#include "settings/settings_file.hpp"

using namespace qv;
using Kind = PlannedChange::Kind;
using Drift = DriftChange::Kind;

namespace {

// Parses a JSON object literal and records a failure with the text if it does not parse, then
// returns an empty object so the loop over cases goes on.
JSONObject object(std::string_view text) {
  auto parsed = JSONObject::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(JSONObject{});
}

// Parses any JSON value; used only with literals in this file that parse.
JSONValue value(std::string_view text) { return *JSONValue::parse(text); }

// Turns each planned change into its summary in order, so tables compare readable texts rather
// than records.
std::vector<std::string> summaries(const std::vector<PlannedChange>& changes) {
  std::vector<std::string> out;
  for (const auto& change : changes) out.push_back(change.summary());
  return out;
}

// The same for drift changes, which have their own summary wording.
std::vector<std::string> summaries(const std::vector<DriftChange>& changes) {
  std::vector<std::string> out;
  for (const auto& change : changes) out.push_back(change.summary());
  return out;
}

using Texts = std::vector<std::string>;

}  // namespace

// Each case runs plan and update on the same three inputs, so the listed plan and the updated text
// must agree.
TEST(SettingsFile, PlansAndEditsInPlace) {
  // `written` is the last write, `next` is what is wanted now, `file` is the current text, `plan`
  // holds the expected summaries and `text` is the file after update.
  struct Case {
    const char* name;
    std::string written, next, file;
    Texts plan;
    std::string text;
  };
  // Worked case two: written ["a","b"], wanted ["a","c"], file ["a","b","d"]; "b" was written and
  // is no longer wanted, so it goes; "c" is missing, so it is appended at the end; "d" was never
  // written, so it stays, giving ["a", "d", "c"].
  const Case cases[] = {
      {"a new object member", R"({"a":1})", R"({"a":1,"b":{"c":true}})", "{\n  \"a\": 1\n}\n",
       {"Add `b`: { c }"}, "{\n  \"a\": 1,\n  \"b\": {\n    \"c\": true\n  }\n}\n"},
      {"items taken back and added, the file's own stay", R"({"k":["a","b"]})", R"({"k":["a","c"]})",
       R"({"k": ["a", "b", "d"]})", {R"(Remove "b" from `k`)", R"(Add "c" to `k`)"}, R"({"k": ["a", "d", "c"]})"},
      {"a written scalar taken back", R"({"a":1})", "{}", R"({"a": 1})", {"Remove `a`"}, "{}"},
      {"a scalar changed by hand stays", R"({"a":1})", "{}", R"({"a": 2})", {}, R"({"a": 2})"},
      {"a list emptied by taking back goes whole", R"({"k":["a"]})", "{}", R"({"k": ["a"]})", {"Remove `k`"}, "{}"},
      {"a list keeps the file's own items", R"({"k":["a"]})", "{}", R"({"k": ["a", "x"]})", {R"(Remove "a" from `k`)"},
       R"({"k": ["x"]})"},
      // A value wanted with another kind changes in one step, from what the file holds.
      {"a written list wanted as a scalar", R"({"k":["a"]})", R"({"k":"s"})", R"({"k": ["a"]})",
       {R"(Change `k` from ["a"] to "s")"}, R"({"k": "s"})"},
      {"a written list wanted as an object", R"({"k":["a"]})", R"({"k":{"x":1}})", R"({"k": ["a", "own"]})",
       {R"(Change `k` from ["a", "own"] to { x })"}, "{\"k\": {\n    \"x\": 1\n  }}"},
      {"a written object wanted as a scalar", R"({"o":{"x":1}})", R"({"o":5})", R"({"o": {"x": 1, "y": 2}})",
       {"Change `o` from { x, y } to 5"}, R"({"o": 5})"},
      {"an emptied object goes without a change of its own", R"({"o":{"x":1}})", "{}", "{\"o\": {\"x\": 1}, \"p\": 0}",
       {"Remove `o.x`"}, R"({"p": 0})"},
      {"an object keeps the file's own members", R"({"o":{"x":1}})", "{}", R"({"o": {"x": 1, "y": 2}})",
       {"Remove `o.x`"}, R"({"o": {"y": 2}})"},
      {"an emptied object still wanted stays", R"({"o":{"x":1}})", R"({"o":{}})", R"({"o": {"x": 1}})",
       {"Remove `o.x`"}, R"({"o": {}})"},
      {"numbers equal as decimals", "{}", R"({"a":1})", R"({"a": 1.0})", {}, R"({"a": 1.0})"},
      // Every item of the file equal to a stale one goes, however it is written; each stale
      // item of the last write is one change, in the written order.
      {"repeated and differently written items taken back", R"({"k":["a","a",1]})", R"({"k":[]})",
       R"({"k": ["a", 1.0, "own", "a"]})", {R"(Remove "a" from `k`)", R"(Remove "a" from `k`)", "Remove 1 from `k`"},
       R"({"k": ["own"]})"},
      // 0.1 and 0.10000000000000001 are different values with the same hash (the same double).
      {"items sharing a hash are told apart", R"({"k":[0.1]})", R"({"k":[0.2]})",
       R"({"k": [0.10000000000000001, 0.1, "own"]})", {"Remove 0.1 from `k`", "Add 0.2 to `k`"},
       R"({"k": [0.10000000000000001, "own", 0.2]})"},
      {"an item sharing a hash with a file's item is added", "{}", R"({"k":[0.1]})", R"({"k": [0.10000000000000001]})",
       {"Add 0.1 to `k`"}, R"({"k": [0.10000000000000001, 0.1]})"},
      {"an item wanted twice is added twice", "{}", R"({"k":["x","x"]})", R"({"k": []})",
       {R"(Add "x" to `k`)", R"(Add "x" to `k`)"}, R"({"k": ["x", "x"]})"},
      {"a kind change is a change", "{}", R"({"k":{"a":1}})", R"({"k": [1]})", {"Change `k` from [1] to { a }"},
       "{\"k\": {\n    \"a\": 1\n  }}"},
      {"removals come first, then additions in member order", R"({"a":1,"o":{"x":true}})", R"({"z":1,"o":{"y":2}})",
       "{\n  \"a\": 1,\n  \"o\": {\n    \"x\": true\n  }\n}\n", {"Remove `a`", "Remove `o.x`", "Add `z`: 1", "Add `o.y`: 2"},
       "{\n  \"o\": {\n    \"y\": 2\n  },\n  \"z\": 1\n}\n"},
  };
  // plan and update take the wanted object first, then the last write, then the file text.
  for (const auto& c : cases) {
    const auto planned = SettingsFile::plan(object(c.next), object(c.written), c.file);
    // ASSERT stops the test on a failed plan, since the next line dereferences it.
    ASSERT_TRUE(planned.has_value()) << c.name;
    EXPECT_EQ(summaries(*planned), c.plan) << c.name;
    EXPECT_EQ(SettingsFile::update(object(c.next), object(c.written), c.file), c.text) << c.name;
  }
}

// Checks a PlannedChange record's fields: path keys, kind, the file's current value, the new
// value, and whether the change overrides a value the file holds that the last write did not put
// there.
TEST(SettingsFile, ChangeRecordsAndOverrides) {
  // Wants o.a = 3 in every call and expects exactly one change, so front() is the change for o.a.
  auto change = [](std::string_view written, std::string_view file) {
    const auto planned = SettingsFile::plan(object(R"({"o":{"a":3}})"), object(written), file);
    EXPECT_TRUE(planned.has_value() && planned->size() == 1) << written << " " << file;
    return planned->front();
  };
  // The file still holds the written 1, so the old value is 1 and nothing is overridden.
  EXPECT_EQ(change(R"({"o":{"a":1}})", R"({"o":{"a":1}})"),
            (PlannedChange{{"o", "a"}, Kind::change, JSONValue(1), JSONValue(3), false}));
  // Written 1 but the file holds 2, so the change replaces a value set by hand.
  EXPECT_TRUE(change(R"({"o":{"a":1}})", R"({"o":{"a":2}})").overrides);
  // Nothing was written, so any value the file holds counts as its own.
  EXPECT_TRUE(change("{}", R"({"o":{"a":2}})").overrides);
  // Below a written member that is not an object, nothing counts as written.
  EXPECT_TRUE(change(R"({"o":5})", R"({"o":{"a":2}})").overrides);
  // A kind change overrides only what the last write did not put there.
  const auto kindChange = [](std::string_view file) {
    // The last write put the list ["a"] at k and "s" is wanted now; only the file text varies.
    return SettingsFile::plan(object(R"({"k":"s"})"), object(R"({"k":["a"]})"), file).value();
  };
  // The file holds only what was written, so the whole list is replaced without overriding; the
  // old value is the file's list.
  EXPECT_EQ(kindChange(R"({"k": ["a"]})"),
            (std::vector<PlannedChange>{{{"k"}, Kind::change, value(R"(["a"])"), JSONValue("s"), false}}));
  // The file's own "own" item would be lost in the kind change, so it overrides.
  EXPECT_TRUE(kindChange(R"({"k": ["a", "own"]})").front().overrides);
  EXPECT_EQ(change(R"({"o":{"a":1}})", R"({"o":{"a":1}})").summary(), "Change `o.a` from 1 to 3");

  // A member absent from both file and last write is added whole, with no old value, and the
  // file's own x gets no change.
  const auto added = SettingsFile::plan(object(R"({"p":{"q":true}})"), object("{}"), R"({"x": 0})");
  EXPECT_EQ(*added, (std::vector<PlannedChange>{{{"p"}, Kind::add, std::nullopt, value(R"({"q":true})"), false}}));
}

// A missing file and a whitespace-only one behave alike: read yields no object, and plan adds
// every wanted member whole, ignoring the last write, so `a` is added as [1, 2] rather than adding
// only item 2.
TEST(SettingsFile, MissingOrBlankFiles) {
  const JSONObject next = object(R"({"a":[1,2],"b":{"c":true}})");
  for (std::optional<std::string_view> text : {std::optional<std::string_view>(), std::optional<std::string_view>("  \n\t")}) {
    EXPECT_EQ(SettingsFile::read(text).value(), std::nullopt);
    EXPECT_EQ(summaries(*SettingsFile::plan(next, object(R"({"a":[1]})"), text)), (Texts{"Add `a`: [1, 2]", "Add `b`: { c }"}));
    // The default layout: two-space indents, one member per line, short lists inline, ending with
    // a newline.
    const std::string fresh = "{\n  \"a\": [1, 2],\n  \"b\": {\n    \"c\": true\n  }\n}\n";
    EXPECT_EQ(SettingsFile::update(next, object("{}"), text), fresh);
    EXPECT_EQ(SettingsFile::rewrite(next, text), fresh);
  }
  // Other Unicode spaces are content.
  EXPECT_FALSE(SettingsFile::read("\u00a0").has_value());
}

// Each bad text gives the same error from every operation: a top level that is not an object, a
// repeated key, or broken JSON with its offset, here 5, just past the five characters of `{"a":`.
TEST(SettingsFile, ErrorsFromEveryOperation) {
  // Empty wanted and written objects make the file text alone decide the outcome.
  const JSONObject empty;
  for (const auto& [text, error] : {std::pair<std::string_view, JSONFileError>{"[1]", JSONFileError::notAnObject()},
                                    {R"({"a":1,"a":2})", JSONFileError::duplicateKey("a")},
                                    {"{\"a\":", JSONFileError::invalidJSON(5, "unexpected end of text")}}) {
    EXPECT_EQ(SettingsFile::read(text).error(), error) << text;
    EXPECT_EQ(SettingsFile::plan(empty, empty, text).error(), error) << text;
    EXPECT_EQ(SettingsFile::update(empty, empty, text).error(), error) << text;
    EXPECT_EQ(SettingsFile::rewrite(empty, text).error(), error) << text;
    EXPECT_EQ(SettingsFile::drift(text, empty).error(), error) << text;
  }
}

// rewrite keeps a surviving member's own spacing (`"a" : 1`), drops the member only the file had
// and adds n in the default layout.
TEST(SettingsFile, RewriteHoldsExactlyTheObject) {
  EXPECT_EQ(SettingsFile::rewrite(object(R"({"a":1,"n":2})"), "{\n  \"a\" : 1,\n  \"own\": true\n}\n"),
            "{\n  \"a\" : 1,\n  \"n\": 2\n}\n");
  EXPECT_EQ(SettingsFile::read(R"({"b":1})").value(), object(R"({"b":1})"));
}

// Each case gives the file text or none, the last written object and the expected drift summaries;
// drift takes the file first, unlike plan.
TEST(SettingsFile, Drift) {
  struct Case {
    std::optional<std::string_view> file;
    std::string written;
    Texts drift;
  };
  // Items in another order or extra items are not drift ([2,3,1] against written [1,2]); an
  // emptied object reports its lost member; 1.0 equals 1; of two written numbers the file holding
  // only 0.10000000000000001 loses 0.1.
  const Case cases[] = {
      {R"({"a":2})", R"({"a":1})", {"`a` was changed from 1 to 2"}},
      {std::nullopt, R"({"a":{"b":1},"c":[1]})", {"`a` was removed", "`c` was removed"}},
      {"", "{}", {}},
      {R"({"k":[2,3,1]})", R"({"k":[1,2]})", {}},
      {R"({"k":[2]})", R"({"k":[1,2]})", {"1 was removed from `k`"}},
      {R"({"o":{"x":"y"},"own":1})", R"({"o":{"x":{"deep":true}}})", {"`o.x` was changed from { deep } to \"y\""}},
      {R"({"o":{}})", R"({"o":{"x":1}})", {"`o.x` was removed"}},
      {R"({"a":1.0})", R"({"a":1})", {}},
      {R"({"k":[0.10000000000000001]})", R"({"k":[0.1,0.10000000000000001]})", {"0.1 was removed from `k`"}},
  };
  // ASSERT stops the test on a failed drift, since the next line dereferences it.
  for (const auto& c : cases) {
    const auto found = SettingsFile::drift(c.file, object(c.written));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(summaries(*found), c.drift) << c.file.value_or("<missing>") << " / " << c.written;
  }
  // A DriftChange holds the path, the kind, the written value and the file's value.
  EXPECT_EQ(*SettingsFile::drift(R"({"a":{"b":2}})", object(R"({"a":{"b":1}})")),
            (std::vector<DriftChange>{{{"a", "b"}, Drift::changed, JSONValue(1), JSONValue(2)}}));
  // With no file, each written top-level member is reported removed whole, with no file value.
  EXPECT_EQ(*SettingsFile::drift(std::nullopt, object(R"({"c":[1]})")),
            (std::vector<DriftChange>{{{"c"}, Drift::removed, value("[1]"), std::nullopt}}));
}

// Every kind's raw text maps back to the same kind, and raw texts are hyphenated, so a camel-case
// name is not accepted.
TEST(SettingsFile, KindTexts) {
  for (auto kind : {Kind::add, Kind::change, Kind::remove, Kind::addItem, Kind::removeItem}) {
    EXPECT_EQ(PlannedChange::fromRaw(PlannedChange::rawValue(kind)), kind);
  }
  for (auto kind : {Drift::changed, Drift::removed, Drift::itemRemoved}) {
    EXPECT_EQ(DriftChange::fromRaw(DriftChange::rawValue(kind)), kind);
  }
  EXPECT_EQ(PlannedChange::rawValue(Kind::removeItem), "remove-item");
  EXPECT_EQ(DriftChange::rawValue(Drift::itemRemoved), "item-removed");
  EXPECT_EQ(PlannedChange::fromRaw("addItem"), std::nullopt);
  // Long values are cut in summaries; a change's path joins its keys with ".".
  const PlannedChange longChange{{"a", "b"}, Kind::add, std::nullopt, JSONValue(std::string(100, 'x'))};
  EXPECT_EQ(longChange.summary(), "Add `a.b`: \"" + std::string(58, 'x') + "\u2026");
}

// Long lists and objects are searched by value, not item by item: these sizes took seconds
// when every item was looked for by a walk through the other list.
TEST(SettingsFile, LongListsAndObjectsInAnyOrder) {
  // Written rules are 0 to 19999 and wanted rules are 10000 to 29999, so plan gives 10000 removals
  // and 10000 additions, count changes in all, while `o` is equal in both and gives none.
  constexpr int count = 20000;
  auto rule = [](int i) { return "Bash(task-" + std::to_string(i) + ":*)"; };
  JSONValue::Array written, wanted, file;
  for (int i = 0; i < count; ++i) written.push_back(rule(i));
  for (int i = count / 2; i < count + count / 2; ++i) wanted.push_back(rule(i));
  // The file lists rules 19999 down to 0, then its own item.
  for (int i = count; i-- > 0;) file.push_back(rule(i));  // the file holds them the other way round
  file.push_back("own");
  JSONObject members, reversed;
  for (int i = 0; i < count; ++i) members.members.push_back({"key" + std::to_string(i), i});
  for (int i = count; i-- > 0;) reversed.members.push_back({"key" + std::to_string(i), i});
  const JSONObject next{{"k", wanted}, {"o", members}};
  const JSONObject last{{"k", written}, {"o", members}};
  // The file text is the default layout of the reversed list and reversed object.
  const std::string text = JSONObject{{"k", file}, {"o", reversed}}.formatDefault();

  const auto planned = SettingsFile::plan(next, last, text).value();
  ASSERT_EQ(planned.size(), static_cast<std::size_t>(count));
  // Removals come first in written order, rules 0 to 9999, then additions in wanted order, rules
  // 20000 to 29999.
  for (int i = 0; i < count / 2; ++i) {
    ASSERT_EQ(planned[i], (PlannedChange{{"k"}, Kind::removeItem, JSONValue(rule(i)), std::nullopt})) << i;
    ASSERT_EQ(planned[count / 2 + i], (PlannedChange{{"k"}, Kind::addItem, std::nullopt, JSONValue(rule(count + i))})) << i;
  }
  // update's text is read back; 20000 file rules lose 10000 and gain 10000, plus "own", giving
  // count + 1 items.
  const JSONObject updated = SettingsFile::read(SettingsFile::update(next, last, text).value()).value().value();
  const JSONValue::Array& list = *updated.getValue("k")->ifArray();
  ASSERT_EQ(list.size(), static_cast<std::size_t>(count + 1));
  // The kept rules stay in the file's order, 19999 down to 10000 at indices 0 to 9999, so "own"
  // lands at index 10000 and the additions follow it.
  EXPECT_EQ(list.front(), JSONValue(rule(count - 1)));
  EXPECT_EQ(list[count / 2], JSONValue("own"));
  EXPECT_EQ(list.back(), JSONValue(rule(count + count / 2 - 1)));
  // The object kept its members in the file's order.
  const JSONObject& object = *updated.getValue("o")->ifObject();
  ASSERT_EQ(object.members.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(object.members.front().key, "key" + std::to_string(count - 1));
  EXPECT_EQ(object.members.back().value, JSONValue(0));

  // The file holds every written rule, in another order, so there is no drift from the last write.
  EXPECT_EQ(SettingsFile::drift(text, last).value(), std::vector<DriftChange>{});
  // Measured against the wanted list, rules 20000 to 29999 are missing from the file, giving 10000
  // item removals in that list's order.
  const auto drifted = SettingsFile::drift(text, next).value();
  ASSERT_EQ(drifted.size(), static_cast<std::size_t>(count / 2));
  EXPECT_EQ(drifted.front(), (DriftChange{{"k"}, Drift::itemRemoved, JSONValue(rule(count)), std::nullopt}));
  EXPECT_EQ(drifted.back(), (DriftChange{{"k"}, Drift::itemRemoved, JSONValue(rule(count + count / 2 - 1)), std::nullopt}));
}
