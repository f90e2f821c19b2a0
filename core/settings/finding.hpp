#pragma once
// One result of a settings check, shared by the settings validator, the hook script
// references and the statusline checks, with the layer files and value sources it names.
// A finding of severity error blocks a save or a write; warnings and notes never do.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"
#include "settings/settings_catalog.hpp"

namespace qv {

// Where a value comes from.
enum class SettingsSource { organization, project, repository, user, device };

std::string_view rawValue(SettingsSource source);
std::optional<SettingsSource> settingsSourceFromRaw(std::string_view text);

// The settings file a layer stands for.
enum class LayerFile { user, organization, project, repository };

std::string_view rawValue(LayerFile file);
std::optional<LayerFile> layerFileFromRaw(std::string_view text);
const std::array<LayerFile, 4>& allLayerFiles();
// The user layer lands in the person's own file; the others in a repository's settings.
SettingsFileKind fileKind(LayerFile file);
SettingsSource source(LayerFile file);

struct Finding {
  // Ordered: note < warning < error.
  enum class Severity { note, warning, error };
  enum class Problem {
    noEffectInThisFile,
    valueHasNoEffectInThisFile,
    wrongKind,
    unknownValue,
    unknownKey,
    looksLikeASecret,
    missing,
    replacedByTheStatusline,
    scriptMissing,
    deprecated,
    removed,
    needsNewerClaudeCode,
  };

  KeyPath path;  // member keys as written; a list element's index in decimal
  Problem problem = Problem::unknownKey;
  Severity severity = Severity::note;
  std::optional<std::vector<SettingsFileKind>> worksIn;
  std::optional<CatalogSetting::ValueType> expects;
  std::optional<std::vector<std::string>> allowed;
  std::optional<std::vector<SettingsSource>> setIn;
  std::optional<std::string> script;
  std::optional<std::string> replacedBy;
  std::optional<std::string> version;

  friend bool operator==(const Finding&, const Finding&) = default;
};

std::string_view rawValue(Finding::Severity severity);
std::optional<Finding::Severity> severityFromRaw(std::string_view text);
std::string_view rawValue(Finding::Problem problem);
std::optional<Finding::Problem> problemFromRaw(std::string_view text);

}  // namespace qv
