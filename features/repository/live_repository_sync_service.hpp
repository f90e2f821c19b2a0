#pragma once
// The repository models' calls answered by the repository settings sync itself: reviews, writes
// and adoptions against the backend and GitHub.

#include "repository/repository_sync_service.hpp"

namespace qv {

class LiveRepositorySyncService final : public RepositorySyncService {
 public:
  explicit LiveRepositorySyncService(RepositorySettingsSync sync) : sync_(std::move(sync)) {}

  RepositorySyncResult<Review> review(const ManagedRepository& repository, const Project& project,
                                      const std::string& token) override;
  RepositorySyncResult<RepositoryFileSync::Outcome> write(const Review& review, const Replacements& replacements,
                                                          const std::string& token) override;
  RepositorySyncResult<SettingsLayer> adoptSettings(const std::vector<std::string>& keys,
                                                    const Review& review) override;
  RepositorySyncResult<SettingsLayer> adoptMcpOffers(const Review& review) override;
  RepositorySyncResult<SettingsLayer> adoptStatusline(const Review& review) override;
  // Every kind but `settings` goes to the statusline configuration's layer.
  RepositorySyncResult<SettingsLayer> adoptDrift(const DriftChange& change, const Review& review,
                                                 SettingsKind kind) override;

 private:
  RepositorySettingsSync sync_;
};

}  // namespace qv
