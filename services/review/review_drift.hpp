#pragma once
// What was changed by hand since the last write of a settings file and of the statusline folder
// beside it, by kind, as the repository's review and the person's own review both report it.

#include <optional>
#include <vector>

#include "backend/settings_records.hpp"
#include "review/settings_review.hpp"
#include "review/statusline_review.hpp"
#include "settings/settings_file.hpp"

namespace qv::ReviewDrift {

// The settings file's drift for `settings`, the statusline configuration's for `statusline`,
// nothing for the other kinds.
inline std::vector<DriftChange> of(SettingsKind kind, const SettingsReview& settings,
                                   const std::optional<StatuslineReview>& statusline) {
  switch (kind) {
    case SettingsKind::settings:
      return settings.drift;
    case SettingsKind::statusline:
      return statusline ? statusline->configuration.drift : std::vector<DriftChange>{};
    default:
      return {};
  }
}

// The settings file's drift, then the statusline configuration's.
inline std::vector<DriftChange> all(const SettingsReview& settings, const std::optional<StatuslineReview>& statusline) {
  std::vector<DriftChange> drift = settings.drift;
  if (statusline) {
    drift.insert(drift.end(), statusline->configuration.drift.begin(), statusline->configuration.drift.end());
  }
  return drift;
}

}  // namespace qv::ReviewDrift
