#include "review/catalog_file_changes.hpp"

namespace qv {

std::string repositoryPath(std::string_view folder, std::string_view planned) {
  std::string path(folder);
  path += '/';
  path += planned;
  return path;
}

std::vector<GitHubFileChange> catalogFileChanges(const FilesWrite& plan, std::string_view folder, bool executable) {
  std::vector<GitHubFileChange> changes;
  changes.reserve(plan.remove.size() + plan.write.size());
  for (const std::string& path : plan.remove) {
    changes.push_back(GitHubFileChange::removal(repositoryPath(folder, path)));
  }
  for (const FilesWrite::Write& write : plan.write) {
    changes.push_back({repositoryPath(folder, write.path), write.text, executable});
  }
  return changes;
}

}  // namespace qv
