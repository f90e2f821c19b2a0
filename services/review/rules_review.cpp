#include "review/rules_review.hpp"

#include "review/catalog_file_changes.hpp"
#include "settings/content_fingerprint.hpp"

namespace qv {

FilesWrite RulesReview::plannedWrite(const FilesWrite::PathSet& replacing) const {
  return Rules::planWrite(catalog.rules, wanted, previous, current, replacing, contentFingerprint,
                          isLoaded(catalog.rules, RuleCatalog::sharedLoaded()));
}

std::string RulesReview::path(std::string_view planned) { return repositoryPath(Rules::folder, planned); }

std::vector<GitHubFileChange> RulesReview::fileChanges(const FilesWrite& plan) {
  return catalogFileChanges(plan, Rules::folder, false);
}

}  // namespace qv
