#pragma once
// The plan of the files that chosen catalog items (agents, hooks, rules, skills) write into a
// repository. From what the items want written, the managed record of the last write and the
// texts the repository holds now, every file is added, updated, overwritten by the person's
// choice, asked about, removed or left alone, and the managed record after the write is built.
// A file the system did not write, or that somebody changed since, is never written over
// unless the person chose to replace it; a file no item wants any more is removed only when
// unchanged.
//
// The managed record: {"<item name>": {"version": n, "files": {"<file key>": "<fingerprint>"}}}.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "json/json_value.hpp"
#include "text/unicode_text.hpp"

namespace qv {

struct FilesWrite {
  struct Item {
    struct File {
      std::string key;  // relative to the kind's folder
      std::string text;
      friend bool operator==(const File&, const File&) = default;
    };
    std::string name;
    std::int64_t version = 0;
    std::vector<File> files;
    friend bool operator==(const Item&, const Item&) = default;
  };

  // Why a file is written.
  enum class Change { add, update, replace };
  // Why a file is asked about: the system wrote it and somebody changed it since, or the
  // system never wrote it.
  enum class Reason { changed, own };

  struct Write {
    std::string path;
    Change change = Change::add;
    std::string text;
    friend bool operator==(const Write&, const Write&) = default;
  };
  struct Asked {
    std::string path;
    Reason reason = Reason::own;
    std::string text;  // what would be written
    friend bool operator==(const Asked&, const Asked&) = default;
  };

  using Fingerprint = std::function<std::string(std::string_view text)>;
  // The repository path of an item's file; without one the path is the file's key.
  using PathFunction = std::function<std::string(std::string_view itemName, std::string_view key)>;
  using FileTexts = std::unordered_map<std::string, std::string, text::CanonicalHash, text::CanonicalEqual>;
  using PathSet = std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>;

  std::vector<Write> write;    // ascending by path
  std::vector<Asked> asked;    // ascending by path
  std::vector<std::string> remove;
  std::vector<std::string> left;     // once written, no longer wanted, changed by hand: forgotten
  std::vector<std::string> unknown;  // chosen names the catalog does not hold
  JSONObject managed;                // the managed record after the write

  // Plans the files of `items` against the last write's record and the current texts.
  // Paths with an empty, "." or ".." piece or a leading "/" are never written, asked about or
  // removed: record keys come from stored data and become repository paths.
  static FilesWrite plan(const std::vector<Item>& items, std::vector<std::string> unknown, const JSONObject& managed,
                         const FileTexts& currentFiles, const PathSet& replacing, const Fingerprint& fingerprint,
                         const PathFunction& path = {});
  // Every path that such a plan looks up in the current files, once each, ascending.
  static std::vector<std::string> pathsToRead(const std::vector<Item>& items, const JSONObject& managed,
                                              const PathFunction& path = {});
  // The recorded (key, fingerprint) pairs of one entry of a managed record, in record order.
  static std::vector<std::pair<std::string, std::string>> managedFiles(std::string_view itemName,
                                                                       const JSONObject& managed);
  // A relative path without empty, "." or ".." pieces and without NUL bytes.
  static bool isSafePath(std::string_view path);

  // Writes or removals; asked and left files do not count.
  bool hasChanges() const { return !write.empty() || !remove.empty(); }
  std::size_t changeCount() const { return write.size() + remove.size(); }

  friend bool operator==(const FilesWrite&, const FilesWrite&) = default;
};

std::string_view rawValue(FilesWrite::Change change);
std::optional<FilesWrite::Change> changeFromRaw(std::string_view text);
std::string_view rawValue(FilesWrite::Reason reason);
std::optional<FilesWrite::Reason> reasonFromRaw(std::string_view text);

}  // namespace qv

template <>
struct std::hash<qv::FilesWrite::Asked> {
  std::size_t operator()(const qv::FilesWrite::Asked& asked) const noexcept;
};
