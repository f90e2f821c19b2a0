/*
 * Tests skill detection. Skills::packageJSONPaths picks which package.json files to read.
 * SkillsDetection::detect matches each skill's file patterns against repository paths and its
 * packages against the dependency sections of the given package.json texts. It returns Found pairs
 * of skill name and reason path in catalog order, and a default skill appears with no reason.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "catalog/skills_detection.hpp"

using namespace qv;

namespace {

// Builds a skill with only a name and detect patterns.
Skill detecting(std::string name, std::vector<std::string> files, std::vector<std::string> packages = {}) {
  Skill skill;
  skill.name = std::move(name);
  skill.detect = Skill::Detect{std::move(files), std::move(packages)};
  return skill;
}

using Found = SkillsDetection::Found;

}  // namespace

TEST(SkillsDetection, PackageJSONPaths) {
  const std::vector<std::string> paths{"package.json", "apps/web/package.json", "node_modules/x/package.json",
                                       "a/package.json", "Package.json", "b/package.json.bak", "c/node_modules/package.json"};
  // The name must be exactly "package.json" and the file must be outside node_modules. Shallower
  // paths come first, then names in order.
  EXPECT_EQ(Skills::packageJSONPaths(paths), (std::vector<std::string>{"package.json", "a/package.json", "apps/web/package.json"}));

  std::vector<std::string> many;
  // The 25 one-level paths are added in reverse and come out sorted. "deep/er" is dropped although
  // its name sorts first, because the limit (20, judging by p19) is filled by shallower paths.
  for (int i = 24; i >= 0; --i) many.push_back("p" + std::to_string(i / 10) + std::to_string(i % 10) + "/package.json");
  many.push_back("deep/er/package.json");
  const auto kept = Skills::packageJSONPaths(many);
  ASSERT_EQ(kept.size(), Skills::packageJSONLimit);
  EXPECT_EQ(kept.front(), "p00/package.json");
  EXPECT_EQ(kept.back(), "p19/package.json");
}

TEST(SkillsDetection, FilesPackagesAndReasons) {
  Skill fallback = detecting("fallback", {"nothing-matches"});
  fallback.isDefault = true;
  const std::vector<Skill> catalog{
      detecting("ruby", {"Gemfile"}),
      detecting("next", {"next.config.js"}),
      detecting("ending", {"src/app.ts"}),
      detecting("react", {}, {"react"}),
      detecting("peer", {}, {"left-pad", "vue"}),
      detecting("mixed", {"deep/x/tool.cfg"}, {"lib"}),
      detecting("empty", {}, {}),
      fallback,
      Skill{.name = "undetected"},
  };
  struct Case {
    std::vector<std::string> paths;
    SkillsDetection::Texts texts;
    std::vector<Found> found;
  };
  // The shallower Gemfile wins, and at equal depth the name that sorts first wins. "empty" and
  // "undetected" never match.
  const Case cases[] = {
      {{"api/Gemfile", "Gemfile"}, {}, {{"ruby", "Gemfile"}, {"fallback", {}}}},
      {{"b/Gemfile", "a/Gemfile"}, {}, {{"ruby", "a/Gemfile"}, {"fallback", {}}}},
      // Patterns are file names or path endings, never inside node_modules.
      {{"node_modules/x/next.config.js", "xsrc/app.ts", "x/src/app.ts", "apps/web/next.config.js"},
       {},
       {{"next", "apps/web/next.config.js"}, {"ending", "x/src/app.ts"}, {"fallback", {}}}},
      // Packages count from every dependency section that is an object; the result keeps
      // catalog order whatever the reasons.
      {{"package.json", "w/package.json"},
       {{"package.json", R"({"dependencies": ["react"], "peerDependencies": {"vue": "3"}})"},
        {"w/package.json", R"({"devDependencies": {"react": "18"}})"}},
       {{"react", "w/package.json"}, {"peer", "package.json"}, {"fallback", {}}}},
      {{"package.json"}, {{"package.json", R"({"optionalDependencies": {"left-pad": "1"}})"}}, {{"peer", "package.json"}, {"fallback", {}}}},
      // A package.json match at depth 1 beats a file match at depth 3.
      {{"deep/x/tool.cfg", "package.json"}, {{"package.json", R"({"dependencies": {"lib": "1"}})"}}, {{"mixed", "package.json"}, {"fallback", {}}}},
      // Unreadable, duplicate-keyed, non-object and unlisted texts add no packages.
      {{"package.json", "a/package.json", "b/package.json", "c/package.json"},
       {{"package.json", "{"},
        {"a/package.json", R"({"dependencies": {"react": "1", "react": "2"}})"},
        {"b/package.json", R"(["react"])"},
        {"other/package.json", R"({"dependencies": {"react": "1"}})"}},
       {{"fallback", {}}}},
      {{}, {}, {{"fallback", {}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(SkillsDetection::detect(catalog, c.paths, c.texts), c.found) << c.paths.size();

  EXPECT_EQ(Skills::names(SkillsDetection::detect(catalog, std::vector<std::string>{"Gemfile"}, {})),
            (std::vector<std::string>{"ruby", "fallback"}));
  // A skill with an empty detect still counts as detecting.
  EXPECT_TRUE(Skills::anyDetects(std::vector<Skill>{Skill{.name = "a"}, detecting("b", {})}));
  EXPECT_FALSE(Skills::anyDetects(std::vector<Skill>{Skill{.name = "a"}}));
  EXPECT_FALSE(Skills::anyDetects(std::vector<Skill>{}));
}

TEST(SkillsDetection, ShippedCatalogFitsARepository) {
  const std::vector<std::string> paths{"package.json", "apps/web/next.config.mjs", "apps/web/package.json", "go.mod"};
  const SkillsDetection::Texts texts{{"package.json", R"({"devDependencies": {"typescript": "5"}})"},
                                     {"apps/web/package.json", R"({"dependencies": {"next": "15", "react": "19"}})"}};
  // Runs the shipped catalog against a monorepo-like layout, checking each expected skill and its
  // reason.
  const auto found = SkillsDetection::detect(SkillCatalog::shared().skills, paths, texts);
  const auto has = [&](const Found& expected) { return std::ranges::find(found, expected) != found.end(); };
  EXPECT_TRUE(has({"typescript-project", "package.json"}));
  EXPECT_TRUE(has({"nextjs-app", "apps/web/next.config.mjs"}));
  EXPECT_TRUE(has({"react-components", "apps/web/package.json"}));
  EXPECT_TRUE(has({"go-module", "go.mod"}));
  // This skill is found with no reason, as default skills are.
  EXPECT_TRUE(has({"commit-messages", std::nullopt}));
  EXPECT_EQ(std::ranges::count(Skills::names(found), "rust-crate"), 0);
}
