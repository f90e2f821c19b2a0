/*
 * Turns each settings enum case into its text for stored data, using the same texts as the
 * RawCases tables in the header.
 */
#include "backend/settings_records.hpp"

namespace qv {

std::string_view rawValue(SettingsScope scope) {
  switch (scope) {
    case SettingsScope::user: return "user";
    case SettingsScope::organization: return "organization";
    case SettingsScope::project: return "project";
    case SettingsScope::repository: return "repository";
  }
  // Reached only for a value outside the named cases, such as one cast from an out-of-range int;
  // it falls back to the first case, as do the two functions below.
  return "user";
}

std::string_view rawValue(SettingsKind kind) {
  switch (kind) {
    case SettingsKind::settings: return "settings";
    case SettingsKind::statusline: return "statusline";
    case SettingsKind::skills: return "skills";
    case SettingsKind::agents: return "agents";
    case SettingsKind::hooks: return "hooks";
    case SettingsKind::rules: return "rules";
    case SettingsKind::mcp: return "mcp";
    case SettingsKind::plugins: return "plugins";
  }
  return "settings";
}

std::string_view rawValue(SyncStatus status) {
  switch (status) {
    case SyncStatus::synced: return "synced";
    case SyncStatus::pending: return "pending";
    case SyncStatus::pullRequestOpen: return "pull_request_open";
    case SyncStatus::failed: return "failed";
  }
  return "synced";
}

}  // namespace qv
