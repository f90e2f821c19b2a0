/*
 * Tests SettingsCatalog, which decodes a JSON resource of setting descriptions and answers
 * questions about them. Each test passes text through SettingsCatalog::decode, either directly or
 * through catalogOf, which wraps a bare settings array in an object and builds a catalog from the
 * result. The cases check the decoded fields of a CatalogSetting, that one bad setting rejects the
 * whole resource, the text kept for strictness numbers, key groups and repeated keys, the derived
 * merge rules, scopes chosen per value, name patterns and which planned changes need trust.
 */
#include <gtest/gtest.h>

#include "settings/settings_catalog.hpp"
#include "settings/settings_file.hpp"

using namespace qv;
using Kind = SettingsFileKind;

namespace {

// Wraps the array as the value of a "settings" member so that cases can list settings alone. A
// decode failure is reported along with the text, and an empty catalog comes back so the calling
// test goes on without dereferencing an empty optional.
SettingsCatalog catalogOf(std::string_view settingsJSON) {
  const auto file = SettingsCatalog::decode(std::string("{\"settings\": ") + std::string(settingsJSON) + "}");
  EXPECT_TRUE(file.has_value()) << settingsJSON;
  return SettingsCatalog(file ? file->settings : std::vector<CatalogSetting>{});
}

// Dereferences the parse result without a check, so it suits only valid JSON, which is all its
// callers pass.
JSONValue parsed(std::string_view text) { return *JSONValue::parse(text); }

}  // namespace

TEST(SettingsCatalog, DecodesEveryField) {
  // The top-level "version" and the setting's "comment" have no matching field, yet decoding
  // succeeds, so unknown members are dropped rather than rejected.
  const auto file = SettingsCatalog::decode(R"({"version": 3, "settings": [{
      "key": "permissions.defaultMode", "topic": "Permissions", "type": "string",
      "values": ["default", "plan"], "valueScopes": {"plan": ["user"]}, "valueSince": {"plan": "1.0.2"},
      "names": [{"name": "x*", "scopes": ["managed"], "values": ["on"]}, {"name": "*", "scopes": []}],
      "scopes": ["user", "project", "local", "managed", "global"], "requiresTrust": true,
      "status": "deprecated", "replacedBy": "mode", "merge": "strictest", "strictness": ["plan", true, 5.0],
      "docs": "https://example.com/settings#mode", "comment": "ignored"
    }, {"key": "env", "type": "object", "scopes": [], "topic": null}]})");
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(file->settings.size(), 2u);
  CatalogSetting expected;
  expected.key = "permissions.defaultMode";
  expected.topic = "Permissions";
  expected.type = CatalogSetting::ValueType::string;
  expected.values = std::vector<std::string>{"default", "plan"};
  expected.valueScopes = std::map<std::string, std::vector<Kind>>{{"plan", {Kind::user}}};
  expected.valueSince = std::map<std::string, std::string>{{"plan", "1.0.2"}};
  // A names entry without "values" decodes to nullopt, while an empty "scopes" list stays an empty
  // list.
  expected.names = std::vector<CatalogSetting::NameScope>{{"x*", {Kind::managed}, std::vector<std::string>{"on"}},
                                                           {"*", {}, std::nullopt}};
  expected.scopes = {Kind::user, Kind::project, Kind::local, Kind::managed, Kind::global};
  expected.requiresTrust = true;
  expected.status = CatalogSetting::Status::deprecated;
  expected.replacedBy = "mode";
  expected.merge = MergeRule::Name::strictest;
  // The strictness list mixes a string, a boolean and a number, and 5.0 in the text compares equal
  // to the scalar built from 5.
  expected.strictness = std::vector<CatalogScalar>{{"plan"}, {true}, {5}};
  expected.docs = "https://example.com/settings#mode";
  EXPECT_EQ(file->settings[0], expected);
  EXPECT_FALSE(file->settings[1].topic.has_value());  // null counts as absent
}

