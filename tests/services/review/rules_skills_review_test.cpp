#include <gtest/gtest.h>

#include "review/rules_review.hpp"
#include "review/skills_review.hpp"
#include "settings/content_fingerprint.hpp"

using namespace qv;

namespace {

using Change = FilesWrite::Change;

// The managed record of one item whose files were written with these texts.
JSONObject record(std::string_view name, std::int64_t version,
                  std::initializer_list<std::pair<std::string, std::string>> files) {
  JSONObject recorded;
  for (const auto& [key, text] : files) recorded.setValue(JSONValue(contentFingerprint(text)), key);
  JSONObject item{{"version", JSONValue(version)}, {"files", JSONValue(std::move(recorded))}};
  JSONObject out;
  out.setValue(JSONValue(std::move(item)), name);
  return out;
}

const Rule& shippedRule(std::string_view name) { return *Rules::findRule(name, RuleCatalog::shared().rules); }
const Skill& shippedSkill(std::string_view name) { return *Skills::findSkill(name, SkillCatalog::shared().skills); }

}  // namespace

TEST(CatalogFileChanges, RemovalsFirstAndNothingExecutable) {
  FilesWrite plan;
  plan.write = {{"rules/a.md", Change::add, "A"}, {"rules/b.md", Change::replace, "B"}};
  plan.remove = {"rules/z.md"};
  plan.asked = {{"rules/c.md", FilesWrite::Reason::changed, "C"}};
  plan.left = {"rules/d.md"};
  EXPECT_EQ(RulesReview::fileChanges(plan),
            (std::vector<GitHubFileChange>{GitHubFileChange::removal(".claude/rules/z.md"),
                                           {".claude/rules/a.md", "A", false},
                                           {".claude/rules/b.md", "B", false}}));
  FilesWrite skills;
  skills.remove = {"review/scripts/old.sh"};
  skills.write = {{"review/scripts/run.sh", Change::update, "run"}};
  EXPECT_EQ(SkillsReview::fileChanges(skills),
            (std::vector<GitHubFileChange>{GitHubFileChange::removal(".claude/skills/review/scripts/old.sh"),
                                           {".claude/skills/review/scripts/run.sh", "run", false}}));
  EXPECT_TRUE(RulesReview::fileChanges({}).empty());
  EXPECT_TRUE(SkillsReview::fileChanges({}).empty());

  EXPECT_EQ(RulesReview::path(Rules::filePath("style")), ".claude/rules/style.md");
  EXPECT_EQ(SkillsReview::path("review/SKILL.md"), ".claude/skills/review/SKILL.md");
}

TEST(RulesReview, PlansTheWantedRulesAgainstTheLastWrite) {
  const Rule& testing = shippedRule("testing");
  const RulesReview review{{"code-review"},
                           record("testing", testing.version, {{"rules/testing.md", testing.text}}),
                           {{"rules/testing.md", testing.text}},
                           {{SettingsScope::organization, 2}},
                           RuleCatalog::shared()};
  const FilesWrite plan = review.plannedWrite();
  EXPECT_EQ(plan, review.plannedWrite({}));
  EXPECT_EQ(RulesReview::fileChanges(plan),
            (std::vector<GitHubFileChange>{GitHubFileChange::removal(".claude/rules/testing.md"),
                                           {".claude/rules/code-review.md", shippedRule("code-review").text, false}}));
}

TEST(SkillsReview, AFileOnlyAskedAboutIsWrittenOnceChosen) {
  const Skill& skill = shippedSkill("commit-messages");
  ASSERT_EQ(skill.files.size(), 1u);
  const std::string planned = "commit-messages/" + skill.files[0].path;
  SkillsReview review{{"commit-messages"}, {}, {{planned, "my own notes\n"}}, {}, SkillCatalog::shared()};

  const FilesWrite asked = review.plannedWrite();
  ASSERT_EQ(asked.asked.size(), 1u);
  EXPECT_EQ(asked.asked[0].path, planned);
  EXPECT_TRUE(SkillsReview::fileChanges(asked).empty());

  const FilesWrite replaced = review.plannedWrite({planned});
  EXPECT_EQ(replaced.write, (std::vector<FilesWrite::Write>{{planned, Change::replace, skill.files[0].text}}));
  EXPECT_EQ(SkillsReview::fileChanges(replaced),
            (std::vector<GitHubFileChange>{{".claude/skills/" + planned, skill.files[0].text, false}}));
}
