#include "settings/finding.hpp"

#include "json/json_record.hpp"

namespace qv {

namespace {

constexpr std::array<SettingsSource, 5> sources{SettingsSource::organization, SettingsSource::project,
                                                SettingsSource::repository, SettingsSource::user,
                                                SettingsSource::device};
constexpr std::array<LayerFile, 4> layerFiles{LayerFile::user, LayerFile::organization, LayerFile::project,
                                              LayerFile::repository};
constexpr std::array<Finding::Severity, 3> severities{Finding::Severity::note, Finding::Severity::warning,
                                                      Finding::Severity::error};
constexpr std::array<Finding::Problem, 12> problems{
    Finding::Problem::noEffectInThisFile, Finding::Problem::valueHasNoEffectInThisFile,
    Finding::Problem::wrongKind,          Finding::Problem::unknownValue,
    Finding::Problem::unknownKey,         Finding::Problem::looksLikeASecret,
    Finding::Problem::missing,            Finding::Problem::replacedByTheStatusline,
    Finding::Problem::scriptMissing,      Finding::Problem::deprecated,
    Finding::Problem::removed,            Finding::Problem::needsNewerClaudeCode};

}  // namespace

std::string_view rawValue(SettingsSource source) {
  switch (source) {
    case SettingsSource::organization: return "organization";
    case SettingsSource::project: return "project";
    case SettingsSource::repository: return "repository";
    case SettingsSource::user: return "user";
    case SettingsSource::device: return "device";
  }
  return {};
}

std::optional<SettingsSource> settingsSourceFromRaw(std::string_view text) { return caseFromRaw(text, sources); }

std::string_view rawValue(LayerFile file) {
  switch (file) {
    case LayerFile::user: return "user";
    case LayerFile::organization: return "organization";
    case LayerFile::project: return "project";
    case LayerFile::repository: return "repository";
  }
  return {};
}

std::optional<LayerFile> layerFileFromRaw(std::string_view text) { return caseFromRaw(text, layerFiles); }

const std::array<LayerFile, 4>& allLayerFiles() { return layerFiles; }

SettingsFileKind fileKind(LayerFile file) {
  return file == LayerFile::user ? SettingsFileKind::user : SettingsFileKind::project;
}

SettingsSource source(LayerFile file) {
  switch (file) {
    case LayerFile::user: return SettingsSource::user;
    case LayerFile::organization: return SettingsSource::organization;
    case LayerFile::project: return SettingsSource::project;
    case LayerFile::repository: return SettingsSource::repository;
  }
  return SettingsSource::user;
}

std::string_view rawValue(Finding::Severity severity) {
  switch (severity) {
    case Finding::Severity::note: return "note";
    case Finding::Severity::warning: return "warning";
    case Finding::Severity::error: return "error";
  }
  return {};
}

std::optional<Finding::Severity> severityFromRaw(std::string_view text) { return caseFromRaw(text, severities); }

std::string_view rawValue(Finding::Problem problem) {
  using P = Finding::Problem;
  switch (problem) {
    case P::noEffectInThisFile: return "no-effect-in-this-file";
    case P::valueHasNoEffectInThisFile: return "value-has-no-effect-in-this-file";
    case P::wrongKind: return "wrong-kind";
    case P::unknownValue: return "unknown-value";
    case P::unknownKey: return "unknown-key";
    case P::looksLikeASecret: return "looks-like-a-secret";
    case P::missing: return "missing";
    case P::replacedByTheStatusline: return "replaced-by-the-statusline";
    case P::scriptMissing: return "script-missing";
    case P::deprecated: return "deprecated";
    case P::removed: return "removed";
    case P::needsNewerClaudeCode: return "needs-newer-claude-code";
  }
  return {};
}

std::optional<Finding::Problem> problemFromRaw(std::string_view text) { return caseFromRaw(text, problems); }

}  // namespace qv
