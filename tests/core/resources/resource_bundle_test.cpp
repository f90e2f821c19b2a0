/*
 * Checks the embedded resource bundle: lookup returns a file's text by name and extension, and
 * loadCatalog decodes that text with a given function, giving the fallback when the resource is
 * missing and an empty catalog when decoding fails with no fallback.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/resource_bundle.hpp"

TEST(ResourceBundle, LooksUpEmbeddedFilesByNameAndExtension) {
  const auto probe = qv::resources::lookup("embedding-probe", "json");
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(*probe, "{\"probe\": true}\n");
  // The same name under another extension is not found.
  EXPECT_FALSE(qv::resources::lookup("embedding-probe", "sh").has_value());
  EXPECT_FALSE(qv::resources::lookup("missing", "json").has_value());
}

TEST(ResourceBundle, LoadsACatalogOrFallsBackWithoutAWord) {
  using Catalog = std::vector<std::string>;
  int decodes = 0;
  const auto decode = [&](std::string_view bytes) -> std::optional<Catalog> {
    ++decodes;
    if (bytes.find("probe") == std::string_view::npos) return std::nullopt;
    return Catalog{std::string(bytes)};
  };
  EXPECT_EQ(qv::resources::loadCatalog<Catalog>("embedding-probe", "json", decode),
            Catalog{"{\"probe\": true}\n"});
  EXPECT_EQ(qv::resources::loadCatalog<Catalog>("missing", "json", decode, Catalog{"fallback"}), Catalog{"fallback"});
  EXPECT_EQ(decodes, 1);  // a missing resource is never decoded
  const auto malformed = [](std::string_view) -> std::optional<Catalog> { return std::nullopt; };
  EXPECT_EQ(qv::resources::loadCatalog<Catalog>("embedding-probe", "json", malformed), Catalog{});
}
