/*
 * Decides, file by file, what a CI write does, and keeps the lock that records what was written.
 * planFiles compares each rendered file with the repository's text and the lock's hash, then adds
 * the locked files that are no longer rendered. updated builds the next lock from that plan and
 * the paths the person chose to replace, and text() writes it in a fixed layout. parse reads the
 * lock back before the next plan. Action names convert to and from the enum through one table.
 */
#include "ci/ci_lock.hpp"

#include <algorithm>
#include <array>

#include "ci/content_hash.hpp"
#include "ci/js_value.hpp"
#include "json/json_locations.hpp"
#include "json/json_writer.hpp"
#include "text/relative_path.hpp"

namespace qv {

namespace {

// The stored name of each action; both conversions search this table.
constexpr std::array<std::pair<CIPlanAction, std::string_view>, 7> kRawValues{{
    {CIPlanAction::none, "none"},
    {CIPlanAction::add, "add"},
    {CIPlanAction::update, "update"},
    {CIPlanAction::changed, "changed"},
    {CIPlanAction::own, "own"},
    {CIPlanAction::remove, "remove"},
    {CIPlanAction::leave, "leave"},
}};

// Index-like paths first, ascending, then the others in order: the property order of the object
// the lock's files form.
std::vector<CILock::File> inPropertyOrder(std::vector<CILock::File> files) {
  // With [".github/b", "10", "2"] the result is ["2", "10", ".github/b"]. The sort is stable, so
  // paths the comparison ranks equal keep their given order.
  std::stable_sort(files.begin(), files.end(), [](const CILock::File& a, const CILock::File& b) {
    return JS::precedesInOwnKeyOrder(a.path, b.path);
  });
  return files;
}

}  // namespace

std::string_view rawValue(CIPlanAction action) {
  for (const auto& [value, raw] : kRawValues) {
    if (value == action) return raw;
  }
  // A value outside the table gives "none".
  return "none";
}

std::optional<CIPlanAction> ciPlanActionFromRaw(std::string_view raw) {
  for (const auto& [value, text] : kRawValues) {
    if (text == raw) return value;
  }
  return std::nullopt;
}

bool CIPlanEntry::isWritten(const CIReplacing& replacing) const {
  switch (action) {
    case CIPlanAction::add:
    case CIPlanAction::update: return true;
    case CIPlanAction::changed:
    // changed and own are written only when the person chose to replace the path.
    case CIPlanAction::own: return replacing.contains(path);
    case CIPlanAction::none:
    case CIPlanAction::remove:
    case CIPlanAction::leave: return false;
  }
  return false;
}

std::expected<CILock, JSONFileError> CILock::parse(std::optional<std::string_view> text) {
  // No lock file gives the empty lock, not an error.
  if (!text) return empty();
  auto root = JSONLocations::parse(*text);
  if (!root) return std::unexpected(root.error());
  const JSONValue value = std::move(*root).value();
  const JSONObject* object = value.ifObject();
  if (!object) return std::unexpected(JSONFileError::notAnObject());

  CILock lock;
  // A missing or null version stays none. A non-text version, a missing or non-object "files", or
  // a non-text hash fails the parse.
  if (const JSONValue* version = object->getValue("version"); version && !version->isNull()) {
    if (!version->isString()) return std::unexpected(JSONFileError::notAnObject());
    lock.version = *version->ifString();
  }
  const JSONValue* files = object->getValue("files");
  if (!files || !files->isObject()) return std::unexpected(JSONFileError::notAnObject());
  for (const auto& [path, hash] : JS::ownEntries(*files->ifObject())) {
    if (!hash.isString()) return std::unexpected(JSONFileError::notAnObject());
    lock.files.push_back(File{path, *hash.ifString()});
  }
  return lock;
}

std::string CILock::text() const {
  // A path given twice keeps its first place and takes the later hash.
  std::vector<File> unique;
  for (const File& file : files) {
    // With the files [a:h1, b:h2, a:h3], a keeps first place with h3, and b comes second.
    auto found = std::find_if(unique.begin(), unique.end(), [&](const File& u) { return u.path == file.path; });
    if (found != unique.end()) {
      found->hash = file.hash;
    } else {
      unique.push_back(file);
    }
  }
  std::string out = "{\n  \"version\": " + (version ? quoteJSONString(*version) : std::string("null")) + ",\n";
  // An empty files object is written as {} on one line.
  if (unique.empty()) return out + "  \"files\": {}\n}\n";
  out += "  \"files\": {\n";
  const auto ordered = inPropertyOrder(std::move(unique));
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    out += "    " + quoteJSONString(ordered[i].path) + ": " + quoteJSONString(ordered[i].hash);
    // Commas go between entries only, with none after the last.
    out += i + 1 < ordered.size() ? ",\n" : "\n";
  }
  return out + "  }\n}\n";
}

