#include <gtest/gtest.h>

#include "catalog/statusline.hpp"
#include "catalog/statusline_removal.hpp"
#include "settings/layer_merge.hpp"

using namespace qv;
using Statusline::File;
using Statusline::Target;

namespace {

JSONObject checkedObject(std::string_view text) {
  auto parsed = JSONObject::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : JSONObject();
}

}  // namespace

TEST(Statusline, CommandsAndTargets) {
  EXPECT_EQ(Statusline::command(Target::user), R"(sh "$HOME/.claude/quorvalent/statusline.sh")");
  EXPECT_EQ(Statusline::command(Target::repository).size(), 62u);
  EXPECT_EQ(Statusline::targetFromRaw("repository"), Target::repository);
  EXPECT_EQ(Statusline::targetFromRaw("organization"), std::nullopt);
}

TEST(Statusline, HasContent) {
  const struct {
    std::string configuration;
    bool expected;
  } cases[] = {
      {R"({"lines": [[]]})", true},
      {R"({"lines": [], "after": "x"})", true},
      {R"({"lines": [], "after": ""})", false},
      {R"({"after": 3})", false},
      {R"({"lines": {"a": 1}})", false},
      {R"({"separator": " | ", "files": {"a.sh": "echo"}, "includePersonal": true, "padding": 1})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Statusline::hasContent(checkedObject(c.configuration)), c.expected) << c.configuration;
}

TEST(Statusline, FilesTakeOnlyPlainNamesWithTexts) {
  const auto configuration = checkedObject(
      R"({"files": {".hidden": "a", "a/b": "b", "a\\b": "c", "statusline.sh": "d", "statusline.json": "e",
                    "n.sh": 5, "z.sh": "echo z", "line.sh": "echo l"}})");
  EXPECT_EQ(Statusline::files(configuration), (std::vector<File>{{"z.sh", "echo z"}, {"line.sh", "echo l"}}));
  // A NUL byte would end the name early in the system's file calls.
  EXPECT_TRUE(Statusline::files(checkedObject(R"({"files": {"a.sh\u0000.txt": "echo"}})")).empty());
  EXPECT_TRUE(Statusline::files(checkedObject(R"({"files": ["a.sh"]})")).empty());
}

TEST(Statusline, OutputOfTheUserTarget) {
  const auto output = Statusline::output(
      Target::user, {},
      checkedObject(R"({"refreshInterval": 5, "lines": [[{"show": "model"}]], "includePersonal": true, "padding": 2})"));
  EXPECT_EQ(output.managed, checkedObject(R"({"statusLine": {"type": "command",
      "command": "sh \"$HOME/.claude/quorvalent/statusline.sh\"", "padding": 2, "refreshInterval": 5}})"));
  // The entry's members come in a fixed order, whatever the configuration's order.
  EXPECT_EQ(output.managed.getValue("statusLine")->ifObject()->keys(),
            (std::vector<std::string>{"type", "command", "padding", "refreshInterval"}));
  EXPECT_EQ(output.configuration, checkedObject(R"({"lines": [[{"show": "model"}]]})"));
  EXPECT_TRUE(output.files.empty());
}

