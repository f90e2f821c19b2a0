#pragma once
// The agents a repository's layers choose, what the system wrote there last time and the agent
// files it holds now: planned into the files a write adds, replaces and removes under
// .claude/agents/.

#include <string>
#include <string_view>
#include <vector>

#include "catalog/agents.hpp"
#include "catalog/files_write.hpp"
#include "github/github_model.hpp"
#include "json/json_value.hpp"
#include "review/settings_review.hpp"

namespace qv {

struct AgentsReview {
  std::vector<std::string> chosen;
  JSONObject previous;            // the agents' managed record of the last write
  FilesWrite::FileTexts current;  // agent files found, by path under .claude ("agents/<name>.md")
  LayerVersions layerVersions;
  AgentCatalog catalog;

  // `replacing` names the paths under .claude the person chose to overwrite although they were
  // changed by hand or are the repository's own.
  FilesWrite plannedWrite(const FilesWrite::PathSet& replacing) const;
  FilesWrite plannedWrite() const { return plannedWrite({}); }
  // The repository path shown for a path under .claude, taken as it comes.
  static std::string path(std::string_view planned);
  // Agent files are committed as plain files.
  static std::vector<GitHubFileChange> fileChanges(const FilesWrite& plan);

  friend bool operator==(const AgentsReview&, const AgentsReview&) = default;
};

}  // namespace qv
