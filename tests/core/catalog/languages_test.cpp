#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "catalog/languages.hpp"

using namespace qv;

TEST(Languages, Shares) {
  using Shares = std::vector<std::pair<std::string, double>>;
  EXPECT_EQ(Languages::shares({}), Shares{});
  EXPECT_EQ(Languages::shares({{"Go", 0}, {"C", 0}}), Shares{});
  EXPECT_EQ(Languages::shares({{"Go", 100}, {"C", 300}}), (Shares{{"C", 0.75}, {"Go", 0.25}}));
  EXPECT_EQ(Languages::shares({{"Zig", 50}, {"Ada", 50}, {"Empty", 0}}), (Shares{{"Ada", 0.5}, {"Zig", 0.5}, {"Empty", 0.0}}));
  // Counts near the 64-bit limit add up without overflowing.
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  const auto shares = Languages::shares({{"A", big}, {"B", big}});
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_DOUBLE_EQ(shares[0].second, 0.5);
}
