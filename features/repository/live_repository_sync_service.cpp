#include "repository/live_repository_sync_service.hpp"

namespace qv {

RepositorySyncResult<RepositorySyncService::Review> LiveRepositorySyncService::review(
    const ManagedRepository& repository, const Project& project, const std::string& token) {
  return sync_.review(repository, project, token);
}

RepositorySyncResult<RepositoryFileSync::Outcome> LiveRepositorySyncService::write(const Review& review,
                                                                                   const Replacements& replacements,
                                                                                   const std::string& token) {
  return sync_.write(review, replacements.skills, replacements.agents, replacements.hooks, replacements.rules,
                     replacements.mcp, token);
}

RepositorySyncResult<SettingsLayer> LiveRepositorySyncService::adoptSettings(const std::vector<std::string>& keys,
                                                                             const Review& review) {
  return sync_.adoptSettings(keys, review);
}

RepositorySyncResult<SettingsLayer> LiveRepositorySyncService::adoptMcpOffers(const Review& review) {
  return sync_.adoptMcpOffers(review);
}

RepositorySyncResult<SettingsLayer> LiveRepositorySyncService::adoptStatusline(const Review& review) {
  return sync_.adoptStatusline(review);
}

RepositorySyncResult<SettingsLayer> LiveRepositorySyncService::adoptDrift(const DriftChange& change,
                                                                          const Review& review, SettingsKind kind) {
  return sync_.adoptDrift(change, review, kind != SettingsKind::settings);
}

}  // namespace qv
