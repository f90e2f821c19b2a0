#include "review/hooks_review.hpp"

#include "review/catalog_file_changes.hpp"
#include "settings/content_fingerprint.hpp"

namespace qv {

FilesWrite HooksReview::plannedWrite(const FilesWrite::PathSet& replacing) const {
  return Hooks::planWrite(catalog.hooks, wanted, previous, current, replacing, contentFingerprint,
                          isLoaded(catalog.hooks, HookCatalog::sharedLoaded()));
}

std::string HooksReview::path(std::string_view planned) { return repositoryPath(Hooks::folder, planned); }

std::vector<GitHubFileChange> HooksReview::fileChanges(const FilesWrite& plan) {
  return catalogFileChanges(plan, Hooks::folder, true);
}

JSONObject HooksReview::settingsEntries() const { return Hooks::settingsEntries(catalog.hooks, wanted); }

}  // namespace qv
