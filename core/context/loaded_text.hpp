#pragma once
// What an instruction file or rule contributes to a session: its text without comment blocks,
// and the "@" references in it to other files, resolved against the repository's files.
//
// Lines end at LF. A CR before the LF is left in the text but ignored when a line is examined,
// so files with CR LF line breaks read like files with LF.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/context_records.hpp"

namespace qv {

// Where an "@" reference leads.
struct ImportResolution {
  enum class Outcome {
    found,           // `path` is a file of the repository
    missing,         // `path` is the joined path, which names no file
    outside,         // `path` is the reference as written: it leaves the repository
    notAReference,   // a mention of a person or a word after "@"
  };
  Outcome outcome = Outcome::notAReference;
  std::string path;

  friend bool operator==(const ImportResolution&, const ImportResolution&) = default;
};

namespace SessionContext {

class PathIndex;

// The text with comment blocks that begin a line removed; fenced blocks stay whole.
std::string loadedText(std::string_view text);

// The references of a loaded text in order of appearance, duplicates included. References in
// fenced blocks and code spans are not references.
std::vector<std::string> importReferences(std::string_view loadedText);

// Replaces every code span with U+0001.
std::string blankCodeSpans(std::string_view text);

// The reference joined to a folder; none when it climbs above the repository root.
std::optional<std::string> joinPath(std::string_view reference, std::string_view baseFolder);

// Resolves a reference held by the file at `holdingPath` against the repository's paths.
ImportResolution resolveImport(std::string_view reference, std::string_view holdingPath, const PathIndex& paths);

}  // namespace SessionContext

}  // namespace qv
