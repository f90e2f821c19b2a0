#pragma once
// The managed statusline: a runner script and its configuration that Claude Code starts
// through the "statusLine" entry of a settings file.
//
// It is installed as three things in the folder .claude/quorvalent/ (of a repository, or of
// the person's home folder): the shipped runner statusline.sh, written unchanged; the
// configuration statusline.json, the merged statusline layers without the members that
// belong to the settings entry; and further scripts that the configuration carries under
// "files". The settings file's "statusLine" entry runs the runner, which shows what
// statusline.json says.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_value.hpp"
#include "settings/finding.hpp"
#include "settings/merge_rule.hpp"

namespace qv::Statusline {

// Where a statusline is installed: the person's own settings or a repository's.
enum class Target { user, repository };

std::string_view rawValue(Target target);
std::optional<Target> targetFromRaw(std::string_view text);

// The folder under .claude/ that holds the runner, the configuration and the scripts.
inline constexpr std::string_view folder = "quorvalent";
inline constexpr std::string_view scriptName = "statusline.sh";
inline constexpr std::string_view configurationName = "statusline.json";

// One script carried by a configuration under "files", written next to the runner.
struct File {
  std::string name;  // a plain file name
  std::string text;
  friend bool operator==(const File&, const File&) = default;
};

// What the managed statusline of a target writes.
struct Output {
  // The settings with the "statusLine" entry set when the statusline shows something.
  JSONObject managed;
  // The content of statusline.json; none when the statusline shows nothing.
  std::optional<JSONObject> configuration;
  // In the order of the configuration's "files".
  std::vector<File> files;
  // Objects compare without regard to member order.
  friend bool operator==(const Output&, const Output&) = default;
};

// The exact "command" of the "statusLine" entry that runs the managed statusline of the target.
std::string_view command(Target target);

// True when the configuration shows something: a non-empty "lines" list or a non-empty
// "after" command.
bool hasContent(const JSONObject& configuration);

// The scripts of "files": members whose value is a string and whose name is a plain file name,
// in member order; others are passed over.
std::vector<File> files(const JSONObject& configuration);

// The settings with the entry that runs the runner, the configuration to write and its scripts.
// "padding", "refreshInterval" and "hideVimModeIndicator" move into the entry; "files" never
// goes to statusline.json, nor "includePersonal" for the user target. A configuration that
// shows nothing leaves the settings unchanged and writes nothing.
Output output(Target target, const JSONObject& settings, const JSONObject& configuration);

// The text of statusline.json in the house layout, ending with a line feed.
std::optional<std::string> configurationText(const std::optional<JSONObject>& configuration);

// When the statusline shows something, the warning that the "statusLine" set by these settings
// layers (a null value aside) is set aside, naming their sources in the given order.
std::optional<Finding> replacedFinding(std::span<const std::pair<SettingsSource, JSONObject>> settingsLayers,
                                       const JSONObject& configuration);

// The names of the reached statusline configurations that show something, when the settings
// set a non-null "statusLine" of their own; empty otherwise.
std::vector<std::string> replacingLayers(const JSONObject& settings,
                                         std::span<const std::pair<std::string, JSONObject>> reached);

// The runner's text, read once from the shipped resource. The resource is part of every
// correct build: a missing or malformed one stops the process.
const std::string& script();

// Statusline layers merge by the default rules, except that a later "lines" replaces the
// earlier one whole.
const MergeRules& mergeRules();

}  // namespace qv::Statusline
