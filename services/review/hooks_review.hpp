#pragma once
// The hooks a repository's layers want, what the system wrote there last time and the hook
// scripts it holds now: planned into the scripts a write adds, replaces and removes under
// .claude/hooks/, and the settings entries that run them.

#include <string>
#include <string_view>
#include <vector>

#include "catalog/files_write.hpp"
#include "catalog/hooks.hpp"
#include "github/github_model.hpp"
#include "json/json_value.hpp"
#include "review/settings_review.hpp"

namespace qv {

struct HooksReview {
  std::vector<std::string> wanted;
  JSONObject previous;            // the hooks' managed record of the last write
  FilesWrite::FileTexts current;  // hook scripts found, by path under .claude ("hooks/<name>.sh")
  LayerVersions layerVersions;
  HookCatalog catalog;

  // `replacing` names the paths under .claude the person chose to overwrite although they were
  // changed by hand or are the repository's own.
  FilesWrite plannedWrite(const FilesWrite::PathSet& replacing) const;
  FilesWrite plannedWrite() const { return plannedWrite({}); }
  // The repository path shown for a path under .claude, taken as it comes.
  static std::string path(std::string_view planned);
  // Hook scripts are committed executable; removals carry no mode.
  static std::vector<GitHubFileChange> fileChanges(const FilesWrite& plan);
  // The settings "hooks" entries that run the wanted hooks.
  JSONObject settingsEntries() const;

  friend bool operator==(const HooksReview&, const HooksReview&) = default;
};

}  // namespace qv
