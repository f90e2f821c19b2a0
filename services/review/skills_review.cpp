#include "review/skills_review.hpp"

#include "review/catalog_file_changes.hpp"
#include "settings/content_fingerprint.hpp"

namespace qv {

FilesWrite SkillsReview::plannedWrite(const FilesWrite::PathSet& replacing) const {
  return Skills::planWrite(catalog.skills, chosen, previous, current, replacing, contentFingerprint,
                           isLoaded(catalog.skills, SkillCatalog::sharedLoaded()));
}

std::string SkillsReview::path(std::string_view planned) { return repositoryPath(Skills::folder, planned); }

std::vector<GitHubFileChange> SkillsReview::fileChanges(const FilesWrite& plan) {
  return catalogFileChanges(plan, Skills::folder, false);
}

}  // namespace qv