TEST(SettingsCatalog, OneMalformedSettingSpoilsTheWholeResource) {
  // Each text breaks one rule: missing scopes; an unknown type, scope, status or merge name; a
  // null or nested strictness entry; a docs text that is not an address; a name entry without
  // scopes; a value scope given as a string; a non-boolean trust flag; a non-string key; or a
  // wrong top-level shape.
  const char* malformed[] = {
      R"({"settings": [{"key": "a", "type": "string"}]})",  // no scopes
      R"({"settings": [{"key": "a", "type": "text", "scopes": []}]})",
      R"({"settings": [{"key": "a", "type": "string", "scopes": ["everywhere"]}]})",
      R"({"settings": [{"key": "a", "type": "string", "scopes": [], "status": "gone"}]})",
      R"({"settings": [{"key": "a", "type": "string", "scopes": [], "merge": "append"}]})",
      R"({"settings": [{"key": "a", "type": "string", "scopes": [], "strictness": [null]}]})",
      R"({"settings": [{"key": "a", "type": "string", "scopes": [], "strictness": [[1]]}]})",
      R"({"settings": [{"key": "a", "type": "string", "scopes": [], "docs": "not an address"}]})",
      R"({"settings": [{"key": "a", "type": "string", "scopes": [], "names": [{"name": "x"}]}]})",
      R"({"settings": [{"key": "a", "type": "string", "scopes": [], "valueScopes": {"x": "user"}}]})",
      R"({"settings": [{"key": "a", "type": "string", "scopes": [], "requiresTrust": "yes"}]})",
      R"({"settings": [{"key": 1, "type": "string", "scopes": []}]})",
      R"({"settings": {}})",
      R"({"items": []})",
      R"([])",
      "not json",
  };
  for (const char* text : malformed) {
    EXPECT_FALSE(SettingsCatalog::decode(text).has_value()) << text;
  }
  // An empty settings array decodes to no settings, so the rejections above come from the broken
  // rule and not from the list.
  const auto empty = SettingsCatalog::decode(R"({"settings": []})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->settings.empty());
}

TEST(SettingsCatalog, StrictnessNumbersAreWrittenBackShortest) {
  struct Case {
    const char* written;
    const char* text;
  };
  // Written number against kept text: exponents and trailing zeros go ("5e0" and "5.0" become "5",
  // "-2.50" becomes "-2.5"), negative zero becomes "0", "1E3" becomes "1000", and 0.0001 stays
  // plain while 0.00001 switches to "1e-05".
  const Case cases[] = {{"5", "5"},          {"5.0", "5"},       {"5e0", "5"},          {"-0", "0"},
                        {"0.25", "0.25"},    {"0.5", "0.5"},     {"0.0001", "0.0001"},  {"0.00001", "1e-05"},
                        {"-2.50", "-2.5"},   {"1E3", "1000"},    {"123.456", "123.456"}};
  for (const auto& c : cases) {
    const auto file = SettingsCatalog::decode(std::string(R"({"settings": [{"key": "a", "type": "number",
        "scopes": [], "strictness": [)") + c.written + "]}]}");
    ASSERT_TRUE(file.has_value()) << c.written;
    // strictness is optional, hence the dereference. ifNumber gives null for a scalar that is not
    // a number, which the next assertion catches.
    const JSONNumber* number = (*file->settings[0].strictness)[0].value.ifNumber();
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->text, c.text) << c.written;
  }
}

TEST(SettingsCatalog, KeysGroupsAndRepeats) {
  // Every proper prefix of a dotted key becomes a group: "a.b.c" yields "a" and "a.b", and "x..y"
  // adds only "x". "a.d" appears four times with different merge names.
  const auto catalog = catalogOf(R"([
      {"key": "a.b.c", "type": "string", "scopes": ["user"]},
      {"key": "a.d", "type": "array", "scopes": [], "merge": "replace"},
      {"key": "x..y", "type": "string", "scopes": []},
      {"key": "a.d", "type": "array", "scopes": ["user"], "merge": "union"},
      {"key": "a.d", "type": "array", "scopes": [], "merge": "strictest", "strictness": [1]},
      {"key": "a.d", "type": "array", "scopes": [], "merge": "per-model"}])");
  EXPECT_EQ(catalog.groups(), (std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>{"a", "a.b", "x"}));
  // A proper prefix is a group, but the full setting key "a.b.c" is not.
  EXPECT_TRUE(catalog.isGroup(KeyPath{"a", "b"}));
  EXPECT_FALSE(catalog.isGroup(KeyPath{"a", "b", "c"}));
  ASSERT_NE(catalog.settingAt(KeyPath{"a", "b", "c"}), nullptr);
  EXPECT_EQ(catalog.settingAt(KeyPath{"a", "b", "c"})->key, "a.b.c");
  EXPECT_EQ(catalog.setting("A.B.C"), nullptr);  // keys match with their case
  // The first setting of a key answers lookups; the last rule of a key wins.
  EXPECT_EQ(catalog.setting("a.d")->merge, MergeRule::Name::replace);
  EXPECT_EQ(catalog.settings().size(), 6u);
  // The entries for "a.d" say replace, union, strictest with [1] and per-model. The stored rule is
  // the strictest one, so the later per-model entry does not override it.
  EXPECT_EQ(catalog.mergeRules().at("a.d"), MergeRule::strictest({JSONValue(1)}));
}

