#pragma once
// Estimates what a Claude Code session loads from one repository when it starts in a given
// folder, and what it can load later: instruction files and their "@" imports, rules, and the
// listings and bodies of skills, commands and agents. Pure computation over a snapshot.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context/context_records.hpp"

namespace qv::SessionContext {

// A file larger than this is never read; Claude Code skips it.
inline constexpr std::int64_t largestFileRead = 4'194'304;
// An instruction file or rule is at depth 0; a file is read only below this depth.
inline constexpr int importDepth = 5;
// Listing the files to read searches references in files down to this depth.
inline constexpr int scanDepth = 3;
// Skill and command descriptions are cut to this many user-perceived characters.
inline constexpr std::size_t descriptionLength = 1536;

// The count for a session started in `start` (no leading or trailing "/"; the empty text is
// the root). Never fails: what cannot be counted becomes a note.
ContextReport report(const RepositorySnapshot& snapshot, std::string_view start);

// The paths whose text a report for any start folder may need and that the snapshot lacks,
// sorted; files larger than `largestFileRead` are left out. Call again after adding the texts:
// they may import further files.
std::vector<std::string> filesToRead(const RepositorySnapshot& snapshot);

}  // namespace qv::SessionContext
