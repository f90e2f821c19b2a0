/*
 * Builds a flat open-addressing table over the Markdown entries of a path map and answers lookups
 * from it, sending every other path to the map itself. The table holds pointers into the caller's
 * map, so the map must outlive the index. A lookup probes linearly from the hash's low bits and
 * compares the hash's upper 32 bits before it touches a path.
 */
#include "context/path_index.hpp"

#include <algorithm>
#include <bit>
#include <functional>

namespace qv::SessionContext {

namespace {

// Returns a pointer to each entry whose path ends in ".md", in the map's iteration order. These
// addresses are what the slots later hold.
std::vector<const PathIndex::Entry*> markdownOf(const PathSizes& sizes) {
  std::vector<const PathIndex::Entry*> markdown;
  for (const auto& entry : sizes) {
    if (entry.first.ends_with(".md")) markdown.push_back(&entry);
  }
  return markdown;
}

}  // namespace

PathIndex::PathIndex(const PathSizes& sizes) : PathIndex(sizes, markdownOf(sizes)) {}

PathIndex::PathIndex(const PathSizes& sizes, const std::vector<const Entry*>& markdown) : sizes_(&sizes) {
  // At most half full, so a probe sequence stays short.
  const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, markdown.size() * 2));
  // The capacity is a power of two, so `hash & mask_` picks a slot; e.g. 20 Markdown paths give
  // bit_ceil(40) = 64 slots and mask 63.
  slots_.resize(capacity);
  mask_ = capacity - 1;
  // Each insertion reaches a free slot, because at most half the slots fill. Nothing checks for
  // duplicates, so each entry must be passed once.
  for (const Entry* entry : markdown) {
    const std::size_t hash = std::hash<std::string_view>()(entry->first);
    std::size_t at = hash & mask_;
    while (slots_[at].entry != nullptr) at = (at + 1) & mask_;
    slots_[at] = {static_cast<std::uint32_t>(hash >> 32), entry};
  }
}

const PathIndex::Entry* PathIndex::find(std::string_view path) const {
  // Non-Markdown paths are never put in the table, so they go straight to the map.
  if (!path.ends_with(".md")) {
    const auto found = sizes_->find(path);
    return found == sizes_->end() ? nullptr : &*found;
  }
  const std::size_t hash = std::hash<std::string_view>()(path);
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  // The probe stops at the first free slot; nothing is ever removed, so a path not found before
  // that slot is not in the table.
  for (std::size_t at = hash & mask_; slots_[at].entry != nullptr; at = (at + 1) & mask_) {
    if (slots_[at].tag == tag && slots_[at].entry->first == path) return slots_[at].entry;
  }
  return nullptr;
}

}  // namespace qv::SessionContext
