#pragma once
// The skills a repository should have, what the system wrote there last time and the skill
// files it holds now: planned into the files a write adds, replaces and removes under
// .claude/skills/<skill>/.

#include <string>
#include <string_view>
#include <vector>

#include "catalog/files_write.hpp"
#include "catalog/skills.hpp"
#include "github/github_model.hpp"
#include "json/json_value.hpp"
#include "review/settings_review.hpp"

namespace qv {

struct SkillsReview {
  std::vector<std::string> chosen;
  JSONObject previous;            // the skills' managed record of the last write
  FilesWrite::FileTexts current;  // skill files found, by planned path ("<skill>/<file>")
  LayerVersions layerVersions;
  SkillCatalog catalog;

  // `replacing` names the planned paths the person chose to overwrite although they were
  // changed by hand or are the repository's own.
  FilesWrite plannedWrite(const FilesWrite::PathSet& replacing) const;
  FilesWrite plannedWrite() const { return plannedWrite({}); }
  // The repository path shown for a planned path.
  static std::string path(std::string_view planned);
  static std::vector<GitHubFileChange> fileChanges(const FilesWrite& plan);

  friend bool operator==(const SkillsReview&, const SkillsReview&) = default;
};

}  // namespace qv
