#include <gtest/gtest.h>

#include <vector>

#include "json/hash_chains.hpp"

using namespace qv;

namespace {

std::vector<std::uint32_t> chain(const HashChains& chains, std::uint64_t hash) {
  std::vector<std::uint32_t> items;
  for (auto at = chains.first(hash); at != HashChains::kNone; at = chains.next(at)) items.push_back(at);
  return items;
}

}  // namespace

TEST(HashChains, ItemsSharingAHashChainInListOrder) {
  // Hashes that differ only in high bits, or that land next to each other, must not mix chains.
  const std::uint64_t high = 1ULL << 63;
  HashChains chains({5, 7, 5, high | 5, 5, 0});
  EXPECT_EQ(chain(chains, 5), (std::vector<std::uint32_t>{0, 2, 4}));
  EXPECT_EQ(chain(chains, 7), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(chain(chains, high | 5), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(chain(chains, 0), (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(chain(chains, 6), std::vector<std::uint32_t>{});
  EXPECT_EQ(chains.hash(3), high | 5);

  // Items taken from a chain's front are skipped from then on; the others stay found.
  chains.moveFirst(2);
  EXPECT_EQ(chain(chains, 5), (std::vector<std::uint32_t>{2, 4}));
  EXPECT_EQ(chain(chains, 7), (std::vector<std::uint32_t>{1}));

  EXPECT_EQ(chain(HashChains({}), 5), std::vector<std::uint32_t>{});
}
