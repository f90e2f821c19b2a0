#pragma once
// The one failure of the repository and user settings syncs. It rests on core values only, so
// the GitHub readers raise it without linking the reviews. How each case is worded to the
// person is the notices' business, not this value's.

#include <utility>
#include <vector>

#include "json/json_error.hpp"
#include "settings/finding.hpp"

namespace qv {

struct SyncError {
  enum class Case {
    blocked,             // findings of severity error refuse a write or a taking of values
    unreadableFile,      // a settings file's current text is not a JSON object
    repositoryReplaced,  // the owner and name now lead to another GitHub repository
    readOnlyRepository,  // no push right, or the repository is archived
    nothingToUndo,       // no write of the person's settings file to undo
    nothingToTake,       // the person's own statusline cannot be taken into the account
  };

  Case kind = Case::blocked;
  std::vector<Finding> findings;  // blocked: the error findings, in their order
  JSONFileError file;             // unreadableFile: why the text does not read

  static SyncError blocked(std::vector<Finding> findings) { return {Case::blocked, std::move(findings), {}}; }
  static SyncError unreadableFile(JSONFileError error) { return {Case::unreadableFile, {}, std::move(error)}; }
  static SyncError repositoryReplaced() { return {Case::repositoryReplaced, {}, {}}; }
  static SyncError readOnlyRepository() { return {Case::readOnlyRepository, {}, {}}; }
  static SyncError nothingToUndo() { return {Case::nothingToUndo, {}, {}}; }
  static SyncError nothingToTake() { return {Case::nothingToTake, {}, {}}; }

  // The same case; only that case's payload takes part.
  friend bool operator==(const SyncError& a, const SyncError& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
      case Case::blocked:
        return a.findings == b.findings;
      case Case::unreadableFile:
        return a.file == b.file;
      default:
        return true;
    }
  }
};

}  // namespace qv
