/*
 * Tests the rule catalog and the Rules helpers. RuleCatalog::decode accepts a catalog only when it
 * is valid as a whole. A rule's paths() reads globs from its front matter. The helpers choose
 * names, find rules, list the rules/<name>.md files to read, and plan writes. planWrite compares
 * the managed record of file fingerprints from the last write with the current file texts to
 * decide what to add, update, remove or leave, and returns the next record.
 */
#include <gtest/gtest.h>

#include "catalog/rules.hpp"
#include "settings/content_fingerprint.hpp"
#include "layer_objects.hpp"

using namespace qv;
using qv::fixtures::layers;
using qv::fixtures::object;

namespace {

// By default a rule has version 1 and text "# rule\n".
Rule rule(std::string name, std::string text = "# rule\n", std::int64_t version = 1) {
  return Rule{std::move(name), version, "T", "S", std::move(text)};
}

// Builds one managed entry, {"version", "files": {path: fingerprint}}, the shape planWrite records
// for each rule.
JSONObject record(std::initializer_list<std::pair<std::string, std::string>> files, std::int64_t version = 1) {
  JSONObject recorded;
  for (const auto& [key, text] : files) recorded.setValue(JSONValue(contentFingerprint(text)), key);
  return JSONObject{{"version", JSONValue(version)}, {"files", JSONValue(std::move(recorded))}};
}

}  // namespace

TEST(RuleCatalog, DecodesAsAWhole) {
  // Extra members on a rule or at the top level are ignored, and empty texts are accepted.
  const auto catalog = RuleCatalog::decode(R"({"rules": [
      {"name": "a", "version": 2, "title": "A", "summary": "S", "text": "x", "extra": [1]},
      {"name": "b", "version": 1, "title": "B", "summary": "", "text": ""}], "other": 1})");
  ASSERT_TRUE(catalog.has_value());
  EXPECT_EQ(catalog->rules, (std::vector<Rule>{{"a", 2, "A", "S", "x"}, {"b", 1, "B", "", ""}}));
  // Each of these fails as a whole: a rule missing its summary, a text version, a non-text text, a
  // null summary, rules not being a list, no rules key, an array, or truncated JSON.
  for (const char* text : {
           R"({"rules": [{"name": "a", "version": 1, "title": "", "summary": "", "text": ""},
                         {"name": "b", "version": 1, "title": "", "text": ""}]})",
           R"({"rules": [{"name": "a", "version": "1", "title": "", "summary": "", "text": ""}]})",
           R"({"rules": [{"name": "a", "version": 1, "title": "", "summary": "", "text": 3}]})",
           R"({"rules": [{"name": "a", "version": 1, "title": "", "summary": null, "text": ""}]})",
           R"({"rules": {}})", R"({"skills": []})", "[]", "{"}) {
    EXPECT_FALSE(RuleCatalog::decode(text).has_value()) << text;
  }
}

TEST(Rule, PathsFromFrontMatter) {
  struct Case {
    const char* text;
    std::vector<std::string> paths;
  };
  // Paths are read only from a leading "---" block. Comma items are trimmed, unquoted and dropped
  // when empty. Dash lists, bracket lists and CRLF line ends are also read.
  const Case cases[] = {
      {"# no front matter\npaths: a\n", {}},
      {"---\ndescription: x\n---\nbody\n", {}},
      {"---\npaths: src/**/*.ts, lib/*.js\n---\n", {"src/**/*.ts", "lib/*.js"}},
      {"---\npaths: 'docs/**' ,, src/x.md\n---\n", {"docs/**", "src/x.md"}},
      {"---\npaths:\n  - \"**/*.py\"\n  - tests/**\n---\nbody", {"**/*.py", "tests/**"}},
      {"---\r\npaths: [a.md, \"b.md\"]\r\n---\r\n", {"a.md", "b.md"}},
  };
  for (const auto& c : cases) EXPECT_EQ(rule("r", c.text).paths(), c.paths) << c.text;
}