std::optional<std::string> CILock::hashForPath(std::string_view path) const {
  // A linear search in which the first match wins.
  const auto found = std::find_if(files.begin(), files.end(), [&](const File& file) { return file.path == path; });
  if (found == files.end()) return std::nullopt;
  return found->hash;
}

CILock CILock::updated(const std::vector<CIPlanEntry>& plan, const CIReplacing& replacing, std::string newVersion) const {
  // The new lock starts empty, so any path not carried over below loses its entry.
  CILock lock{std::move(newVersion), {}};
  for (const CIPlanEntry& entry : plan) {
    // An unchanged or written file is locked with the hash of the rendered text. remove and leave
    // entries have no rendered text, so they drop out.
    if ((entry.action == CIPlanAction::none || entry.isWritten(replacing)) && entry.after) {
      lock.files.push_back(File{entry.path, lockHash(*entry.after)});
    } else if (entry.isAsked()) {
      // The person kept the repository's file: a changed one stays locked with its old hash.
      if (const auto hash = hashForPath(entry.path); hash && !hash->empty()) {
        lock.files.push_back(File{entry.path, *hash});
      }
    }
  }
  return lock;
}

std::vector<CIPlanEntry> CI::planFiles(const std::vector<CIFile>& rendered,
                                       const std::map<std::string, std::string>& current, const CILock& lock) {
  std::vector<CIPlanEntry> plan;
  for (const CIFile& file : rendered) {
    const auto found = current.find(file.path);
    if (found == current.end()) {
      plan.push_back({file.path, CIPlanAction::add, std::nullopt, file.text});
      continue;
    }
    const std::string& text = found->second;
    const auto hash = lock.hashForPath(file.path);
    // A file missing from the repository is an add. Equal text is none. With no hash it is own,
    // and when it matches the lock's hash it is an update. Otherwise, for example a file edited by
    // hand since the last write, it is changed.
    CIPlanAction action = CIPlanAction::changed;
    // Equal texts are checked first, so an identical file is never asked about, even without a
    // hash.
    if (text == file.text) {
      action = CIPlanAction::none;
    } else if (!hash || hash->empty()) {
      action = CIPlanAction::own;
    } else if (lockHash(text) == *hash) {
      action = CIPlanAction::update;  // exactly what the system last wrote
    }
    plan.push_back({file.path, action, text, file.text});
  }
  for (const CILock::File& locked : lock.files) {
    const bool isRendered = std::any_of(rendered.begin(), rendered.end(),
                                        [&](const CIFile& file) { return file.path == locked.path; });
    // Rendered paths were already planned above.
    if (isRendered) continue;
    const auto found = current.find(locked.path);
    if (found == current.end()) continue;  // already gone
    // The lock is repository data: only a file the renderer could have written, a plain
    // relative path under .github/, is ever deleted.
    const bool unchanged = !locked.hash.empty() && lockHash(found->second) == locked.hash;
    const bool removable = locked.path.starts_with(".github/") && text::isPlainRelativePath(locked.path);
    // A file edited since the lock, one with an empty hash, or one outside .github/ is left in
    // place.
    const CIPlanAction action = unchanged && removable ? CIPlanAction::remove : CIPlanAction::leave;
    plan.push_back({locked.path, action, found->second, std::nullopt});
  }
  return plan;
}

}  // namespace qv
