#pragma once
// The choices pages offer for a value changed by hand: the repository review's (keep it as a
// setting of the repository, or write the managed value back) and the own settings page's (keep
// it on this computer, save it to the account, or write the managed value back). Each page
// passes the same list to every drift list it shows.

#include <vector>

#include "repository/drift_decisions.hpp"
#include "review/drift_list.hpp"
#include "usersettings/user_settings_model.hpp"

namespace qv {

const std::vector<DriftOption<RepositoryDriftChoice>>& repositoryDriftOptions();
const std::vector<DriftOption<DriftChoice>>& ownSettingsDriftOptions();

}  // namespace qv
