/*
 * Builds what the managed statusline writes for a target and relates it to existing settings.
 * output decides by hasContent whether anything is written, moves the entry keys out of a copy of
 * the configuration into a "statusLine" command entry set on a copy of the settings, and returns
 * the scripts from files alongside. replacedFinding and replacingLayers use the same hasContent
 * test to name settings whose own "statusLine" is set aside. script and mergeRules hand out
 * function-local statics built on their first call.
 */
#include "catalog/statusline.hpp"

#include <cstdio>
#include <cstdlib>

#include "catalog/statusline_adoption.hpp"
#include "resources/resource_bundle.hpp"
#include "settings/raw_names.hpp"
#include "text/utf8.hpp"

namespace qv::Statusline {

namespace {

// Both directions of the Target mapping read this one table.
constexpr RawNames<Target, 2> targetNames{{{Target::user, "user"}, {Target::repository, "repository"}}};

// The members of a configuration that belong to Claude Code's "statusLine" entry, in the
// entry's order.
constexpr std::string_view entryKeys[] = {"padding", "refreshInterval", "hideVimModeIndicator"};

bool isNonEmptyList(const JSONValue* value) { return value && value->ifArray() && !value->ifArray()->empty(); }

bool isNonEmptyString(const JSONValue* value) { return value && value->ifString() && !value->ifString()->empty(); }

}  // namespace

std::string_view rawValue(Target target) { return rawName(targetNames, target); }
std::optional<Target> targetFromRaw(std::string_view text) { return fromRawName(targetNames, text); }

std::string_view command(Target target) {
  // The repository's command falls back to the current folder when the variable is unset.
  return target == Target::user ? R"(sh "$HOME/.claude/quorvalent/statusline.sh")"
                                : R"(sh "${CLAUDE_PROJECT_DIR:-.}/.claude/quorvalent/statusline.sh")";
}

bool hasContent(const JSONObject& configuration) {
  // The lines themselves are not looked at: a list of empty lines counts.
  return isNonEmptyList(configuration.getValue("lines")) || isNonEmptyString(configuration.getValue("after"));
}

std::vector<File> files(const JSONObject& configuration) {
  std::vector<File> result;
  const JSONValue* value = configuration.getValue("files");
  const JSONObject* scripts = value ? value->ifObject() : nullptr;
  // A "files" member that is absent or not an object yields no scripts.
  if (!scripts) return result;
  for (const auto& member : scripts->members) {
    const JSONString* text = member.value.ifString();
    // Non-string values and names that isPlainFileName refuses are dropped without a report, so a
    // name such as "../x" or "statusline.sh" never becomes a File.
    if (text && StatuslineAdoption::isPlainFileName(member.key)) result.push_back({member.key, *text});
  }
  return result;
}

Output output(Target target, const JSONObject& settings, const JSONObject& configuration) {
  // Without content the settings come back as given, with no configuration and no files.
  if (!hasContent(configuration)) return {settings, std::nullopt, {}};
  JSONObject entry{{"type", "command"}, {"command", command(target)}};
  // A full copy; the entry keys, "files" and, for the user target, "includePersonal" are then
  // taken out of it.
  JSONObject written = configuration;
  for (const std::string_view key : entryKeys) {
    // A key present with a null value is also copied into the entry and taken out of the copy.
    if (const JSONValue* value = written.getValue(key)) {
      entry.setValue(*value, key);
      written.setValue(std::nullopt, key);
    }
  }
  // "includePersonal" has an effect only in a repository.
  if (target == Target::user) written.setValue(std::nullopt, "includePersonal");
  written.setValue(std::nullopt, "files");
  JSONObject managed = settings;
  // Any "statusLine" the settings already had is overwritten.
  managed.setValue(JSONValue(std::move(entry)), "statusLine");
  // Scripts are read from the original configuration, since written no longer holds "files".
  return {std::move(managed), std::move(written), files(configuration)};
}

std::optional<std::string> configurationText(const std::optional<JSONObject>& configuration) {
  if (!configuration) return std::nullopt;
  // formatDefault supplies the layout; only the final line feed is added here.
  return configuration->formatDefault() + "\n";
}

std::optional<Finding> replacedFinding(std::span<const std::pair<SettingsSource, JSONObject>> settingsLayers,
                                       const JSONObject& configuration) {
  if (!hasContent(configuration)) return std::nullopt;
  std::vector<SettingsSource> sources;
  for (const auto& [source, settings] : settingsLayers) {
    const JSONValue* entry = settings.getValue("statusLine");
    // A null "statusLine" counts as unset and its source is not named.
    if (entry && !entry->isNull()) sources.push_back(source);
  }
  if (sources.empty()) return std::nullopt;
  Finding finding;
  finding.path = {"statusLine"};
  finding.problem = Finding::Problem::replacedByTheStatusline;
  finding.severity = Finding::Severity::warning;
  finding.setIn = std::move(sources);
  return finding;
}

std::vector<std::string> replacingLayers(const JSONObject& settings,
                                         std::span<const std::pair<std::string, JSONObject>> reached) {
  const JSONValue* entry = settings.getValue("statusLine");
  // Without a non-null entry of their own the settings replace nothing.
  if (!entry || entry->isNull()) return {};
  std::vector<std::string> names;
  for (const auto& [name, configuration] : reached) {
    // Names keep the order of reached.
    if (hasContent(configuration)) names.push_back(name);
  }
  return names;
}

const std::string& script() {
  // The lambda runs on the first call only; later calls return the same string.
  static const std::string text = [] {
    const std::optional<std::string_view> bytes = resources::lookup("statusline", "sh");
    // Bytes that are not valid UTF-8 are treated like an absent resource.
    if (!bytes || !text::isValidUtf8(*bytes)) {
      // Every correct build embeds the runner; without it no statusline could ever work.
      std::fputs("The statusline runner is missing from this build.\n", stderr);
      std::abort();
    }
    return std::string(*bytes);
  }();
  return text;
}

const MergeRules& mergeRules() {
  // Only "lines" has its own rule: a later layer with one line replaces an earlier list of two
  // lines whole.
  static const MergeRules rules{{"lines", MergeRule::replace()}};
  return rules;
}

}  // namespace qv::Statusline
