#pragma once
// How a model working on a registered repository gets its GitHub token: from a connected
// account that reaches the repository, or none, which every such model words alike.

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend/account_records.hpp"

namespace qv {

// Runs on the user-interface thread.
using RepositoryTokenFunction = std::function<QCoro::Task<std::optional<std::string>>(const ManagedRepository&)>;

inline constexpr std::string_view noRepositoryTokenText = "No connected GitHub account can reach this repository.";

}  // namespace qv
