/*
 * Checks that decode builds a template set only from complete JSON, that fallback is the empty set
 * of version "0", and that shared returns one object holding the three workflow templates.
 */
#include <gtest/gtest.h>

#include "ci/ci_templates.hpp"

using namespace qv;

TEST(CITemplates, StrictDecoding) {
  const auto decoded = CITemplates::decode(R"({"version":"1.2","comment":"x",
      "files":[{"path":"a.yml","template":"A","extra":1}],
      "optional":[{"path":"b.mjs","key":"handoffs","template":"B"}]})");
  ASSERT_TRUE(decoded.has_value());
  // The unknown members "comment" and "extra" are ignored rather than refused.
  EXPECT_EQ(*decoded, (CITemplates{"1.2", {{"a.yml", "A"}}, {{"b.mjs", "handoffs", "B"}}}));
  EXPECT_FALSE(decoded->isFallback());

  // Any missing required member, wrongly typed member or element, or text that is no JSON object
  // gives no set at all.
  for (const char* broken : {
           R"({"version":"1","files":[]})",                                          // no "optional"
           R"({"version":1,"files":[],"optional":[]})",                              // a number version
           R"({"version":"1","files":[{"path":"a"}],"optional":[]})",                // a file without template
           R"({"version":"1","files":[3],"optional":[]})",                           // an element that is no object
           R"({"version":"1","files":[],"optional":[{"path":"a","template":"t"}]})",  // no key
           R"({"version":"1","files":{},"optional":[]})",
           R"([])",
           "not json",
       }) {
    EXPECT_FALSE(CITemplates::decode(broken).has_value()) << broken;
  }
  EXPECT_EQ(CITemplates::fallback(), (CITemplates{"0", {}, {}}));
  EXPECT_TRUE(CITemplates::fallback().isFallback());
}

TEST(CITemplates, SharedSetShipsTheThreeWorkflows) {
  const CITemplates& shared = CITemplates::shared();
  // The same address each time: every call returns one object.
  EXPECT_EQ(&shared, &CITemplates::shared());
  ASSERT_FALSE(shared.isFallback());
  EXPECT_NE(shared.version, "0");
  std::vector<std::string> paths;
  for (const auto& file : shared.files) paths.push_back(file.path);
  // The order of the files is checked too, not only their paths.
  EXPECT_EQ(paths, (std::vector<std::string>{".github/workflows/qvt-pull-request.yml",
                                             ".github/workflows/qvt-merge-queue.yml",
                                             ".github/workflows/qvt-nightly.yml"}));
}