TEST(Rules, ChosenNames) {
  struct Case {
    std::vector<JSONObject> layers;
    std::vector<Rules::Bringer> agents;
    std::vector<Rules::Bringer> skills;
    std::vector<std::string> chosen;
  };
  // Names merge across layers in order, with non-text items ignored and duplicates kept once. A
  // rules value that is text rather than a list is ignored, and a skip in any layer removes a name
  // a skill brings.
  const Case cases[] = {
      {layers({R"({"rules": ["a"]})", R"({"rules": ["b", "a", 4]})"}), {}, {}, {"a", "b"}},
      // Listed names stay even when skipped; brought ones do not.
      {layers({R"({"rules": ["a"], "skip": ["a", "b"]})"}), {{"g", {"b", "c"}}}, {{"s", {"a"}}}, {"a", "c"}},
      // The layers' own list, then the agents' names, then the skills'.
      {layers({R"({"rules": ["z"]})"}), {{"g1", {"x"}}, {"g2", {"y", "x"}}}, {{"s", {"w", "y"}}}, {"z", "x", "y", "w"}},
      {layers({R"({"skip": ["x"]})", R"({"rules": "a"})"}), {}, {{"s", {"x", "q"}}}, {"q"}},
      {{}, {}, {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Rules::chosenNames(c.layers, c.agents, c.skills), c.chosen);
  EXPECT_EQ(Rules::listedNames(object(R"({"rules": ["a", null, "b"], "skip": ["c"]})")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Rules::layerContent({"a"}, {"b"}), object(R"({"rules": ["a"], "skip": ["b"]})"));
  // Empty lists give an empty object rather than empty arrays.
  EXPECT_EQ(Rules::layerContent({}, {}), JSONObject{});
}

TEST(Rules, ItemsAndPathsToRead) {
  // The catalog holds "b" twice, and findRule returns the first.
  const std::vector<Rule> catalog{rule("b", "B"), rule("a", "A", 3), rule("b", "other")};
  EXPECT_EQ(Rules::findRule("b", catalog)->text, "B");
  EXPECT_EQ(Rules::findRule("c", catalog), nullptr);

  // Items follow catalog order (a before b) whatever the chosen order. Each rule appears once, and
  // the unknown "x" is reported once.
  const auto [items, missing] = Rules::writeItems(catalog, {"a", "x", "b", "a", "x"});
  EXPECT_EQ(items, (std::vector<FilesWrite::Item>{{"a", 3, {{"rules/a.md", "A"}}}, {"b", 1, {{"rules/b.md", "B"}}}}));
  EXPECT_EQ(missing, std::vector<std::string>{"x"});

  // Paths come out sorted, and unknown names add none.
  EXPECT_EQ(Rules::pathsToRead(catalog, {"b", "x", "a"}, {}), (std::vector<std::string>{"rules/a.md", "rules/b.md"}));
  // A rule written before and no longer chosen is still read, so that its removal can be planned;
  // keys that cannot be rule files are not.
  const auto previous = object(R"({"old": {"files": {"rules/old.md": "f", "settings.json": "g", "rules/x/y.md": "h"}},
                                    "b": {"files": {"rules/b.md": "f"}}, "bad": 3})");
  EXPECT_EQ(Rules::pathsToRead(catalog, {"b"}, previous), (std::vector<std::string>{"rules/b.md", "rules/old.md"}));
}

TEST(Rules, PlanWrite) {
  const std::vector<Rule> catalog{rule("new", "N"), rule("kept", "K2", 2)};
  const JSONObject previous{
      {"kept", JSONValue(record({{"rules/kept.md", "K1"}}))},
      {"gone", JSONValue(record({{"rules/gone.md", "G"}}))},
      {"edited", JSONValue(record({{"rules/edited.md", "E"}}))},
      // Stored data naming files outside the rules folder is never acted on.
      {"odd", JSONValue(record({{"settings.json", "S"}, {"rules/../agents/a.md", "A"}, {"rules/.md", "M"}}))},
  };
  const FilesWrite::FileTexts current{{"rules/kept.md", "K1"},      {"rules/gone.md", "G"},  {"rules/edited.md", "mine"},
                                      {"settings.json", "S"},       {"agents/a.md", "A"},    {"rules/.md", "M"}};
  // "kept" still matches its recorded fingerprint, so it is updated to K2 at version 2. "gone" is
  // unchanged and no longer chosen, so it is removed. "edited" differs from its record, so it is
  // left. "new" is added. Writes come out sorted by path, and "zz" is reported once.
  const auto plan = Rules::planWrite(catalog, {"new", "kept", "zz", "zz"}, previous, current, {},
                                     contentFingerprint, true);
  EXPECT_EQ(plan.write, (std::vector<FilesWrite::Write>{{"rules/kept.md", FilesWrite::Change::update, "K2"},
                                                         {"rules/new.md", FilesWrite::Change::add, "N"}}));
  EXPECT_TRUE(plan.asked.empty());
  EXPECT_EQ(plan.remove, std::vector<std::string>{"rules/gone.md"});
  EXPECT_EQ(plan.left, std::vector<std::string>{"rules/edited.md"});
  EXPECT_EQ(plan.unknown, std::vector<std::string>{"zz"});
  // The next record holds only chosen rules, each with the fingerprint of the text just planned.
  EXPECT_EQ(plan.managed, (JSONObject{{"new", JSONValue(record({{"rules/new.md", "N"}}))},
                                      {"kept", JSONValue(record({{"rules/kept.md", "K2"}}, 2))}}));

  // Written as planned, the next plan has nothing to do.
  const FilesWrite::FileTexts written{{"rules/kept.md", "K2"}, {"rules/new.md", "N"}};
  const auto again = Rules::planWrite(catalog, {"new", "kept"}, plan.managed, written, {}, contentFingerprint, true);
  EXPECT_FALSE(again.hasChanges());
  EXPECT_EQ(again.managed, plan.managed);
  EXPECT_EQ(Rules::filePath("security"), "rules/security.md");
}
