#pragma once
// The edits of the CI configuration form on the `.github/ci.json` object: switching stages,
// the schedule, time-outs, the handoffs check, areas and their paths, end-to-end suites and the
// deploy target. Every change goes through the object's member operations, so members keep their
// place, new members go to the end of their object, and members the form does not know stay as
// they are. Fields show and take texts; multi-line fields hold one item per line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ci/print_width.hpp"
#include "json/json_value.hpp"

namespace qv::CIConfigForm {

// The stages the form can switch off (an empty list of steps) and on again.
inline constexpr std::array<std::string_view, 3> switchableStages = {"static", "unit", "build"};
inline constexpr std::array<std::string_view, 5> timeoutStages = {"changes", "static", "unit", "build", "e2e"};
// The one-line fields of a suite; "shardTests", "output" and "areas" have fields of their own.
inline constexpr std::array<std::string_view, 7> suiteKeys = {"name", "dir", "build", "setup",
                                                              "select", "args", "runner"};
// The one-line fields of the deploy target; "pages" is a multi-line field.
inline constexpr std::array<std::string_view, 3> deployKeys = {"url", "environment", "health"};

// One row of the areas page.
struct AreaRow {
  std::string name;
  std::string paths;  // one per line
  friend bool operator==(const AreaRow&, const AreaRow&) = default;
};

// The file text: two-space indent, line feeds, one line feed at the end. Without a width, the
// width that keeps the layout of the text last read, else 80.
std::string formatText(const JSONObject& config, std::optional<std::string_view> textRead,
                       std::optional<std::int64_t> width);

// Field texts and values.

// A string as it is; the strings of a list one per line (other items skipped); else "".
std::string text(const JSONValue* value);
// The lines of a field text, each trimmed of spaces and tabs, blank ones dropped; none when no
// line is left.
std::optional<JSONValue> lines(std::string_view fieldText);
// Whether a multi-line field can show and edit the value: none, a string, or a list of strings.
bool isTextOrTextList(const JSONValue* value);

// Stages: a stage is off only when its steps are an empty list.
bool isStageOn(std::string_view stage, const JSONObject& config);
// Switching on puts back the given steps, or without them drops the stage's member (and
// "stages" when that empties it); a stage that is on stays as it is.
void setStage(std::string_view stage, bool on, std::optional<JSONValue::Array> steps, JSONObject& config);

// One cron line is stored as a text, several as a list; none removes "schedule".
void setSchedule(std::string_view cronLines, JSONObject& config);

// The stage's time-out as written in the file; "" unless it is a number.
std::string timeout(std::string_view stage, const JSONObject& config);
// A number when the trimmed text is one, else the text, for validation to refuse; an empty text
// removes the time-out (and "timeouts" when it was the last).
void setTimeout(std::string_view stage, std::string_view fieldText, JSONObject& config);

void setHandoffs(bool on, JSONObject& config);

std::vector<AreaRow> areas(const JSONObject& config);
// Keeps the area, with an empty list, when no path is left. A non-object "areas" is replaced.
void setAreaPaths(std::string_view area, std::string_view paths, JSONObject& config);
// Keeps the area's place; does nothing when the new name is taken or equals the old one.
void renameArea(std::string_view oldName, std::string_view newName, JSONObject& config);
void removeArea(std::string_view area, JSONObject& config);

// End-to-end suites: "e2e" is one suite object or a list of them. The form shows only the
// object items of a list, and an index counts those shown suites in every operation below, so
// an edit never lands on another item of the list.
std::vector<JSONObject> e2eSuites(const JSONObject& config);
std::string e2eSuiteValue(std::string_view key, std::size_t index, const JSONObject& config);
void setE2ESuiteValue(std::string_view key, std::size_t index, std::string_view fieldText, JSONObject& config);
// Sets one field of a suite from its text, or removes the key when the text leaves nothing.
void setSuiteValue(std::string_view key, std::string_view fieldText, JSONObject& suite);
// A single suite becomes a list of two; a text, number or Boolean "e2e" is left alone.
void addE2ESuite(JSONObject& config);
// A list stays a list, even of one; removing the last suite removes "e2e".
void removeE2ESuite(std::size_t index, JSONObject& config);

std::string deployValue(std::string_view key, const JSONObject& config);
// "pages" takes one page per line; other keys the trimmed text. Nothing left removes the key
// (and "deploy" when it was the last).
void setDeployValue(std::string_view key, std::string_view fieldText, JSONObject& config);

}  // namespace qv::CIConfigForm
