#include "json/hash_chains.hpp"

#include <bit>
#include <stdexcept>

namespace qv {

HashChains::HashChains(std::vector<std::uint64_t> hashes)
    : hashes_(std::move(hashes)), next_(hashes_.size(), kNone) {
  if (hashes_.size() >= kNone) throw std::length_error("HashChains: too many items");
  slots_.assign(std::bit_ceil(hashes_.size() * 2 + 2), kNone);
  mask_ = slots_.size() - 1;
  // From the back, so that each chain ends up in list order.
  for (std::size_t i = hashes_.size(); i-- > 0;) {
    std::uint32_t& first = slots_[slotOf(hashes_[i])];
    next_[i] = first;
    first = static_cast<std::uint32_t>(i);
  }
}

std::size_t HashChains::slotOf(std::uint64_t hash) const {
  // Spread the bits again: hashes of short texts or small numbers may differ only in a few.
  std::size_t slot = static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ULL) >> 32) & mask_;
  while (slots_[slot] != kNone && hashes_[slots_[slot]] != hash) slot = (slot + 1) & mask_;
  return slot;
}

std::uint32_t HashChains::first(std::uint64_t hash) const { return slots_[slotOf(hash)]; }

void HashChains::moveFirst(std::uint32_t item) { slots_[slotOf(hashes_[item])] = item; }

}  // namespace qv
