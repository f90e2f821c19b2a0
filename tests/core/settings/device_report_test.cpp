/*
 * Checks DeviceReport::fromText: an absent text is missing, anything but a single JSON object with
 * unique keys is unread, and a read object is kept with each value judged secret left out and its
 * key path listed in leftOut. Secrets are judged by key name and value form; lists and nested
 * objects emptied by leaving out are dropped, while ones already empty, and the top-level object,
 * stay.
 */
#include <gtest/gtest.h>

#include "settings/device_report.hpp"

using namespace qv;
using State = DeviceReport::State;

namespace {
JSONObject object(std::string_view text) { return *JSONObject::parse(text); }
}  // namespace

TEST(DeviceReport, MissingAndUnreadFiles) {
  EXPECT_EQ(DeviceReport::fromText(std::nullopt), (DeviceReport{State::missing, std::nullopt, {}}));
  // Empty text, a list, a repeated key, trailing text and a truncated object each give unread.
  for (const char* text : {"", "[1, 2]", R"({"a": 1, "a": 2})", "{} {}", "{"}) {
    EXPECT_EQ(DeviceReport::fromText(text), (DeviceReport{State::unread, std::nullopt, {}})) << text;
  }
  EXPECT_EQ(DeviceReport::fromText("{}"), (DeviceReport{State::read, JSONObject(), {}}));
}

TEST(DeviceReport, LeavesOutWhatTheValidatorWouldCallASecret) {
  const auto report = DeviceReport::fromText(R"({"apiToken": "abcdefgh", "n": 5, "p": "~/x/y/z/w"})");
  EXPECT_EQ(report, (DeviceReport{State::read, object(R"({"n": 5, "p": "~/x/y/z/w"})"), {{"apiToken"}}}));

  const std::string key = "ghp_" + std::string(36, 'a');
  // Under token-named keys, numbers, booleans, path-like strings and short strings stay; the ghp_
  // string goes wherever it sits; the long plain string goes under GITHUB_TOKEN, emptying and so
  // dropping "env", but stays as a list item.
  const auto nested = DeviceReport::fromText(R"({
      "MyToken": 12345678, "token2": true, "authToken": "~/keys/x", "access_token": "short",
      "env": {"GITHUB_TOKEN": "abcdefghijklmnop"},
      "list": ["keep", ")" + key + R"(", 1.50, "abcdefghijklmnop", [")" + key + R"("], []],
      "empty": {}, "gone": [")" + key + R"("],
      "kept": {"z": 1, "a": "x"}})");
  EXPECT_EQ(nested.state, State::read);
  // Kept values keep their text and order; emptied nested objects and lists disappear.
  EXPECT_EQ(JSONValue(*nested.content), *JSONValue::parse(R"({
      "MyToken": 12345678, "token2": true, "authToken": "~/keys/x", "access_token": "short",
      "list": ["keep", 1.50, "abcdefghijklmnop", []], "empty": {}, "kept": {"z": 1, "a": "x"}})"));
  EXPECT_EQ(nested.content->keys(), (std::vector<std::string>{"MyToken", "token2", "authToken", "access_token",
                                                               "list", "empty", "kept"}));
  EXPECT_EQ(nested.content->getValue("list")->ifArray()->at(1).ifNumber()->text, "1.50");
  // Indices are positions in the original list: the key string at 1, and the one inside the list
  // at 4, whose emptied list is dropped as well.
  EXPECT_EQ(nested.leftOut, (std::vector<KeyPath>{{"env", "GITHUB_TOKEN"}, {"list", "1"}, {"list", "4", "0"}, {"gone", "0"}}));
}

// As in the validator: a helper command stays unless it matches a secret form; in a list, where
// no member is a catalog setting, its key name decides.
TEST(DeviceReport, HelperCommandsStay) {
  const auto report = DeviceReport::fromText(R"({"apiKeyHelper": "bash ~/.claude/key.sh",
      "awsCredentialExport": "echo ghp_)" + std::string(36, 'a') + R"(", "list": [{"apiKeyHelper": "bash ~/key.sh"}, 1]})");
  EXPECT_EQ(report.content, object(R"({"apiKeyHelper": "bash ~/.claude/key.sh", "list": [1]})"));
  // The list's object loses its only member and, emptied, is dropped, leaving [1].
  EXPECT_EQ(report.leftOut, (std::vector<KeyPath>{{"awsCredentialExport"}, {"list", "0", "apiKeyHelper"}}));
}

TEST(DeviceReport, TheTopLevelObjectStaysWhenEverythingIsLeftOut) {
  EXPECT_EQ(DeviceReport::fromText(R"({"password": "correct horse battery"})"),
            (DeviceReport{State::read, JSONObject(), {{"password"}}}));
}

TEST(DeviceReport, StateRawTexts) {
  for (const auto state : {State::missing, State::unread, State::read}) {
    EXPECT_EQ(deviceReportStateFromRaw(rawValue(state)), state);
  }
  EXPECT_EQ(deviceReportStateFromRaw("Read"), std::nullopt);
}
