/*
 * Maps the settings enums to their raw text names and back through one constant RawNames table per
 * enum. Also relates each layer file to the file kind and value source it stands for. Each
 * rawValue and matching ...FromRaw function reads the same table, so a new enumerator needs an
 * entry there for both directions to know it.
 */
#include "settings/finding.hpp"

#include "settings/raw_names.hpp"

namespace qv {

namespace {

// Each entry pairs an enumerator with the text it is written as.
constexpr RawNames<SettingsSource, 5> sourceNames{{{SettingsSource::organization, "organization"},
                                                   {SettingsSource::project, "project"},
                                                   {SettingsSource::repository, "repository"},
                                                   {SettingsSource::user, "user"},
                                                   {SettingsSource::device, "device"}}};
constexpr RawNames<LayerFile, 4> layerFileNames{{{LayerFile::user, "user"},
                                                 {LayerFile::organization, "organization"},
                                                 {LayerFile::project, "project"},
                                                 {LayerFile::repository, "repository"}}};
// The order that allLayerFiles returns is user, organization, project, repository, which differs
// from the order of SettingsSource.
constexpr std::array<LayerFile, 4> layerFiles{LayerFile::user, LayerFile::organization, LayerFile::project,
                                              LayerFile::repository};
constexpr RawNames<Finding::Severity, 3> severityNames{{{Finding::Severity::note, "note"},
                                                        {Finding::Severity::warning, "warning"},
                                                        {Finding::Severity::error, "error"}}};
// Names are lowercase words joined by hyphens.
constexpr RawNames<Finding::Problem, 12> problemNames{{
    {Finding::Problem::noEffectInThisFile, "no-effect-in-this-file"},
    {Finding::Problem::valueHasNoEffectInThisFile, "value-has-no-effect-in-this-file"},
    {Finding::Problem::wrongKind, "wrong-kind"},
    {Finding::Problem::unknownValue, "unknown-value"},
    {Finding::Problem::unknownKey, "unknown-key"},
    {Finding::Problem::looksLikeASecret, "looks-like-a-secret"},
    {Finding::Problem::missing, "missing"},
    {Finding::Problem::replacedByTheStatusline, "replaced-by-the-statusline"},
    {Finding::Problem::scriptMissing, "script-missing"},
    {Finding::Problem::deprecated, "deprecated"},
    {Finding::Problem::removed, "removed"},
    {Finding::Problem::needsNewerClaudeCode, "needs-newer-claude-code"},
}};

}  // namespace

std::string_view rawValue(SettingsSource source) { return rawName(sourceNames, source); }
std::optional<SettingsSource> settingsSourceFromRaw(std::string_view text) { return fromRawName(sourceNames, text); }

std::string_view rawValue(LayerFile file) { return rawName(layerFileNames, file); }
std::optional<LayerFile> layerFileFromRaw(std::string_view text) { return fromRawName(layerFileNames, text); }
// Returns a reference to the constant table itself, which lives for the whole program.
const std::array<LayerFile, 4>& allLayerFiles() { return layerFiles; }

// Only the user layer maps to the user file kind; organization, project and repository all share
// the project kind.
SettingsFileKind fileKind(LayerFile file) {
  return file == LayerFile::user ? SettingsFileKind::user : SettingsFileKind::project;
}

// Each layer maps to the source of the same name; device has no layer.
SettingsSource source(LayerFile file) {
  switch (file) {
    case LayerFile::user: return SettingsSource::user;
    case LayerFile::organization: return SettingsSource::organization;
    case LayerFile::project: return SettingsSource::project;
    case LayerFile::repository: return SettingsSource::repository;
  }
  // Reached only for a value outside the four enumerators.
  return SettingsSource::user;
}

std::string_view rawValue(Finding::Severity severity) { return rawName(severityNames, severity); }
std::optional<Finding::Severity> severityFromRaw(std::string_view text) { return fromRawName(severityNames, text); }

std::string_view rawValue(Finding::Problem problem) { return rawName(problemNames, problem); }
std::optional<Finding::Problem> problemFromRaw(std::string_view text) { return fromRawName(problemNames, text); }

}  // namespace qv
