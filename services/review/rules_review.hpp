#pragma once
// The rules a repository should have, what the system wrote there last time and the rule files
// it holds now: planned into the files a write adds, replaces and removes under .claude/rules/.

#include <string>
#include <string_view>
#include <vector>

#include "catalog/files_write.hpp"
#include "catalog/rules.hpp"
#include "github/github_model.hpp"
#include "json/json_value.hpp"
#include "review/settings_review.hpp"

namespace qv {

struct RulesReview {
  std::vector<std::string> wanted;
  JSONObject previous;            // the rules' managed record of the last write
  FilesWrite::FileTexts current;  // rule files found, by planned path ("rules/<name>.md")
  LayerVersions layerVersions;
  RuleCatalog catalog;

  // `replacing` names the planned paths the person chose to overwrite although they were
  // changed by hand or are the repository's own.
  FilesWrite plannedWrite(const FilesWrite::PathSet& replacing) const;
  FilesWrite plannedWrite() const { return plannedWrite({}); }
  // The repository path shown for a planned path.
  static std::string path(std::string_view planned);
  static std::vector<GitHubFileChange> fileChanges(const FilesWrite& plan);

  friend bool operator==(const RulesReview&, const RulesReview&) = default;
};

}  // namespace qv
