/*
 * Checks that PathIndex finds exactly the keys of the PathSizes map it was built from, an empty
 * key included, across 5000 generated paths.
 */
#include "context/path_index.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace qv;
using SessionContext::PathIndex;

TEST(PathIndex, FindsEveryPathOfTheMapAndNothingElse) {
  EXPECT_FALSE(PathIndex(PathSizes{}).contains(""));
  EXPECT_FALSE(PathIndex(PathSizes{}).contains("CLAUDE.md"));

  PathSizes sizes{{"", 0}, {"CLAUDE.md", 1}, {"a/CLAUDE.md", 2}, {".md", 3}};
  for (int i = 0; i < 5000; ++i) {
    sizes["pkg" + std::to_string(i % 70) + "/file" + std::to_string(i) + (i % 3 == 0 ? ".md" : ".ts")] = i;
  }
  const PathIndex index(sizes);
  for (const auto& entry : sizes) {
    // find returns the address of the map's own entry.
    ASSERT_EQ(index.find(entry.first), &entry) << entry.first;
  }
  for (const char* absent : {"claude.md", "CLAUDE.md/", "/CLAUDE.md", "a", "a/CLAUDE.m", "pkg2/file1.ts", "pkg2/file3.md",
                             "pkg0/file0.ts", "pkg1/file1.md", "md"}) {
    EXPECT_FALSE(index.contains(absent)) << absent;
  }
}
