#pragma once
// The plan of a CI write, file by file, and the lock `.github/qvt/ci.lock.json` that records
// what the system last wrote, so that a file still holding that text is replaced without asking
// and one changed by hand is asked about.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ci/ci_model.hpp"
#include "json/json_error.hpp"

namespace qv {

enum class CIPlanAction { none, add, update, changed, own, remove, leave };

std::string_view rawValue(CIPlanAction action);
std::optional<CIPlanAction> ciPlanActionFromRaw(std::string_view raw);

// Paths the person chose to replace.
using CIReplacing = std::unordered_set<std::string>;

struct CIPlanEntry {
  std::string path;
  CIPlanAction action = CIPlanAction::none;
  std::optional<std::string> before;  // the repository's text; none for add
  std::optional<std::string> after;   // the rendered text; none for remove and leave

  // The person decides between keeping the repository's file and replacing it.
  bool isAsked() const { return action == CIPlanAction::changed || action == CIPlanAction::own; }
  bool isWritten(const CIReplacing& replacing) const;

  friend bool operator==(const CIPlanEntry&, const CIPlanEntry&) = default;
};

struct CILock {
  struct File {
    std::string path;
    std::string hash;  // lockHash of the written text; empty counts as no hash
    friend bool operator==(const File&, const File&) = default;
  };

  std::optional<std::string> version;  // the templates' version that rendered the locked files
  std::vector<File> files;

  // The lock of a repository without a lock file.
  static CILock empty() { return {}; }

  // Any JSON layout; none gives the empty lock.
  static std::expected<CILock, JSONFileError> parse(std::optional<std::string_view> text);

  // The lock file in its one layout, ending with a line feed.
  std::string text() const;

  // The hash of the first file with this path, compared as bytes.
  std::optional<std::string> hashForPath(std::string_view path) const;

  // The lock after writing `plan` with the chosen replacements.
  CILock updated(const std::vector<CIPlanEntry>& plan, const CIReplacing& replacing, std::string version) const;

  friend bool operator==(const CILock&, const CILock&) = default;
};

namespace CI {

// Every rendered file against the repository's texts and the lock, then every locked file that
// is no longer rendered. `current` maps a path to its text; a path without one does not exist.
std::vector<CIPlanEntry> planFiles(const std::vector<CIFile>& rendered, const std::map<std::string, std::string>& current,
                                   const CILock& lock);

}  // namespace CI
}  // namespace qv
