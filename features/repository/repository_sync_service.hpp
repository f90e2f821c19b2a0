#pragma once
// The calls the repository models make of the repository settings sync: the review, the write
// and the four ways of taking values from a repository into its own layers. Blocking and safe to
// call from any thread; the models await them through their `Tasks`. The application uses the
// live implementation over `RepositorySettingsSync`; model tests script their own.

#include <string>
#include <vector>

#include "backend/account_records.hpp"
#include "backend/settings_records.hpp"
#include "catalog/files_write.hpp"
#include "catalog/mcp_write.hpp"
#include "github/repository_file_sync.hpp"
#include "review/repository_settings_sync.hpp"
#include "review/repository_sync_error.hpp"
#include "settings/settings_file.hpp"

namespace qv {

class RepositorySyncService {
 public:
  using Review = RepositorySettingsSync::Review;

  // Files and servers the repository holds as its own, or changed since they were written, that
  // the person chose to have written over.
  struct Replacements {
    FilesWrite::PathSet skills, agents, hooks, rules;
    Mcp::NameSet mcp;
    friend bool operator==(const Replacements&, const Replacements&) = default;
  };

  virtual ~RepositorySyncService() = default;

  // Reads the repository, its layers and its last syncs; stores nothing.
  virtual RepositorySyncResult<Review> review(const ManagedRepository& repository, const Project& project,
                                              const std::string& token) = 0;
  // Writes the reviewed settings as a commit or a pull request and records the sync.
  virtual RepositorySyncResult<RepositoryFileSync::Outcome> write(const Review& review,
                                                                  const Replacements& replacements,
                                                                  const std::string& token) = 0;
  // Each saves the repository's layer and gives it as saved.
  virtual RepositorySyncResult<SettingsLayer> adoptSettings(const std::vector<std::string>& keys,
                                                            const Review& review) = 0;
  virtual RepositorySyncResult<SettingsLayer> adoptMcpOffers(const Review& review) = 0;
  virtual RepositorySyncResult<SettingsLayer> adoptStatusline(const Review& review) = 0;
  virtual RepositorySyncResult<SettingsLayer> adoptDrift(const DriftChange& change, const Review& review,
                                                         SettingsKind kind) = 0;
};

}  // namespace qv
