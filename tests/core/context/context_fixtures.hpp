#pragma once
// Small snapshots and compact descriptions of items and notes for the count's tests.

#include <string>
#include <vector>

#include "context/context_records.hpp"

namespace qv::testing {

// A snapshot of texts, plus files known only by size (no text fetched).
inline RepositorySnapshot snapshotOf(PathTexts texts, const PathSizes& withoutText = {}) {
  RepositorySnapshot snapshot = RepositorySnapshot::fromTexts(std::move(texts));
  for (const auto& [path, size] : withoutText) snapshot.sizes[path] = size;
  return snapshot;
}

// "kind path", then " <- via", " @folder" and " cut" where they apply.
inline std::string describe(const ContextItem& item) {
  std::string text = std::string(rawValue(item.kind)) + " " + item.path;
  if (item.via) text += " <- " + *item.via;
  if (item.folder) text += " @" + *item.folder;
  if (item.isCut) text += " cut";
  return text;
}

inline std::vector<std::string> describe(const std::vector<ContextItem>& items) {
  std::vector<std::string> lines;
  for (const ContextItem& item : items) lines.push_back(describe(item));
  return lines;
}

inline std::vector<std::string> describe(const std::vector<ContextNote>& notes) {
  std::vector<std::string> lines;
  for (const ContextNote& note : notes) {
    lines.push_back(std::string(rawValue(note.reason)) + " " + note.path + (note.via ? " <- " + *note.via : ""));
  }
  return lines;
}

}  // namespace qv::testing
