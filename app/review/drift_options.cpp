#include "review/drift_options.hpp"

namespace qv {

const std::vector<DriftOption<RepositoryDriftChoice>>& repositoryDriftOptions() {
  static const std::vector<DriftOption<RepositoryDriftChoice>> options = {
      {RepositoryDriftChoice::adopt, "Keep as a setting of the repository", "Kept as a setting of the repository",
       "The value goes into the settings or the statusline of this repository"},
      {RepositoryDriftChoice::discard, "Write the managed value back", "Is written back with the next write",
       "The value of the project replaces it when you write the file"},
  };
  return options;
}

const std::vector<DriftOption<DriftChoice>>& ownSettingsDriftOptions() {
  static const std::vector<DriftOption<DriftChoice>> options = {
      {DriftChoice::keepOnThisDevice, "Keep on this computer", "Kept on this computer",
       "The value stays in the file of this computer only"},
      {DriftChoice::saveToAccount, "Save to my account", "Saved to your account",
       "The value goes to your account and reaches your other devices"},
      {DriftChoice::discard, "Write the managed value back", "Is written back with the next write",
       "The value of your account replaces it when you write the file"},
  };
  return options;
}

}  // namespace qv
