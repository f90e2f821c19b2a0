#pragma once
// The repository side of a catalog kind's planned files (agents, hooks, rules, skills): planned
// paths are relative to the kind's folder, and a write commits removals first, then writes.

#include <string>
#include <string_view>
#include <vector>

#include "catalog/files_write.hpp"
#include "github/github_model.hpp"

namespace qv {

// Whether a review's catalog tells what is no longer chosen. An empty catalog may be the shipped
// one that failed to load; planned against it, every file written before would be removed.
template <class Items>
bool isLoaded(const Items& items, bool sharedLoaded) {
  return !items.empty() || sharedLoaded;
}

// The folder, "/", the planned path; taken as it comes.
std::string repositoryPath(std::string_view folder, std::string_view planned);

// Every removal of the plan, then every write, in the plan's order. Files only asked about,
// left or unknown give no change: they are written once a new plan moves them into `write`.
std::vector<GitHubFileChange> catalogFileChanges(const FilesWrite& plan, std::string_view folder, bool executable);

}  // namespace qv
