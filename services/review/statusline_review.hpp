#pragma once
// What a write does in the managed statusline folder beside a settings file (.claude/quorvalent/
// in a repository, ~/.claude/quorvalent/ for the person): the review of statusline.json as a
// settings-like file, whether the runner must be written, the further scripts to write, the
// managed files to delete once the statusline is switched off, and the entries left alone.
// A pure computation, made right after the review of the settings file it belongs to.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalog/statusline.hpp"
#include "github/github_model.hpp"
#include "json/json_value.hpp"
#include "review/settings_review.hpp"
#include "review/sync_error.hpp"

namespace qv {

struct StatuslineReview {
  // A further script of the configuration that must be written. Names are plain file names
  // inside the statusline folder.
  struct FileChange {
    std::string name;
    std::optional<std::string> current;  // the text now; none when the file is not there
    std::string text;                    // the text to write
    friend bool operator==(const FileChange&, const FileChange&) = default;
  };
  // A managed file to delete, with the text the deletion expects (empty when none was found).
  struct Removal {
    std::string name;
    std::string current;
    friend bool operator==(const Removal&, const Removal&) = default;
  };

  // statusline.json: `managed` is the configuration to write (empty while the statusline is
  // being taken away); never any findings.
  SettingsReview configuration;
  std::optional<std::string> runner;  // statusline.sh now; none when it is not there
  bool needsRunner = false;           // the statusline is in use: the shipped runner must be there
  std::vector<FileChange> files;      // in the order of the configuration's files
  std::vector<Removal> removals;      // in name order
  std::vector<std::string> left;      // entries of the folder that stay, in name order

  // `output` is the managed statusline of the target for the merged configuration;
  // `settingsText` the settings file's text after its write; `previous` the configuration
  // written last time; `texts` the further files now in the folder by name; `found` the plain
  // files of the folder, none without a listing; `others` its entries that are not plain
  // files. None when there is no statusline to review; fails only when statusline.json is
  // present, not blank and not a JSON object.
  static std::expected<std::optional<StatuslineReview>, SyncError> compute(
      Statusline::Target target, const Statusline::Output& output, const JSONObject& mergedConfiguration,
      const std::string& settingsText, const JSONObject& previous,
      const std::optional<std::string>& currentConfiguration, const std::optional<std::string>& currentRunner,
      const std::map<std::string, std::string>& texts, const std::optional<std::vector<std::string>>& found,
      const std::vector<std::string>& others, const LayerVersions& layerVersions);

  // Whether a write changes anything in the folder.
  bool hasChanges() const;
  // The removals alone when there are any; otherwise the configuration's planned changes, the
  // runner when it is written, and the further files.
  std::size_t changeCount() const;
  // The shipped runner when it is needed and the folder lacks it or holds another text.
  std::optional<std::string> runnerToWrite() const;
  // The repository file changes under .claude/quorvalent/ (services/writes): the removals in
  // place of the configuration when there are any, else the configuration unless it holds its
  // result already; then the runner and the further scripts, both executable.
  std::vector<GitHubFileChange> fileChanges() const;

  friend bool operator==(const StatuslineReview&, const StatuslineReview&) = default;
};

}  // namespace qv
