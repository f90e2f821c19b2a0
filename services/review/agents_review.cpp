#include "review/agents_review.hpp"

#include "review/catalog_file_changes.hpp"
#include "settings/content_fingerprint.hpp"

namespace qv {

FilesWrite AgentsReview::plannedWrite(const FilesWrite::PathSet& replacing) const {
  return Agents::planWrite(catalog.agents, chosen, previous, current, replacing, contentFingerprint,
                           isLoaded(catalog.agents, AgentCatalog::sharedLoaded()));
}

std::string AgentsReview::path(std::string_view planned) { return repositoryPath(Agents::folder, planned); }

std::vector<GitHubFileChange> AgentsReview::fileChanges(const FilesWrite& plan) {
  return catalogFileChanges(plan, Agents::folder, false);
}

}  // namespace qv
