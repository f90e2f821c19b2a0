/*
 * Tests the CIConfigForm helpers that read form fields out of a CI configuration object and write
 * edited field text back into it. Readers such as text, timeout, areas and deployValue turn JSON
 * values into the plain text a form shows, and give empty text for values of the wrong kind.
 * Writers trim the form's text or split it into lines, then store a text, number or list. When the
 * input is blank they remove the member, and its parent object too if that empties it. Edits are
 * compared through compact serialization, so member order counts as well as content.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "ci/ci_config_form.hpp"
#include "ci_test_support.hpp"
#include "json/json_writer.hpp"

using namespace qv;
using namespace qv::CIConfigForm;
using qv::testing::held;
using qv::testing::json;
using qv::testing::object;

namespace {

// The compact text of the object after the edit, so that member order is checked too.
std::string edited(std::string_view before, const std::function<void(JSONObject&)>& edit) {
  JSONObject config = object(before);
  edit(config);
  // compactJSON writes no spaces between tokens, which is why every expected text in the edit
  // tables has none.
  return compactJSON(JSONValue(config));
}

// One edit row: a label streamed on failure, the starting JSON, the edit to apply and the expected
// compact result.
struct EditCase {
  const char* what;
  const char* before;
  std::function<void(JSONObject&)> edit;
  const char* after;
};

void expectEdits(std::initializer_list<EditCase> cases) {
  // EXPECT_EQ does not stop the loop, so every row is checked even after one fails.
  for (const auto& c : cases) EXPECT_EQ(edited(c.before, c.edit), c.after) << c.what;
}

}  // namespace

TEST(CIConfigForm, FieldTexts) {
  // An absent value (nullptr) reads as empty text, and a text value comes back untrimmed.
  EXPECT_EQ(text(nullptr), "");
  EXPECT_EQ(text(held(R"(" a b ")")), " a b ");
  EXPECT_EQ(text(held(R"(["x", 1, "y", null])")), "x\ny");  // items that are not texts are not shown
  // An empty list, a number and an object all read as empty text, since only text values or text
  // items are shown.
  EXPECT_EQ(text(held("[]")), "");
  EXPECT_EQ(text(held("12")), "");
  EXPECT_EQ(text(held(R"({"a": "b"})")), "");

  // lines splits on CR, LF, CRLF and the multi-byte UTF-8 breaks in this input, trims each piece
  // and drops blank ones, so exactly a, b, c, d and e come out in order.
  EXPECT_EQ(lines("a\r\n\n  b \t\r c\xC2\x85" "d\xE2\x80\xA8" "e"), json(R"(["a", "b", "c", "d", "e"])"));
  EXPECT_EQ(lines("\xE2\x80\x83x\xC2\xA0"), json(R"(["x"])"));  // em space and no-break space are trimmed
  // When only blank lines remain, lines gives nullopt rather than an empty list, which lets
  // writers remove the member.
  EXPECT_EQ(lines(" \n\t\n\r\n"), std::nullopt);
  EXPECT_EQ(lines(""), std::nullopt);

  // An absent member counts as valid. A list passes only when every item is text, so a number item
  // or a nested list fails.
  EXPECT_TRUE(isTextOrTextList(nullptr));
  for (const char* value : {R"("x")", "[]", R"(["a", "b"])"}) EXPECT_TRUE(isTextOrTextList(held(value))) << value;
  for (const char* value : {R"(["a", 1])", "null", "3", "true", "{}", R"([["a"]])"}) {
    EXPECT_FALSE(isTextOrTextList(held(value))) << value;
  }
}

TEST(CIConfigForm, StagesSwitchOffAndOn) {
  const JSONObject config = object(R"({"stages": {"unit": [], "build": "x", "static": ["lint"]}})");
  // A stage is off only when its entry under stages is an empty list. A missing entry, a non-list
  // value, or a stages member that is not an object all leave it on.
  EXPECT_FALSE(isStageOn("unit", config));
  EXPECT_TRUE(isStageOn("build", config));  // not a list
  EXPECT_TRUE(isStageOn("static", config));
  EXPECT_TRUE(isStageOn("e2e", config));  // no member
  EXPECT_TRUE(isStageOn("unit", object(R"({"stages": []})")));

  // Steps offered when switching a stage back on; the rows below show them used only over an
  // existing off entry.
  const JSONValue::Array steps = {"a", "b"};
  // Switching off writes an empty list, appended at the end when new and replaced in place
  // otherwise. Switching on with no steps deletes the entry, then deletes stages if that empties
  // it. With steps, it restores them over an off entry but leaves an on stage or an absent one
  // untouched.
  expectEdits({
      {"off adds an empty list at the end", R"({"x":1})", [](auto& c) { setStage("unit", false, {}, c); },
       R"({"x":1,"stages":{"unit":[]}})"},
      {"off replaces steps in place", R"({"stages":{"static":["s"],"unit":["u"]}})",
       [](auto& c) { setStage("static", false, {}, c); }, R"({"stages":{"static":[],"unit":["u"]}})"},
      {"on without steps drops the stage and the emptied stages", R"({"stages":{"unit":[]},"y":2})",
       [](auto& c) { setStage("unit", true, {}, c); }, R"({"y":2})"},
      {"on without steps keeps the other stages", R"({"stages":{"unit":[],"build":[]}})",
       [](auto& c) { setStage("unit", true, {}, c); }, R"({"stages":{"build":[]}})"},
      {"on puts the steps back", R"({"stages":{"unit":[]}})", [&](auto& c) { setStage("unit", true, steps, c); },
       R"({"stages":{"unit":["a","b"]}})"},
      {"a stage that is on stays", R"({"stages":{"unit":["u"]}})", [&](auto& c) { setStage("unit", true, steps, c); },
       R"({"stages":{"unit":["u"]}})"},
      {"an absent stage stays absent", R"({"stages":{}})", [&](auto& c) { setStage("unit", true, steps, c); },
       R"({"stages":{}})"},
  });
}

TEST(CIConfigForm, ScheduleHandoffsAndTimeouts) {
  // setSchedule stores one line as text, several as a list, and removes schedule when none remain;
  // schedule keeps its place before z. setHandoffs stores true, or removes the member whatever it
  // held. setTimeout trims spaces and tabs but not a line feed, stores a number with its spelling
  // kept (1e1 stays 1e1), stores other text as text, replaces a non-object timeouts, and drops
  // timeouts when its last entry is cleared.
  expectEdits({
      {"one cron line is a text", R"({"schedule":["a","b"],"z":0})", [](auto& c) { setSchedule(" 0 3 * * 1 \n\n", c); },
       R"({"schedule":"0 3 * * 1","z":0})"},
      {"two cron lines are a list", R"({})", [](auto& c) { setSchedule("0 3 * * 1\r\n0 4 * * 2", c); },
       R"({"schedule":["0 3 * * 1","0 4 * * 2"]})"},
      {"blank lines remove the schedule", R"({"schedule":"x"})", [](auto& c) { setSchedule(" \n ", c); }, R"({})"},

      {"handoffs on", R"({"a":1})", [](auto& c) { setHandoffs(true, c); }, R"({"a":1,"handoffs":true})"},
      {"handoffs off", R"({"handoffs":"yes","a":1})", [](auto& c) { setHandoffs(false, c); }, R"({"a":1})"},

      {"a number is stored trimmed", R"({})", [](auto& c) { setTimeout("unit", " 30\t", c); },
       R"({"timeouts":{"unit":30}})"},
      {"a number keeps its text", R"({"timeouts":{"unit":5,"build":6}})", [](auto& c) { setTimeout("unit", "1e1", c); },
       R"({"timeouts":{"unit":1e1,"build":6}})"},
      {"other text is stored as text", R"({})", [](auto& c) { setTimeout("e2e", " 30 minutes ", c); },
       R"({"timeouts":{"e2e":"30 minutes"}})"},
      {"a line feed is not trimmed", R"({})", [](auto& c) { setTimeout("unit", "30\n", c); },
       R"({"timeouts":{"unit":"30\n"}})"},
      {"a non-object timeouts is replaced", R"({"timeouts":3})", [](auto& c) { setTimeout("unit", "4", c); },
       R"({"timeouts":{"unit":4}})"},
      {"clearing the last time-out removes timeouts", R"({"timeouts":{"unit":5},"a":1})",
       [](auto& c) { setTimeout("unit", " ", c); }, R"({"a":1})"},
      {"clearing one keeps the others", R"({"timeouts":{"unit":5,"build":6}})", [](auto& c) { setTimeout("unit", "", c); },
       R"({"timeouts":{"build":6}})"},
      {"clearing one never set changes nothing", R"({"timeouts":{}})", [](auto& c) { setTimeout("unit", "", c); },
       R"({"timeouts":{}})"},
  });

  // timeout shows only numbers, in their written spelling (2.50 is not shortened to 2.5); text,
  // null and absent entries read as empty.
  const JSONObject config = object(R"({"timeouts": {"unit": 2.50, "build": "30", "e2e": null}})");
  EXPECT_EQ(timeout("unit", config), "2.50");
  EXPECT_EQ(timeout("build", config), "");  // a text is for validation to refuse, not to show
  EXPECT_EQ(timeout("e2e", config), "");
  EXPECT_EQ(timeout("static", config), "");
}

TEST(CIConfigForm, Areas) {
  // areas keeps member order, joins the text items of a list with line feeds, shows a lone text as
  // itself and anything else as empty, and returns nothing when areas is not an object.
  EXPECT_EQ(areas(object(R"({"areas": {"web": ["apps/web", 3, "libs/ui"], "api": "api", "x": 1}})")),
            (std::vector<AreaRow>{{"web", "apps/web\nlibs/ui"}, {"api", "api"}, {"x", ""}}));
  EXPECT_TRUE(areas(object(R"({"areas": ["web"]})")).empty());

  // setAreaPaths always stores a list, even an empty one, so an area survives having its paths
  // cleared; a non-object areas is replaced by a new object in the same place. renameArea keeps
  // the position and changes nothing when the new name is taken, equals the old one, or areas is
  // not an object. removeArea drops areas once it empties.
  expectEdits({
      {"paths one per line", R"({"areas":{"web":["a"],"api":["b"]}})",
       [](auto& c) { setAreaPaths("web", " apps/web \n\nlibs/ui", c); }, R"({"areas":{"web":["apps/web","libs/ui"],"api":["b"]}})"},
      {"a new area goes to the end", R"({"areas":{"web":["a"]}})", [](auto& c) { setAreaPaths("api", "api", c); },
       R"({"areas":{"web":["a"],"api":["api"]}})"},
      {"cleared paths keep the area", R"({"areas":{"web":["a"]}})", [](auto& c) { setAreaPaths("web", "\n", c); },
       R"({"areas":{"web":[]}})"},
      {"a list is replaced", R"({"areas":["web"],"a":1})", [](auto& c) { setAreaPaths("web", "w", c); },
       R"({"areas":{"web":["w"]},"a":1})"},
      {"a text is replaced", R"({"areas":"web"})", [](auto& c) { setAreaPaths("web", "w", c); }, R"({"areas":{"web":["w"]}})"},

      {"rename keeps the place", R"({"areas":{"a":[],"b":["x"],"c":[]}})", [](auto& c) { renameArea("b", "z", c); },
       R"({"areas":{"a":[],"z":["x"],"c":[]}})"},
      {"rename to a taken name", R"({"areas":{"a":[],"b":["x"]}})", [](auto& c) { renameArea("b", "a", c); },
       R"({"areas":{"a":[],"b":["x"]}})"},
      {"rename to itself", R"({"areas":{"b":["x"]}})", [](auto& c) { renameArea("b", "b", c); }, R"({"areas":{"b":["x"]}})"},
      {"rename without areas", R"({"areas":[]})", [](auto& c) { renameArea("b", "c", c); }, R"({"areas":[]})"},

      {"remove one", R"({"areas":{"a":[],"b":[]}})", [](auto& c) { removeArea("a", c); }, R"({"areas":{"b":[]}})"},
      {"remove the last removes areas", R"({"areas":{"a":[]},"z":1})", [](auto& c) { removeArea("a", c); }, R"({"z":1})"},
      {"remove an absent one changes nothing", R"({"areas":{}})", [](auto& c) { removeArea("a", c); }, R"({"areas":{}})"},
  });
}

TEST(CIConfigForm, SuiteFields) {
  // Fields are stored differently by setSuiteValue. name and runner keep their whitespace and are
  // removed only when blank, and args is trimmed. shardTests becomes a number when its trimmed
  // text is one and text otherwise. output and areas go through lines, which drops non-text items
  // such as the 1, and are removed when no line is left.
  expectEdits({
      {"name keeps its spaces", R"({})", [](auto& c) { setSuiteValue("name", " web app ", c); }, R"({"name":" web app "})"},
      {"runner keeps its spaces", R"({"runner":"a"})", [](auto& c) { setSuiteValue("runner", "\tbig ", c); },
       R"({"runner":"\tbig "})"},
      {"blank name is removed", R"({"name":"a","dir":"d"})", [](auto& c) { setSuiteValue("name", " \t", c); },
       R"({"dir":"d"})"},
      {"args trimmed", R"({})", [](auto& c) { setSuiteValue("args", "  --grep x ", c); }, R"({"args":"--grep x"})"},
      {"shards as a number", R"({})", [](auto& c) { setSuiteValue("shardTests", " 4 ", c); }, R"({"shardTests":4})"},
      {"shards as a text", R"({})", [](auto& c) { setSuiteValue("shardTests", " 4x ", c); }, R"({"shardTests":"4x"})"},
      {"blank shards removed", R"({"shardTests":4})", [](auto& c) { setSuiteValue("shardTests", "", c); }, R"({})"},
      {"output one per line", R"({"output":["a",1]})", [](auto& c) { setSuiteValue("output", "a\n b \n", c); },
       R"({"output":["a","b"]})"},
      {"blank areas removed", R"({"areas":["a"]})", [](auto& c) { setSuiteValue("areas", "\n \n", c); }, R"({})"},
  });
}

TEST(CIConfigForm, SuitesOfAListCountOnlyObjects) {
  // The form shows the two objects as suites 0 and 1; the text and the null are not suites.
  const char* mixed = R"({"e2e":["junk",{"name":"a"},null,{"name":"b"}]})";
  const JSONObject config = object(mixed);
  EXPECT_EQ(e2eSuites(config).size(), 2u);
  EXPECT_EQ(e2eSuiteValue("name", 1, config), "b");
  // Reading past the last object, or a field the suite lacks, gives empty text.
  EXPECT_EQ(e2eSuiteValue("name", 2, config), "");
  EXPECT_EQ(e2eSuiteValue("dir", 0, config), "");

  // Writes and removals find the object with the given suite index inside the raw list and leave
  // the other items where they are. An index past the last object changes nothing, and a list
  // still holding non-suite items is kept after its last object goes.
  expectEdits({
      {"set lands on the shown suite", mixed, [](auto& c) { setE2ESuiteValue("dir", 1, "web", c); },
       R"({"e2e":["junk",{"name":"a"},null,{"name":"b","dir":"web"}]})"},
      {"set beyond the suites", mixed, [](auto& c) { setE2ESuiteValue("dir", 2, "web", c); }, mixed},
      {"remove takes the shown suite", mixed, [](auto& c) { removeE2ESuite(0, c); },
       R"({"e2e":["junk",null,{"name":"b"}]})"},
      {"remove beyond the suites", mixed, [](auto& c) { removeE2ESuite(2, c); }, mixed},
      {"other items keep the list", R"({"e2e":[1,{}]})", [](auto& c) { removeE2ESuite(0, c); }, R"({"e2e":[1]})"},
  });
}

TEST(CIConfigForm, SuitesAddAndRemove) {
  // A single object under e2e is suite 0, and nothing is suite 1; text under e2e is no suite at
  // all.
  const JSONObject single = object(R"({"e2e": {"name": "a"}})");
  EXPECT_EQ(e2eSuites(single), (std::vector<JSONObject>{object(R"({"name": "a"})")}));
  EXPECT_EQ(e2eSuiteValue("name", 0, single), "a");
  EXPECT_EQ(e2eSuiteValue("name", 1, single), "");
  EXPECT_TRUE(e2eSuites(object(R"({"e2e": "a"})")).empty());

  // addE2ESuite creates e2e as an empty object, replaces null in place, turns a single suite into
  // a list of two and appends to a list, but leaves text alone. removeE2ESuite deletes e2e when
  // the single suite or the only list item goes, yet a list left with one item stays a list.
  expectEdits({
      {"set in a single suite", R"({"e2e":{"name":"a"}})", [](auto& c) { setE2ESuiteValue("dir", 0, "d", c); },
       R"({"e2e":{"name":"a","dir":"d"}})"},
      {"a single suite has no index 1", R"({"e2e":{"name":"a"}})", [](auto& c) { setE2ESuiteValue("dir", 1, "d", c); },
       R"({"e2e":{"name":"a"}})"},
      {"set without suites", R"({})", [](auto& c) { setE2ESuiteValue("name", 0, "a", c); }, R"({})"},

      {"first suite", R"({"a":1})", [](auto& c) { addE2ESuite(c); }, R"({"a":1,"e2e":{}})"},
      {"null becomes a suite in place", R"({"e2e":null,"a":1})", [](auto& c) { addE2ESuite(c); }, R"({"e2e":{},"a":1})"},
      {"a single suite becomes a list of two", R"({"e2e":{"name":"a"},"b":2})", [](auto& c) { addE2ESuite(c); },
       R"({"e2e":[{"name":"a"},{}],"b":2})"},
      {"a list grows", R"({"e2e":[{}]})", [](auto& c) { addE2ESuite(c); }, R"({"e2e":[{},{}]})"},
      {"a text is left alone", R"({"e2e":"x"})", [](auto& c) { addE2ESuite(c); }, R"({"e2e":"x"})"},

      {"the single suite", R"({"e2e":{},"a":1})", [](auto& c) { removeE2ESuite(0, c); }, R"({"a":1})"},
      {"index 1 of a single suite", R"({"e2e":{}})", [](auto& c) { removeE2ESuite(1, c); }, R"({"e2e":{}})"},
      {"a list of two stays a list", R"({"e2e":[{"name":"a"},{"name":"b"}]})", [](auto& c) { removeE2ESuite(0, c); },
       R"({"e2e":[{"name":"b"}]})"},
      {"the last of a list", R"({"e2e":[{}],"a":1})", [](auto& c) { removeE2ESuite(0, c); }, R"({"a":1})"},
  });
}

TEST(CIConfigForm, Deploy) {
  // deployValue reads text as is and joins the text items of a list, skipping the number; a number
  // field or an absent field reads as empty.
  const JSONObject config = object(R"({"deploy": {"url": "https://x", "pages": ["/", 2, "/a"], "health": 3}})");
  EXPECT_EQ(deployValue("url", config), "https://x");
  EXPECT_EQ(deployValue("pages", config), "/\n/a");
  EXPECT_EQ(deployValue("health", config), "");
  EXPECT_EQ(deployValue("environment", config), "");

  // setDeployValue trims text, stores pages through lines, and replaces a non-object deploy. It
  // removes deploy when its last field is cleared, but leaves an already empty deploy as it is.
  expectEdits({
      {"trimmed text", R"({})", [](auto& c) { setDeployValue("url", " https://x ", c); }, R"({"deploy":{"url":"https://x"}})"},
      {"pages one per line", R"({"deploy":{"pages":[],"url":"u"}})", [](auto& c) { setDeployValue("pages", "/\n /a ", c); },
       R"({"deploy":{"pages":["/","/a"],"url":"u"}})"},
      {"a text deploy is replaced", R"({"deploy":"x"})", [](auto& c) { setDeployValue("health", "/h", c); },
       R"({"deploy":{"health":"/h"}})"},
      {"clearing one keeps the others", R"({"deploy":{"url":"u","health":"h"}})", [](auto& c) { setDeployValue("url", " ", c); },
       R"({"deploy":{"health":"h"}})"},
      {"clearing the last removes deploy", R"({"deploy":{"pages":["/"]},"a":1})",
       [](auto& c) { setDeployValue("pages", "\n", c); }, R"({"a":1})"},
      {"clearing one never set", R"({"deploy":{}})", [](auto& c) { setDeployValue("url", "", c); }, R"({"deploy":{}})"},
  });
}

TEST(CIConfigForm, FormatTextKeepsTheLayoutRead) {
  // Seven quoted eight-letter items under "a": a one-line list of 91 columns, too wide for 80.
  std::string items;
  for (int i = 0; i < 7; ++i) items += std::string(i ? ", " : "") + "\"abcdefgh\"";
  // The text read uses CRLF endings, yet kept shows formatText writing LF.
  const std::string oneLine = "{\r\n  \"a\": [" + items + "]\r\n}\r\n";
  const JSONObject config = object(oneLine);
  const std::string kept = "{\n  \"a\": [" + items + "]\n}\n";

  EXPECT_EQ(formatText(config, oneLine, std::nullopt), kept);  // the layout read allows 100
  EXPECT_EQ(formatText(config, std::nullopt, 120), kept);
  EXPECT_EQ(formatText(config, std::nullopt, std::numeric_limits<std::int64_t>::max()), kept);

  std::string itemLines;
  for (int i = 0; i < 7; ++i) itemLines += std::string("    \"abcdefgh\"") + (i < 6 ? ",\n" : "\n");
  const std::string broken = "{\n  \"a\": [\n" + itemLines + "  ]\n}\n";
  // With no width and no layout to read, the list is broken one item per line, so the default
  // width is narrower than its 91 columns.
  EXPECT_EQ(formatText(config, std::nullopt, std::nullopt), broken);
  // Text that is not JSON gives no layout to read, so this falls back to the default.
  EXPECT_EQ(formatText(config, "not json", std::nullopt), broken);
  EXPECT_EQ(formatText(config, oneLine, 80), broken);  // a given width wins over the layout read
  // The smallest int64 width also breaks the list, while the largest keeps it on one line.
  EXPECT_EQ(formatText(config, std::nullopt, std::numeric_limits<std::int64_t>::min()), broken);

  // An empty object is written as {} followed by a line feed.
  EXPECT_EQ(formatText(JSONObject(), std::nullopt, std::nullopt), "{}\n");
}
