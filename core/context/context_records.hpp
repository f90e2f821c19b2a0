#pragma once
// The input and the result of counting what a session loads from a repository: the snapshot
// of its files, the items loaded at start and later, notes on files left out of the count,
// and the folder tree.
//
// Token figures are estimates: the byte count divided by 4, rounded up. Repository paths are
// relative to the root, pieces separated by "/", no leading "/"; the root folder is the empty
// text. Paths are compared byte for byte, as git names files.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

using PathSizes = std::map<std::string, std::int64_t, std::less<>>;
using PathTexts = std::map<std::string, std::string, std::less<>>;

// One repository's files as the count sees them.
struct RepositorySnapshot {
  PathSizes sizes;  // every file of the repository, in bytes
  PathTexts texts;  // the files whose text was fetched and reads as UTF-8

  // Sizes are the UTF-8 byte lengths of the texts.
  static RepositorySnapshot fromTexts(PathTexts texts);

  friend bool operator==(const RepositorySnapshot&, const RepositorySnapshot&) = default;
};

enum class ContextKind {
  instructions,
  local,
  agents,
  import,
  rule,
  pathRule,
  skill,
  command,
  agent,
  skillContent,
};

std::string_view rawValue(ContextKind kind);
std::optional<ContextKind> contextKindFromRaw(std::string_view raw);
const std::vector<ContextKind>& allContextKinds();

// One thing a session loads.
struct ContextItem {
  std::string path;
  ContextKind kind = ContextKind::instructions;
  std::int64_t tokens = 0;
  std::optional<std::string> via;                    // for an import: the importing file
  std::optional<std::string> folder;                 // where Claude must work for it to load
  std::optional<std::vector<std::string>> patterns;  // for a path rule: its glob patterns
  bool isCut = false;                                // its description was cut to 1,536 characters

  // Kind, folder and path: one file reached as one kind in one folder has one identity.
  std::string id() const;

  friend bool operator==(const ContextItem&, const ContextItem&) = default;
};

// A file a session would load that is not counted.
struct ContextNote {
  enum class Reason { missing, outside, tooDeep, unreadable, tooLarge };

  std::string path;
  Reason reason = Reason::missing;
  std::optional<std::string> via;

  std::string id() const;

  friend bool operator==(const ContextNote&, const ContextNote&) = default;
};

std::string_view rawValue(ContextNote::Reason reason);
std::optional<ContextNote::Reason> noteReasonFromRaw(std::string_view raw);

struct ContextFile {
  std::string path;
  std::int64_t bytes = 0;

  std::int64_t tokens() const;
  std::string name() const;
  const std::string& id() const { return path; }

  friend bool operator==(const ContextFile&, const ContextFile&) = default;
};

struct ContextFolder {
  std::string path;
  std::int64_t bytes = 0;      // all files in the folder and below it
  std::int64_t fileCount = 0;  // likewise
  std::vector<ContextFolder> folders;
  std::vector<ContextFile> files;    // the files directly in the folder
  std::vector<ContextItem> later;    // what loads once Claude works in this folder

  std::int64_t tokens() const;       // the cost of reading everything under the folder
  std::int64_t laterTokens() const;
  std::string name() const;
  const std::string& id() const { return path; }

  friend bool operator==(const ContextFolder&, const ContextFolder&) = default;
};

struct ContextReport {
  std::string start;  // the start folder as given; the empty text is the root
  std::vector<ContextItem> startup;
  std::vector<ContextItem> later;
  std::vector<ContextNote> notes;
  ContextFolder root;
  std::vector<std::string> starts;  // the root, then every folder with an instruction file

  std::int64_t startupTokens() const;

  friend bool operator==(const ContextReport&, const ContextReport&) = default;
};

// Sums the tokens of a list of items.
std::int64_t sumOfTokens(const std::vector<ContextItem>& items);

namespace SessionContext {

// ceil(bytes / 4); nothing below zero.
std::int64_t estimatedTokens(std::int64_t bytes);
// The estimate of a text's UTF-8 length.
std::int64_t estimatedTokens(std::string_view text);

}  // namespace SessionContext

}  // namespace qv

template <>
struct std::hash<qv::ContextKind> {
  std::size_t operator()(qv::ContextKind kind) const noexcept {
    return std::hash<std::string_view>{}(qv::rawValue(kind));
  }
};

template <>
struct std::hash<qv::ContextNote::Reason> {
  std::size_t operator()(qv::ContextNote::Reason reason) const noexcept {
    return std::hash<std::string_view>{}(qv::rawValue(reason));
  }
};