TEST(SettingsCatalog, MergeRulesHoldOnlyStrictestAndWholeValueReplace) {
  // Only merge names that make a rule appear: "replace" on the array and object-or-false settings,
  // and "strictest" with or without a list. "replace" on the boolean "flag", union, per-model and
  // a missing merge leave no entry.
  const auto catalog = catalogOf(R"([
      {"key": "flag", "type": "boolean", "scopes": [], "merge": "replace"},
      {"key": "list", "type": "array", "scopes": [], "merge": "replace"},
      {"key": "line", "type": "object-or-false", "scopes": [], "merge": "replace"},
      {"key": "mode", "type": "string", "scopes": [], "merge": "strictest"},
      {"key": "sandbox", "type": "boolean", "scopes": [], "merge": "strictest", "strictness": [false, true]},
      {"key": "allow", "type": "array", "scopes": [], "merge": "union"},
      {"key": "models", "type": "object", "scopes": [], "merge": "per-model"},
      {"key": "env", "type": "object", "scopes": []}])");
  // "strictest" without a strictness list gives a rule with an empty order, not a missing rule.
  const MergeRules expected{{"list", MergeRule::replace()},
                            {"line", MergeRule::replace()},
                            {"mode", MergeRule::strictest({})},
                            {"sandbox", MergeRule::strictest({JSONValue(false), JSONValue(true)})}};
  EXPECT_EQ(catalog.mergeRules(), expected);
}

TEST(CatalogSetting, ScopesForValue) {
  // valueScopes is keyed by a value's text. true and the string "true" both reach the "true"
  // entry, and 1.0 keeps its written form while 1 does not match. Arrays, null and unmatched
  // values fall back to the setting's own scopes.
  const auto catalog = catalogOf(R"([{"key": "k", "type": "any", "scopes": ["project"],
      "valueScopes": {"true": ["user"], "1.0": ["local"]}}])");
  const CatalogSetting& setting = *catalog.setting("k");
  struct Case {
    const char* value;
    std::vector<Kind> scopes;
  };
  const Case cases[] = {{"true", {Kind::user}},   {"false", {Kind::project}}, {"\"true\"", {Kind::user}},
                        {"1.0", {Kind::local}},   {"1", {Kind::project}},     {"[true]", {Kind::project}},
                        {"null", {Kind::project}}};
  for (const auto& c : cases) EXPECT_EQ(setting.scopesForValue(parsed(c.value)), c.scopes) << c.value;
  // An object has no value key. A number keeps its written text, so "1e3" is not rewritten as
  // "1000" the way strictness numbers are.
  EXPECT_EQ(CatalogSetting::valueKey(parsed("{}")), std::nullopt);
  EXPECT_EQ(CatalogSetting::valueKey(parsed("1e3")), "1e3");
}

TEST(CatalogSetting, NameScopePatterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // '*' matches any run of characters, including none, and the rest must match in order. So
  // "ab*ba" needs four characters, "a**b" matches "ab", and "a*b*c" rejects "acb". A precomposed
  // accented letter in the pattern matches a base letter plus a combining accent in the name.
  const Case cases[] = {
      {"ab*ba", "aba", false},  {"ab*ba", "abba", true},   {"x*", "x", true},        {"x*", "yx", false},
      {"*", "", true},          {"*", "anything", true},   {"a*b*c", "abc", true},   {"a*b*c", "axbyc", true},
      {"a*b*c", "ac", false},   {"a*b*c", "acb", false},   {"exact", "exact", true}, {"exact", "exactly", false},
      {"*_KEY", "API_KEY", true}, {"a**b", "ab", true},    {"\xc3\xa9*", "e\xcc\x81t\xc3\xa9", true},
      {"*x", "\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    const CatalogSetting::NameScope scope{c.pattern, {}, std::nullopt};
    EXPECT_EQ(scope.matches(c.name), c.matches) << c.pattern << " ~ " << c.name;
  }
}

TEST(SettingsCatalog, TrustRequiringKeys) {
  // "a" needs trust, its child "a.b" sets the flag to false, "h" needs trust and "m" has no flag.
  const auto catalog = catalogOf(R"([
      {"key": "a", "type": "object", "scopes": [], "requiresTrust": true},
      {"key": "a.b", "type": "object", "scopes": [], "requiresTrust": false},
      {"key": "h", "type": "object", "scopes": [], "requiresTrust": true},
      {"key": "m", "type": "string", "scopes": []}])");
  using K = PlannedChange::Kind;
  const auto change = [](KeyPath path, K kind) { return PlannedChange{std::move(path), kind, std::nullopt, std::nullopt, false}; };
  struct Case {
    std::vector<PlannedChange> changes;
    std::vector<std::string> keys;
  };
  // Two changes under "a" report it once. Removals of either kind report nothing, and a path under
  // "a.b" follows that key's false flag. Keys appear once each, in order of first appearance, so
  // "h" comes before "a". Unknown and empty paths report nothing.
  const Case cases[] = {
      {{change({"a", "x", "c"}, K::add), change({"a", "y"}, K::change)}, {"a"}},
      {{change({"a"}, K::remove), change({"h"}, K::removeItem)}, {}},
      {{change({"a", "b", "c"}, K::add)}, {}},  // the longest key decides
      {{change({"m"}, K::change), change({"h", "x"}, K::addItem), change({"a"}, K::add), change({"h"}, K::change)}, {"h", "a"}},
      {{change({"unknown", "x"}, K::add), change({}, K::add)}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog.trustRequiringKeys(c.changes), c.keys);
}
