#include <gtest/gtest.h>

#include "resources/resource_bundle.hpp"

TEST(ResourceBundle, LooksUpEmbeddedFilesByNameAndExtension) {
  const auto probe = qv::resources::lookup("embedding-probe", "json");
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(*probe, "{\"probe\": true}\n");
  EXPECT_FALSE(qv::resources::lookup("embedding-probe", "sh").has_value());
  EXPECT_FALSE(qv::resources::lookup("missing", "json").has_value());
}
