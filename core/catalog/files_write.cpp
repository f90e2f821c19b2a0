/*
 * Plans catalog file writes by comparing each wanted file with the text on disk and with the
 * fingerprint recorded at the last write, then sorts recorded files no item still wants into
 * removed or left. FilesWrite::plan works on a record and an optional path function. FileKind
 * narrows the record to its own keys, picks the path function, and when the catalog failed to load
 * drops removals and carries old entries forward. pathsToRead walks the same items and record with
 * the same path rules, so reading exactly those paths into currentFiles gives plan every text it
 * looks up.
 */
#include "catalog/files_write.hpp"

#include <algorithm>
#include "settings/raw_names.hpp"
#include "text/relative_path.hpp"

namespace qv {

namespace {
// rawValue and the FromRaw functions look up these same tables, so a name written out and read
// back gives the same value.
constexpr RawNames<FilesWrite::Change, 3> changeNames{
    {{FilesWrite::Change::add, "add"}, {FilesWrite::Change::update, "update"}, {FilesWrite::Change::replace, "replace"}}};
constexpr RawNames<FilesWrite::Reason, 2> reasonNames{{{FilesWrite::Reason::changed, "changed"}, {FilesWrite::Reason::own, "own"}}};
}  // namespace

std::string_view rawValue(FilesWrite::Change change) { return rawName(changeNames, change); }
std::optional<FilesWrite::Change> changeFromRaw(std::string_view text) { return fromRawName(changeNames, text); }
std::string_view rawValue(FilesWrite::Reason reason) { return rawName(reasonNames, reason); }
std::optional<FilesWrite::Reason> reasonFromRaw(std::string_view text) { return fromRawName(reasonNames, text); }

bool FilesWrite::isSafePath(std::string_view path) { return text::isPlainRelativePath(path); }

std::vector<std::pair<std::string, std::string>> FilesWrite::managedFiles(std::string_view itemName,
                                                                          const JSONObject& managed) {
  std::vector<std::pair<std::string, std::string>> files;
  // Each step tolerates a missing member or a wrong kind: no entry, a non-object entry or no
  // "files" object gives an empty list, and non-string fingerprints are skipped.
  const JSONValue* entry = managed.getValue(itemName);
  const JSONObject* entryObject = entry ? entry->ifObject() : nullptr;
  const JSONValue* recorded = entryObject ? entryObject->getValue("files") : nullptr;
  const JSONObject* recordedObject = recorded ? recorded->ifObject() : nullptr;
  if (!recordedObject) return files;
  for (const auto& [key, value] : recordedObject->members) {
    if (const JSONString* fingerprint = value.ifString()) files.emplace_back(key, *fingerprint);
  }
  return files;
}

namespace {

std::string pathOf(const FilesWrite::PathFunction& path, std::string_view name, std::string_view key) {
  return path ? path(name, key) : std::string(key);
}

bool byPath(const auto& a, const auto& b) { return a.path < b.path; }

}  // namespace

FilesWrite FilesWrite::plan(const std::vector<Item>& items, std::vector<std::string> unknown, const JSONObject& managed,
                            const FileTexts& currentFiles, const PathSet& replacing, const Fingerprint& fingerprint,
                            const PathFunction& path) {
  FilesWrite result;
  result.unknown = std::move(unknown);
  PathSet planned;

  for (const Item& item : items) {
    // Keys match canonically, so a record key that differs only in Unicode normalisation still
    // counts as recorded; among duplicate keys, emplace keeps the first.
    std::unordered_map<std::string, std::string, text::CanonicalHash, text::CanonicalEqual> recordedByKey;
    for (auto& [key, recorded] : managedFiles(item.name, managed)) recordedByKey.emplace(std::move(key), std::move(recorded));

    std::vector<const Item::File*> files;
    for (const auto& file : item.files) files.push_back(&file);
    // Sorting by key fixes the order in which an item's files are planned; equal keys keep their
    // input order.
    std::stable_sort(files.begin(), files.end(), [](const Item::File* a, const Item::File* b) { return a->key < b->key; });

    JSONObject recordedFiles;
    for (const Item::File* file : files) {
      std::string filePath = pathOf(path, item.name, file->key);
      // An unsafe path is skipped entirely: it is neither planned nor recorded, so its key also
      // drops out of this item's new entry.
      if (!isSafePath(filePath)) continue;
      // Marked before the decision so the removal pass below never removes a file an item still
      // wants, even one that is only asked about.
      planned.insert(filePath);
      const std::string wanted = fingerprint(file->text);
      const auto current = currentFiles.find(filePath);
      const auto recorded = recordedByKey.find(file->key);
      const bool isRecorded = recorded != recordedByKey.end();
      // The decision order is: an absent file is added, canonically equal text is kept, a file
      // whose disk text matches the recorded fingerprint is updated, a chosen path is replaced,
      // and anything else is asked about. For example, with recorded fingerprint "f1", disk text
      // fingerprinting to "f1" and new wanted text, the file is updated.
      if (current == currentFiles.end()) {
        result.write.push_back({std::move(filePath), Change::add, file->text});
        recordedFiles.setValue(JSONValue(wanted), file->key);
      } else if (text::canonicallyEqual(current->second, file->text)) {
        // Left as it is, so the record describes the bytes on disk, which may differ from the
        // wanted text by Unicode normalisation alone.
        recordedFiles.setValue(JSONValue(current->second == file->text ? wanted : fingerprint(current->second)),
                               file->key);
      } else if (isRecorded && fingerprint(current->second) == recorded->second) {
        result.write.push_back({std::move(filePath), Change::update, file->text});
        recordedFiles.setValue(JSONValue(wanted), file->key);
      } else if (replacing.contains(filePath)) {
        result.write.push_back({std::move(filePath), Change::replace, file->text});
        recordedFiles.setValue(JSONValue(wanted), file->key);
      } else if (isRecorded) {
        // The old fingerprint is kept, so until the person decides, the file still reads as
        // changed by hand on the next plan.
        result.asked.push_back({std::move(filePath), Reason::changed, file->text});
        recordedFiles.setValue(JSONValue(recorded->second), file->key);
      } else {
        // A file the system never wrote is not recorded, so it stays the person's unless they
        // choose to replace it.
        result.asked.push_back({std::move(filePath), Reason::own, file->text});
      }
    }
    // Each planned item's entry is rebuilt from scratch; items not planned get no entry, so the
    // new record forgets them after the removal pass.
    result.managed.setValue(JSONValue(JSONObject{{"version", JSONValue(item.version)}, {"files", std::move(recordedFiles)}}),
                            item.name);
  }

  // Files recorded last time that no item plans now: removed while unchanged, else left.
  PathSet dropped;
  // Covers every recorded entry, planned or not; `dropped` keeps a path recorded under two entries
  // from being listed twice, and a file already gone from disk is listed nowhere.
  for (const auto& member : managed.members) {
    for (const auto& [key, recorded] : managedFiles(member.key, managed)) {
      std::string filePath = pathOf(path, member.key, key);
      if (!isSafePath(filePath) || planned.contains(filePath) || dropped.contains(filePath)) continue;
      const auto current = currentFiles.find(filePath);
      if (current == currentFiles.end()) continue;
      dropped.insert(filePath);
      (fingerprint(current->second) == recorded ? result.remove : result.left).push_back(std::move(filePath));
    }
  }

  std::stable_sort(result.write.begin(), result.write.end(), byPath<Write, Write>);
  std::stable_sort(result.asked.begin(), result.asked.end(), byPath<Asked, Asked>);
  std::stable_sort(result.remove.begin(), result.remove.end());
  std::stable_sort(result.left.begin(), result.left.end());
  return result;
}

std::string FileKind::fileKey(std::string_view name) const {
  std::string key(folder);
  key += '/';
  key += name;
  key += extension;
  return key;
}

// The key must be longer than folder, slash and extension so that the name is not empty: with
// "agents" and ".md", "agents/.md" (10 = 6+1+3) is rejected and "agents/a.md" passes.
bool FileKind::ownsKey(std::string_view key) const {
  if (folder.empty()) return text::isPlainRelativePath(key);
  if (key.size() <= folder.size() + 1 + extension.size() || !key.starts_with(folder) || key[folder.size()] != '/' ||
      !key.ends_with(extension)) {
    return false;
  }
  const std::string_view name = key.substr(folder.size() + 1, key.size() - folder.size() - 1 - extension.size());
  // The name must be one path piece, so "agents/x/y.md" is not an agents key.
  return text::isPlainRelativePath(name) && name.find('/') == std::string_view::npos;
}

JSONObject FileKind::ownRecord(const JSONObject& managed) const {
  JSONObject own;
  for (const auto& [name, value] : managed.members) {
    JSONObject files;
    for (auto& [key, fingerprint] : FilesWrite::managedFiles(name, managed)) {
      if (ownsKey(key)) files.setValue(JSONValue(std::move(fingerprint)), key);
    }
    // The entry's other members, such as version, are copied; a non-object entry becomes an object
    // holding only files.
    JSONObject entry = value.ifObject() ? *value.ifObject() : JSONObject{};
    entry.setValue(JSONValue(std::move(files)), "files");
    own.setValue(JSONValue(std::move(entry)), name);
  }
  return own;
}

namespace {

std::string inItemFolder(std::string_view name, std::string_view key) {
  std::string path(name);
  path += '/';
  path += key;
  return path;
}

// Item folders place a key in the item's folder; a one-file kind's key is its path.
FilesWrite::PathFunction pathFunction(const FileKind& kind) {
  // Item folders map (name, key) to "<name>/<key>"; one-file kinds pass no function, so the
  // fileKey key is used as the path.
  return kind.folder.empty() ? FilesWrite::PathFunction(inItemFolder) : nullptr;
}

}  // namespace

FilesWrite FileKind::plan(const std::vector<FilesWrite::Item>& items, std::vector<std::string> unknown,
                          const JSONObject& managed, const FilesWrite::FileTexts& currentFiles,
                          const FilesWrite::PathSet& replacing, const FilesWrite::Fingerprint& fingerprint,
                          bool catalogLoaded) const {
  const JSONObject own = ownRecord(managed);
  FilesWrite result =
      FilesWrite::plan(items, std::move(unknown), own, currentFiles, replacing, fingerprint, pathFunction(*this));
  // Without a catalog, every recorded item would look unchosen, so removals are dropped and each
  // recorded entry that no planned item rewrote is copied over unchanged.
  if (!catalogLoaded) {
    result.remove.clear();
    result.left.clear();
    for (const auto& [name, entry] : own.members) {
      if (!result.managed.getValue(name)) result.managed.setValue(entry, name);
    }
    result.catalogUnreadable = true;
  }
  return result;
}

std::vector<std::string> FileKind::pathsToRead(const std::vector<FilesWrite::Item>& items,
                                               const JSONObject& managed) const {
  return FilesWrite::pathsToRead(items, ownRecord(managed), pathFunction(*this));
}

std::vector<std::string> FilesWrite::pathsToRead(const std::vector<Item>& items, const JSONObject& managed,
                                                 const PathFunction& path) {
  std::vector<std::string> paths;
  PathSet seen;
  const auto take = [&](std::string filePath) {
    // Unsafe paths are skipped as in plan; `seen` compares canonically, so two spellings of one
    // path are read once.
    if (isSafePath(filePath) && seen.insert(filePath).second) paths.push_back(std::move(filePath));
  };
  for (const Item& item : items) {
    for (const auto& file : item.files) take(pathOf(path, item.name, file.key));
  }
  for (const auto& member : managed.members) {
    for (const auto& [key, recorded] : managedFiles(member.key, managed)) take(pathOf(path, member.key, key));
  }
  std::stable_sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace qv

std::size_t std::hash<qv::FilesWrite::Asked>::operator()(const qv::FilesWrite::Asked& asked) const noexcept {
  std::size_t seed = std::hash<std::string>{}(asked.path);
  // Each mix XORs in the value plus a constant and shifts of the seed, so path, reason name and
  // text all change the result; these are the fields operator== compares.
  const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  mix(std::hash<std::string_view>{}(qv::rawValue(asked.reason)));
  mix(std::hash<std::string>{}(asked.text));
  return seed;
}