TEST(Statusline, OutputOfTheRepositoryTarget) {
  const auto settings = checkedObject(R"({"a": 1, "statusLine": {"type": "command", "command": "mine"}, "z": 2})");
  const auto configuration = checkedObject(
      R"({"hideVimModeIndicator": true, "includePersonal": true, "files": {"x.sh": "echo x"}, "after": "sh x"})");
  const auto output = Statusline::output(Target::repository, settings, configuration);
  // An existing statusLine keeps its place.
  EXPECT_EQ(output.managed.keys(), (std::vector<std::string>{"a", "statusLine", "z"}));
  EXPECT_EQ(*output.managed.getValue("statusLine"),
            JSONValue(checkedObject(R"({"type": "command", "command": "sh \"${CLAUDE_PROJECT_DIR:-.}/.claude/quorvalent/statusline.sh\"",
                                 "hideVimModeIndicator": true})")));
  EXPECT_EQ(output.configuration, checkedObject(R"({"includePersonal": true, "after": "sh x"})"));
  EXPECT_EQ(output.files, (std::vector<File>{{"x.sh", "echo x"}}));

  // Settings without one get it last.
  const auto added = Statusline::output(Target::repository, checkedObject(R"({"a": 1})"), configuration);
  EXPECT_EQ(added.managed.keys(), (std::vector<std::string>{"a", "statusLine"}));
}

TEST(Statusline, OutputWithoutContentWritesNothing) {
  const auto settings = checkedObject(R"({"statusLine": {"type": "command", "command": "mine"}})");
  const auto output =
      Statusline::output(Target::user, settings, checkedObject(R"({"separator": "|", "files": {"x.sh": "echo"}, "padding": 1})"));
  EXPECT_EQ(output, (Statusline::Output{settings, std::nullopt, {}}));
}

TEST(Statusline, ConfigurationText) {
  EXPECT_EQ(Statusline::configurationText(std::nullopt), std::nullopt);
  EXPECT_EQ(Statusline::configurationText(checkedObject(R"({"lines": [[{"show": "model"}]], "separator": " | "})")),
            "{\n  \"lines\": [\n    [\n      {\n        \"show\": \"model\"\n      }\n    ]\n  ],\n"
            "  \"separator\": \" | \"\n}\n");
  EXPECT_EQ(Statusline::configurationText(JSONObject()), "{}\n");
}

TEST(Statusline, ReplacedFinding) {
  const auto lines = checkedObject(R"({"lines": [[]]})");
  const std::vector<std::pair<SettingsSource, JSONObject>> layers{
      {SettingsSource::organization, checkedObject(R"({"statusLine": {"type": "command"}})")},
      {SettingsSource::project, checkedObject(R"({"statusLine": null})")},
      {SettingsSource::device, checkedObject(R"({"statusLine": "x"})")},
  };
  Finding expected;
  expected.path = {"statusLine"};
  expected.problem = Finding::Problem::replacedByTheStatusline;
  expected.severity = Finding::Severity::warning;
  expected.setIn = std::vector<SettingsSource>{SettingsSource::organization, SettingsSource::device};
  EXPECT_EQ(Statusline::replacedFinding(layers, lines), expected);

  EXPECT_EQ(Statusline::replacedFinding(layers, checkedObject(R"({"separator": "|"})")), std::nullopt);
  const std::vector<std::pair<SettingsSource, JSONObject>> unset{{SettingsSource::user, checkedObject(R"({"statusLine": null})")}};
  EXPECT_EQ(Statusline::replacedFinding(unset, lines), std::nullopt);
}

TEST(Statusline, ReplacingLayers) {
  const std::vector<std::pair<std::string, JSONObject>> reached{
      {"org", checkedObject(R"({"lines": [[]]})")},
      {"project", checkedObject(R"({"lines": []})")},
      {"repo", checkedObject(R"({"lines": [], "after": "x"})")},
  };
  EXPECT_EQ(Statusline::replacingLayers(checkedObject(R"({"statusLine": {}})"), reached),
            (std::vector<std::string>{"org", "repo"}));
  EXPECT_TRUE(Statusline::replacingLayers(checkedObject(R"({"statusLine": null})"), reached).empty());
  EXPECT_TRUE(Statusline::replacingLayers(checkedObject(R"({})"), reached).empty());
}

TEST(Statusline, LaterLinesReplaceEarlierOnes) {
  const std::vector<JSONObject> layers{
      checkedObject(R"({"lines": [[{"show": "model"}]], "files": {"a.sh": "a"}, "tags": ["x"]})"),
      checkedObject(R"({"lines": [[{"show": "cost"}]], "files": {"b.sh": "b"}, "tags": ["y"]})"),
  };
  EXPECT_EQ(Layers::merge(layers, Statusline::mergeRules()),
            checkedObject(R"({"lines": [[{"show": "cost"}]], "files": {"a.sh": "a", "b.sh": "b"}, "tags": ["x", "y"]})"));
}

TEST(Statusline, ScriptIsTheShippedRunnerReadOnce) {
  EXPECT_TRUE(Statusline::script().starts_with("#!/bin/sh\n"));
  EXPECT_EQ(&Statusline::script(), &Statusline::script());
}

// ---- Removal ----

namespace {

const std::string kRunner = "runner";
const JSONObject kManaged{{"lines", JSONValue(JSONValue::Array{})}, {"separator", "|"}};
const std::string kManagedText = R"({"separator": "|", "lines": []})";

StatuslineRemoval plan(const std::map<std::string, std::string>& found,
                       const std::optional<std::string>& settings = std::nullopt,
                       std::string_view configuration = R"({"files": {"keep.sh": "echo keep", "edit.sh": "echo edit"}})") {
  return Statusline::planFiles(Target::repository, settings, checkedObject(configuration), kManaged, found);
}

}  // namespace

TEST(StatuslineRemoval, RemovesWhatWasWrittenAndLeavesWhatChanged) {
  const std::map<std::string, std::string> found{{"statusline.sh", "anything"},
                                                 {"statusline.json", kManagedText},
                                                 {"keep.sh", "echo keep"},
                                                 {"edit.sh", "echo edited"},
                                                 {"old.sh", "echo old"}};
  EXPECT_EQ(plan(found), (StatuslineRemoval{{"keep.sh", "statusline.json", "statusline.sh"}, {"edit.sh", "old.sh"}}));
  // Only the runner: the configuration is not compared.
  EXPECT_EQ(plan({{"statusline.sh", kRunner}}), (StatuslineRemoval{{"statusline.sh"}, {}}));
}

TEST(StatuslineRemoval, NothingIsRemoved) {
  const std::map<std::string, std::string> folder{{"statusline.sh", kRunner}, {"statusline.json", kManagedText}};
  const struct {
    std::string what;
    StatuslineRemoval removal;
  } cases[] = {
      {"still shown", plan(folder, std::nullopt, R"({"lines": [[]]})")},
      {"empty folder", plan({})},
      {"only scripts", plan({{"keep.sh", "echo keep"}})},
      {"settings still start the runner",
       plan(folder, R"({"statusLine": {"command": "sh \"${CLAUDE_PROJECT_DIR:-.}/.claude/quorvalent/statusline.sh\""}})")},
      {"settings not JSON", plan(folder, "{")},
      {"settings a list", plan(folder, "[]")},
      {"configuration not JSON", plan({{"statusline.sh", kRunner}, {"statusline.json", "{"}})},
      {"configuration with a member more",
       plan({{"statusline.sh", kRunner}, {"statusline.json", R"({"separator": "|", "lines": [], "after": "x"})"}})},
      {"configuration with a changed value",
       plan({{"statusline.sh", kRunner}, {"statusline.json", R"({"separator": "/", "lines": []})"}})},
      {"configuration with a member less", plan({{"statusline.sh", kRunner}, {"statusline.json", R"({"lines": []})"}})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.removal, StatuslineRemoval()) << c.what;
}

TEST(StatuslineRemoval, SettingsThatLeaveTheRunner) {
  const struct {
    std::optional<std::string> settings;
    bool leaves;
  } cases[] = {
      {std::nullopt, true},
      {R"({})", true},
      {R"({"statusLine": null})", true},
      {R"({"statusLine": "sh x"})", true},
      {R"({"statusLine": {"type": "command"}})", true},
      {R"({"statusLine": {"command": 3}})", true},
      {R"({"statusLine": {"command": "sh \"$HOME/.claude/quorvalent/statusline.sh\""}})", false},
      {R"({"statusLine": {"command": "sh \"${CLAUDE_PROJECT_DIR:-.}/.claude/quorvalent/statusline.sh\""}})", true},
      {"not json", false},
      {"[1]", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatuslineRemoval::settingsLeaveRunner(Target::user, c.settings), c.leaves) << c.settings.value_or("none");
  }
}
