#pragma once
// A repository sync that answers at once, for benchmarks of the models and views above it: every
// review is the one it was made with, for the repository and project asked about; a write changes
// nothing and every adoption gives an empty layer.

#include <string>
#include <utility>
#include <vector>

#include "repository/repository_sync_service.hpp"

namespace qv::bench {

class InstantSync final : public RepositorySyncService {
 public:
  explicit InstantSync(RepositorySettingsSync::Review review) : review_(std::move(review)) {}
  RepositorySyncResult<RepositorySettingsSync::Review> review(const ManagedRepository& repository,
                                                              const Project& project, const std::string&) override {
    RepositorySettingsSync::Review answer = review_;
    answer.repository = repository;
    answer.project = project;
    return answer;
  }
  RepositorySyncResult<RepositoryFileSync::Outcome> write(const RepositorySettingsSync::Review&, const Replacements&,
                                                          const std::string&) override {
    return RepositoryFileSync::unchanged{};
  }
  RepositorySyncResult<SettingsLayer> adoptSettings(const std::vector<std::string>&,
                                                    const RepositorySettingsSync::Review&) override {
    return SettingsLayer{};
  }
  RepositorySyncResult<SettingsLayer> adoptMcpOffers(const RepositorySettingsSync::Review&) override {
    return SettingsLayer{};
  }
  RepositorySyncResult<SettingsLayer> adoptStatusline(const RepositorySettingsSync::Review&) override {
    return SettingsLayer{};
  }
  RepositorySyncResult<SettingsLayer> adoptDrift(const DriftChange&, const RepositorySettingsSync::Review&,
                                                 SettingsKind) override {
    return SettingsLayer{};
  }

 private:
  RepositorySettingsSync::Review review_;
};

}  // namespace qv::bench
