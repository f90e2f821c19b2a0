/*
 * Tests SettingsCompletion, which takes settings text, a cursor offset and a layer file and offers
 * key or value choices with the byte range they replace. Each call rebuilds the same small catalog
 * through fixtureCatalog. completeAt removes a "|" marker to find the cursor, and the keys and
 * values helpers build the expected completion. Tables of cases cover where keys and values go,
 * places where nothing goes, ranges at every cursor of malformed texts, the shared catalog, the
 * kind's raw texts and default values by type.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "settings/settings_completion.hpp"

using namespace qv;

namespace qv {
// Readable failures.
void PrintTo(const Completion& completion, std::ostream* out) {
  *out << rawValue(completion.kind) << " " << completion.range.start << ".." << completion.range.end;
  // Each choice is printed in brackets after the kind and range, so a failed comparison shows
  // which choice differs.
  for (const auto& choice : completion.choices) *out << " [" << choice << "]";
}
}  // namespace qv

namespace {

SettingsCatalog fixtureCatalog() {
  // The catalog mixes letter cases ("Banner") and nests three keys under "permissions". It gives
  // allowed strings to two settings and keeps "bypassPermissions" to the user file through
  // valueScopes. It also has a key whose only scope is managed, which no expected list contains.
  const auto file = SettingsCatalog::decode(R"({"settings": [
    {"key": "model", "type": "string", "values": ["opus", "sonnet"], "scopes": ["user", "project"]},
    {"key": "Banner", "type": "string", "scopes": ["user", "project"]},
    {"key": "autoUpdates", "type": "boolean", "scopes": ["user", "project"]},
    {"key": "cleanupPeriodDays", "type": "number", "scopes": ["user"]},
    {"key": "env", "type": "object", "scopes": ["user", "project"]},
    {"key": "permissions.allow", "type": "array", "scopes": ["user", "project"]},
    {"key": "permissions.defaultMode", "type": "string", "values": ["default", "plan", "bypassPermissions"],
     "valueScopes": {"bypassPermissions": ["user"]}, "scopes": ["user", "project"]},
    {"key": "permissions.deny", "type": "array", "scopes": ["user", "project"]},
    {"key": "managedOnly", "type": "boolean", "scopes": ["managed"]}
  ]})");
  EXPECT_TRUE(file.has_value());
  return SettingsCatalog(file ? file->settings : std::vector<CatalogSetting>{});
}

// The text with its cursor marked by "|".
std::optional<Completion> completeAt(std::string marked, LayerFile file = LayerFile::user) {
  // The marker's offset equals the cursor offset once the marker is erased, since the bytes before
  // it do not move.
  const std::size_t cursor = marked.find('|');
  EXPECT_NE(cursor, std::string::npos) << marked;
  marked.erase(cursor, 1);
  // The cursor is a signed 64-bit offset, so later tests can also pass -1.
  return SettingsCompletion{fixtureCatalog(), file}.complete(marked, static_cast<std::int64_t>(cursor));
}

// The range runs from start to end in bytes. For {"mo with the cursor at the end, 1..4 covers "mo
// including its opening quote.
Completion keys(std::size_t start, std::size_t end, std::vector<std::string> choices) {
  return {Completion::Kind::key, {start, end}, std::move(choices)};
}
Completion values(std::size_t start, std::size_t end, std::vector<std::string> choices) {
  return {Completion::Kind::value, {start, end}, std::move(choices)};
}

// A key choice is a whole member holding the setting's default value: true for a boolean, 0 for a
// number, "" for a string without allowed values and {} for an object. The "permissions" group
// also gets an empty object.
const std::string kAutoUpdates = R"("autoUpdates": true)";
const std::string kBanner = R"("Banner": "")";
const std::string kCleanup = R"("cleanupPeriodDays": 0)";
const std::string kEnv = R"("env": {})";
const std::string kModel = R"("model": "opus")";
const std::string kPermissions = R"("permissions": {})";

// file defaults to the user file, so only rows about filtering by file name one.
struct Case {
  const char* name;
  std::string marked;
  std::optional<Completion> expected;
  LayerFile file = LayerFile::user;
};

}  // namespace

TEST(SettingsCompletion, KeyPlaces) {
  // Choices sort without regard to case, so "Banner" falls between "autoUpdates" and
  // "cleanupPeriodDays", and "permissions" appears once for its three keys. The repository file
  // drops "cleanupPeriodDays", whose only scope is user. A closing quote after the letters joins
  // the range (1..5), and with a colon already there the choice is the bare quoted key. Keys
  // already in the object are left out wherever they stand.
  const Case cases[] = {
      {"every first part once, without regard to case", "{|}",
       keys(1, 1, {kAutoUpdates, kBanner, kCleanup, kEnv, kModel, kPermissions})},
      {"only keys that work in the file", "{|}", keys(1, 1, {kAutoUpdates, kBanner, kEnv, kModel, kPermissions}),
       LayerFile::repository},
      {"typed letters at the end of the text", R"({"mo|)", keys(1, 4, {kModel})},
      {"typed letters in another case", R"({"MO|)", keys(1, 4, {kModel})},
      {"closing quote at the cursor, colon after", R"({"mo|": 1})", keys(1, 5, {R"("model")"})},
      {"the key under the cursor is not offered again", R"({"model|": 1})", std::nullopt},
      {"keys after the cursor are left out", R"({|"model": 1, "env": {}, "permissions": {}})",
       keys(1, 1, {kAutoUpdates, kBanner, kCleanup})},
      {"an unfinished string stops at its line's end", "{\"|\n  \"env\": {}}",
       keys(1, 2, {kAutoUpdates, kBanner, kCleanup, kModel, kPermissions})},
      {"keys of a group", R"({"permissions": {|}})",
       keys(17, 17, {R"("allow": [])", R"("defaultMode": "default")", R"("deny": [])"})},
      {"keys of a group, sorted", R"({"permissions": {"D|)",
       keys(17, 19, {R"("defaultMode": "default")", R"("deny": [])"})},
      {"no keys under a key that is not a group", R"({"env": {|}})", std::nullopt},
      {"cursor in a literal followed by a comma", R"({"autoUpdates": tr|ue, })",
       keys(18, 18, {kBanner, kCleanup, kEnv, kModel, kPermissions})},
      {"extra closing brackets are ignored", R"(]}{"a|)", keys(3, 5, {kAutoUpdates})},
      {"nothing fits", R"({"zz|)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(completeAt(c.marked, c.file), c.expected) << c.name;
}

TEST(SettingsCompletion, ValuePlaces) {
  // A value range starts at a string's opening quote and includes its closing quote. In {"model":
  // "S"} with the cursor after S, 10..13 covers S and both quotes, and S finds the second allowed
  // value. Quoted letters before a boolean still give the bare literal. With a comma missing, a
  // cursor just before a key offers that key's values.
  const Case cases[] = {
      {"allowed strings, quoted", R"({"model": |)", values(10, 10, {R"("opus")", R"("sonnet")"})},
      {"allowed strings after typed letters", R"({"model": "S|")", values(10, 13, {R"("sonnet")"})},
      {"booleans bare", R"({"autoUpdates": |})", values(16, 16, {"true", "false"})},
      {"booleans after typed letters", R"({"autoUpdates": "f|)", values(16, 18, {"false"})},
      {"a value scope holds a value to its files (user)", R"({"permissions": {"defaultMode": |)",
       values(32, 32, {R"("default")", R"("plan")", R"("bypassPermissions")"})},
      {"a value scope holds a value to its files (project)", R"({"permissions": {"defaultMode": |)",
       values(32, 32, {R"("default")", R"("plan")"}), LayerFile::project},
      {"a missing comma: the next key's value", R"({"autoUpdates": true |"model": })",
       values(21, 21, {R"("opus")", R"("sonnet")"})},
      {"a number has no choices", R"({"cleanupPeriodDays": |)", std::nullopt},
      {"a string without allowed values has no choices", R"({"Banner": |)", std::nullopt},
      {"an unknown key has no choices", R"({"colour": |)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(completeAt(c.marked, c.file), c.expected) << c.name;
}

TEST(SettingsCompletion, NothingWhereNoKeyOrValueGoes) {
  // Nothing is offered outside the object, or inside arrays, even within a string there. The same
  // holds after a complete value or a closed nested object with no comma after it, and in a string
  // that stands where neither a key nor a value goes.
  const char* texts[] = {
      "|",
      " |{}",
      "{}|",
      "{} |",
      R"({"model": [|]})",
      R"({"model": []|)",
      R"({"permissions": {"allow": ["Ba|"], ")",
      R"({"permissions": {"allow": [ | ], "deny": []}})",
      R"({"permissions": {"allow": [] |}, ")",  // a nested object ends before any place
      R"({"model": "opus" |)",
      R"({: "x|", )",  // a string where nothing goes
  };
  for (const char* text : texts) EXPECT_EQ(completeAt(text), std::nullopt) << text;

  const SettingsCompletion completion{fixtureCatalog(), LayerFile::user};
  // "{}" has two bytes, so 3 and -1 lie outside the text and 2 lies just past the closing brace.
  // Each gives nothing rather than an error.
  EXPECT_EQ(completion.complete("{}", 3), std::nullopt);
  EXPECT_EQ(completion.complete("{}", -1), std::nullopt);
  EXPECT_EQ(completion.complete("{}", 2), std::nullopt);
}

// Every cursor of malformed texts: a completion always has choices and a range inside the
// text that holds the cursor.
TEST(SettingsCompletion, RangesStayInsideTheTextAtEveryCursor) {
  // The texts hold escaped quotes and backslashes, non-ASCII bytes, stray colons and commas, CRLF
  // line ends and a second object after the first.
  const std::string texts[] = {
      R"({"model": "op", "permissions": {"defaultMode": "pl", "allow": ["x", {"y": [}]}, "au)",
      "{\"a\\\"b\": \"\\\\\", \"mo\\",
      "}}]]{\"\xC3\xA9\xE2\x82\": {\"\xF0\x9F\x98\x80\" \"permissions\" :: , , {\"\n\"model\":tru",
      "{\r\n\t\"model\"\r\n:\r\n\"sonnet\"\r\n}\r\n{\"",
  };
  for (const auto& file : {LayerFile::user, LayerFile::project}) {
    const SettingsCompletion completion{fixtureCatalog(), file};
    for (const std::string& text : texts) {
      // Cursors from -1 to one past the end are tried, and at those two any result would fail. An
      // end of at least size+1 cannot be at most size, and -1 cast to size_t is the largest value,
      // which no end inside the text reaches.
      for (std::int64_t cursor = -1; cursor <= static_cast<std::int64_t>(text.size()) + 1; ++cursor) {
        const auto result = completion.complete(text, cursor);
        if (!result) continue;
        EXPECT_FALSE(result->choices.empty());
        EXPECT_LE(result->range.start, static_cast<std::size_t>(cursor)) << text << " @" << cursor;
        EXPECT_GE(result->range.end, static_cast<std::size_t>(cursor)) << text << " @" << cursor;
        EXPECT_LE(result->range.end, text.size()) << text << " @" << cursor;
      }
    }
  }
}

TEST(SettingsCompletion, ShippedCatalogOffersPermissionModes) {
  // Uses SettingsCatalog::shared instead of the fixture, so the test depends on that catalog
  // listing "plan" as a permission mode.
  const SettingsCompletion completion{SettingsCatalog::shared(), LayerFile::project};
  const std::string text = R"({"permissions": {"defaultMode": "pl)";
  const auto result = completion.complete(text, static_cast<std::int64_t>(text.size()));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->choices, std::vector<std::string>{R"("plan")"});
}

TEST(SettingsCompletion, KindRawTexts) {
  // Raw texts are lower case and the reverse lookup matches case, so "Key" gives nothing.
  EXPECT_EQ(rawValue(Completion::Kind::key), "key");
  EXPECT_EQ(rawValue(Completion::Kind::value), "value");
  EXPECT_EQ(completionKindFromRaw("value"), Completion::Kind::value);
  EXPECT_EQ(completionKindFromRaw("Key"), std::nullopt);
}

TEST(CatalogSetting, DefaultValueByType) {
  using T = CatalogSetting::ValueType;
  // Builds a setting with only a type and optional allowed values, the two inputs defaultValue is
  // checked against here.
  const auto settingOf = [](T type, std::optional<std::vector<std::string>> values = std::nullopt) {
    CatalogSetting setting;
    setting.type = type;
    setting.values = std::move(values);
    return setting;
  };
  // Expected defaults: true, 0, an empty array, and an empty object for both object types. A
  // string with no or empty allowed values gets "", and the other types get their first allowed
  // value.
  const std::pair<CatalogSetting, JSONValue> cases[] = {
      {settingOf(T::boolean), true},
      {settingOf(T::number), 0},
      {settingOf(T::array), JSONValue::Array{}},
      {settingOf(T::object), JSONObject{}},
      {settingOf(T::objectOrFalse), JSONObject{}},
      {settingOf(T::string), ""},
      {settingOf(T::string, std::vector<std::string>{}), ""},
      {settingOf(T::stringOrArray, std::vector<std::string>{"first", "second"}), "first"},
      {settingOf(T::any, std::vector<std::string>{"only"}), "only"},
  };
  for (const auto& [setting, expected] : cases) {
    EXPECT_EQ(setting.defaultValue(), expected) << rawValue(setting.type);
    // The kind is compared as well, so a value that equals the expected one but has another kind
    // still fails.
    EXPECT_EQ(setting.defaultValue().kind(), expected.kind()) << rawValue(setting.type);
  }
}
