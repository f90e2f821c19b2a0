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
  // The kind's catalog could not be read: nothing is removed or left, and the record keeps what
  // it held, so that a catalog that failed to load never reads as "nothing is chosen any more".
  bool catalogUnreadable = false;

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

// How one kind of catalog item keys its files under the kind's folder, and so which keys of its
// stored managed record are its own. Every kind plans through one, so the record's rules hold for
// all of them: a recorded key the kind could not have written (such as "settings.json" in the
// agents' record) is never read, removed or carried on, and a kind whose catalog could not be
// read removes nothing.
struct FileKind {
  // Each item writes the one file "<folder>/<name><extension>".
  static constexpr FileKind oneFile(std::string_view folder, std::string_view extension) {
    return {folder, extension};
  }
  // Each item's files lie in a folder of the item's name: key "<key>", path "<name>/<key>".
  static constexpr FileKind itemFolders() { return {}; }

  std::string_view folder;  // empty for item folders
  std::string_view extension;

  // "<folder>/<name><extension>".
  std::string fileKey(std::string_view name) const;
  // A key of this kind: for one-file kinds "<folder>/<name><extension>" with a name of one
  // path piece; for item folders any plain relative path.
  bool ownsKey(std::string_view key) const;
  // The record with only the kind's own keys under each entry's "files".
  JSONObject ownRecord(const JSONObject& managed) const;

  // One item per catalog entry of a one-file kind: its name and version, its text as the file.
  template <class Entry>
  std::vector<FilesWrite::Item> oneFileItems(std::vector<Entry> entries) const {
    std::vector<FilesWrite::Item> items;
    items.reserve(entries.size());
    for (auto& entry : entries) items.push_back({entry.name, entry.version, {{fileKey(entry.name), std::move(entry.text)}}});
    return items;
  }

  // `FilesWrite::plan` over the kind's own part of the record. With `catalogLoaded` false the
  // plan removes and leaves nothing, keeps every recorded entry no item replaces, and says so.
  FilesWrite plan(const std::vector<FilesWrite::Item>& items, std::vector<std::string> unknown,
                  const JSONObject& managed, const FilesWrite::FileTexts& currentFiles,
                  const FilesWrite::PathSet& replacing, const FilesWrite::Fingerprint& fingerprint,
                  bool catalogLoaded) const;
  std::vector<std::string> pathsToRead(const std::vector<FilesWrite::Item>& items, const JSONObject& managed) const;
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
