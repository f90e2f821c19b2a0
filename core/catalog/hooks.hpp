#pragma once
// Hooks: shell scripts from the shipped hooks catalog that Claude Code runs on its events.
// A hooks layer lists the hooks it chooses under "hooks" and those it refuses to take from
// agents and skills under "skip". For a repository this decides the chosen hooks, plans their
// scripts under .claude/hooks/, and builds the "hooks" entries of the settings that run them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/files_write.hpp"
#include "json/json_value.hpp"
#include "settings/finding.hpp"

namespace qv {

struct Hook {
  std::string name;  // identity, and the script's file name
  std::int64_t version = 0;
  std::string title;
  std::string summary;
  std::string event;  // the Claude Code hook event the entry goes under
  std::optional<std::string> matcher;
  std::optional<std::int64_t> timeout;
  std::string command;  // the handler's command, unchanged
  std::string text;     // the whole script
  friend bool operator==(const Hook&, const Hook&) = default;
};

struct HookCatalog {
  std::vector<Hook> hooks;

  // The hooks of the shipped resource, read once; empty when it cannot be read.
  static const HookCatalog& shared();
  // False when the shipped resource was missing or malformed: plans then remove nothing.
  static bool sharedLoaded();
  // The resource format; none when any part of the document does not decode.
  static std::optional<HookCatalog> decode(std::string_view bytes);

  friend bool operator==(const HookCatalog&, const HookCatalog&) = default;
};

namespace Hooks {

// A chosen agent or skill and the hooks it brings, in its order.
struct Bringer {
  std::string name;
  std::vector<std::string> hooks;
  friend bool operator==(const Bringer&, const Bringer&) = default;
};

// The repository folder the scripts' keys are relative to.
inline constexpr std::string_view folder = ".claude";

// "hooks/" + name + ".sh".
std::string scriptPath(std::string_view name);
// The string elements of the layer's "hooks" array.
std::vector<std::string> listedNames(const JSONObject& layer);
// {"hooks": chosen, "skip": skipped}, each member only when its list is not empty.
JSONObject layerContent(const std::vector<std::string>& chosen, const std::vector<std::string>& skipped);
// The first hook of that name.
const Hook* findHook(std::string_view name, std::span<const Hook> hooks);
// The hooks found and the names not found, each name once, in order of first appearance.
std::pair<std::vector<Hook>, std::vector<std::string>> resolve(std::span<const Hook> hooks,
                                                                const std::vector<std::string>& names);
// One item per found hook, with its script as the one file.
std::pair<std::vector<FilesWrite::Item>, std::vector<std::string>> items(std::span<const Hook> hooks,
                                                                          const std::vector<std::string>& names);
// The merged "hooks" of the layers, then the names the bringers bring (agents first, then
// skills) unless a layer skips them; each name once. A listed name stays even when skipped.
std::vector<std::string> chosenNames(std::span<const JSONObject> layers, std::span<const Bringer> agentBringers,
                                     std::span<const Bringer> skillBringers);
// {"hooks": {event: [{"matcher", "hooks": [{"type": "command", "command", "timeout"}]}]}} for
// the found hooks, one group each; an empty object when none is found.
JSONObject settingsEntries(std::span<const Hook> hooks, const std::vector<std::string>& names);
// Moves the entries of another kind's managed record whose files all lie under "hooks/" into
// the hooks' own record (unless it already has that name); returns (the rest, the hooks').
std::pair<JSONObject, JSONObject> splitManagedRecord(const JSONObject& managed, const JSONObject& hooksManaged);
// The plan of the hook scripts under .claude; keys of the record outside hooks/ are not the
// hooks'. `catalogLoaded` false (`HookCatalog::sharedLoaded`) removes nothing.
FilesWrite planWrite(std::span<const Hook> hooks, const std::vector<std::string>& names, const JSONObject& managed,
                     const FilesWrite::FileTexts& currentFiles, const FilesWrite::PathSet& replacing,
                     const FilesWrite::Fingerprint& fingerprint, bool catalogLoaded = true);
std::vector<std::string> pathsToRead(std::span<const Hook> hooks, const std::vector<std::string>& names,
                                     const JSONObject& managed);

// ---- Scripts that hook commands run through the project folder variable ----

// A hook command or argument (by its key path) that runs a repository script.
struct ScriptReference {
  KeyPath path;
  std::string script;  // relative to the repository's root
  friend bool operator==(const ScriptReference&, const ScriptReference&) = default;
};

// Every command and argument of the settings' hook handlers that names a script under the
// project folder variable, in order; a script once per handler.
std::vector<ScriptReference> scriptReferences(const JSONObject& settings);
// The script paths named in one text through $CLAUDE_PROJECT_DIR, ${CLAUDE_PROJECT_DIR} or
// ${CLAUDE_PROJECT_DIR:-default}.
std::vector<std::string> scriptsIn(std::string_view text);
// The repository path of a candidate that begins with "/": none for globs, "~", variables,
// ".." or nothing at all.
std::optional<std::string> normalizeScriptPath(std::string_view candidate);
// A "script-missing" warning for every reference whose script the repository lacks; nothing
// when the repository's files are not known.
std::vector<Finding> missingScriptFindings(std::span<const std::pair<SettingsSource, JSONObject>> layers,
                                           const std::optional<FilesWrite::PathSet>& repositoryFiles);
bool anyScriptReferenced(std::span<const JSONObject> settings);

}  // namespace Hooks

}  // namespace qv
