#pragma once
// Finds the items of a long list by a hash of each: one flat table from a hash to the first
// item that has it, and a chain through the items that share it, in list order. Two arrays
// and no heap block per item, so that indexing a list of a million items stays cheap in time
// and memory. Callers compare the items a chain names: items of different values may share a
// hash.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class HashChains {
 public:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

  // `hashes[i]` is the hash of item i.
  explicit HashChains(std::vector<std::uint64_t> hashes);

  // The first item with this hash, or kNone.
  std::uint32_t first(std::uint64_t hash) const;
  // The item after `item` with the same hash, or kNone.
  std::uint32_t next(std::uint32_t item) const { return next_[item]; }
  std::uint64_t hash(std::uint32_t item) const { return hashes_[item]; }
  std::size_t size() const { return hashes_.size(); }

  // Starts the chain of `item`'s hash at `item` from now on, for a caller that takes items
  // from the front of a chain; `item` must be on that chain.
  void moveFirst(std::uint32_t item);

 private:
  // The slot of a hash: its chain's, or the empty one where it would go.
  std::size_t slotOf(std::uint64_t hash) const;

  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> next_;
  // Open addressing, at most half full: the first item of a chain, or kNone for an empty slot.
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
};

}  // namespace qv
