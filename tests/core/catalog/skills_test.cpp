#include <gtest/gtest.h>

#include "catalog/skills.hpp"
#include "catalog/skills_detection.hpp"
#include "context/frontmatter.hpp"
#include "resources/resource_bundle.hpp"
#include "settings/content_fingerprint.hpp"
#include "layer_objects.hpp"

using namespace qv;
using qv::fixtures::layers;
using qv::fixtures::object;

namespace {

Skill skill(std::string name, std::vector<Skill::File> files = {}, std::int64_t version = 1) {
  Skill result;
  result.name = std::move(name);
  result.version = version;
  result.files = std::move(files);
  return result;
}

}  // namespace

TEST(SkillCatalog, DecodesAsAWhole) {
  const auto catalog = SkillCatalog::decode(R"({"skills": [
      {"name": "s", "version": 2, "title": "S", "summary": "sum", "unknown": {"x": 1},
       "files": [{"path": "SKILL.md", "text": "a"}, {"path": "scripts/run.sh", "text": "b", "mode": 7}],
       "source": {"repository": "o/r", "commit": "c0ffee", "path": "skills/s"},
       "detect": {"files": ["go.mod"], "packages": ["react"]}, "default": false,
       "hooks": ["h"], "agents": [], "rules": ["r"], "mcp": ["m"], "plugins": ["p"]},
      {"name": "t", "version": 1, "title": "", "summary": "", "files": [],
       "source": null, "detect": null, "default": null, "hooks": null}]})");
  ASSERT_TRUE(catalog.has_value());
  Skill s = skill("s", {{"SKILL.md", "a"}, {"scripts/run.sh", "b"}}, 2);
  s.title = "S";
  s.summary = "sum";
  s.source = Skill::Source{"o/r", "c0ffee", "skills/s"};
  s.detect = Skill::Detect{{"go.mod"}, {"react"}};
  s.isDefault = false;
  s.hooks = {{"h"}};
  s.agents = std::vector<std::string>{};
  s.rules = {{"r"}};
  s.mcp = {{"m"}};
  s.plugins = {{"p"}};
  EXPECT_EQ(catalog->skills, (std::vector<Skill>{s, skill("t")}));
  EXPECT_FALSE(catalog->skills[1].isDefaultSkill());

  // One bad skill after a good one empties the whole catalog: a member replaced, or removed (none).
  const std::string valid = R"({"name": "a", "version": 1, "title": "", "summary": "", "files": []})";
  const std::pair<const char*, const char*> badMembers[] = {
      {"summary", nullptr}, {"files", nullptr}, {"summary", "3"}, {"version", R"("2")"}, {"version", "1.5"},
      {"files", "{}"}, {"files", R"([{"path": "SKILL.md"}])"}, {"files", R"([{"path": 1, "text": ""}])"},
      {"source", R"({"repository": "o/r", "path": "p"})"}, {"detect", R"({"files": []})"},
      {"detect", R"({"files": ["a"], "packages": [null]})"}, {"detect", "[]"}, {"default", R"("yes")"},
      {"hooks", R"("h")"}, {"agents", "[1]"}, {"rules", "{}"}, {"mcp", "[true]"}, {"plugins", "0"}};
  for (const auto& [key, value] : badMembers) {
    JSONObject bad = object(valid);
    bad.setValue(value ? std::optional<JSONValue>(*JSONValue::parse(value)) : std::nullopt, key);
    const std::string text = R"({"skills": [)" + valid + ", " + bad.formatDefault() + "]}";
    EXPECT_FALSE(SkillCatalog::decode(text).has_value()) << text;
  }
  EXPECT_TRUE(SkillCatalog::decode(R"({"skills": [)" + valid + "]}").has_value());
  EXPECT_FALSE(SkillCatalog::decode(R"({"rules": []})"));
}

TEST(Skills, ChosenNames) {
  struct Case {
    std::vector<JSONObject> layers;
    std::vector<std::string> extra;
    std::vector<std::string> chosen;
  };
  const Case cases[] = {
      {layers({R"({"skills": ["a"]})", R"({"skills": ["b", "a"]})"}), {}, {"a", "b"}},
      {layers({R"({"skip": ["d"]})"}), {"d", "e"}, {"e"}},
      {layers({R"({"skills": ["d"], "skip": ["d"]})"}), {"d"}, {"d"}},
      // A later "skills" that is not a list replaces the lists; extra names still join.
      {layers({R"({"skills": ["a"]})", R"({"skills": "b"})"}), {"x"}, {"x"}},
      {layers({R"({"skills": ["a", 1, "b"]})", R"({"skills": ["c", "a"]})"}), {"b", "x", "c"}, {"a", "b", "c", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Skills::chosenNames(c.layers, c.extra), c.chosen);

  std::vector<Skill> catalog{skill("d"), skill("x"), skill("plain"), skill("off")};
  catalog[0].isDefault = true;
  catalog[1].isDefault = true;
  catalog[3].isDefault = false;
  EXPECT_EQ(SkillsDetection::defaults(catalog),
            (std::vector<SkillsDetection::Found>{{"d", std::nullopt}, {"x", std::nullopt}}));
  // Found names come first, then the defaults not found.
  EXPECT_EQ(Skills::withDefaults({}, {"x"}, catalog), (std::vector<std::string>{"x", "d"}));
  EXPECT_EQ(Skills::withDefaults(layers({R"({"skills": ["plain"], "skip": ["d"]})"}), {"f"}, catalog),
            (std::vector<std::string>{"plain", "f", "x"}));

  EXPECT_EQ(Skills::listedNames(object(R"({"skills": ["a", {}], "skip": ["b"]})")), std::vector<std::string>{"a"});
  EXPECT_EQ(Skills::skipList(object(R"({"skills": ["a"], "skip": ["b", 2]})")), std::vector<std::string>{"b"});
  EXPECT_EQ(Skills::layerContent({"a", "b"}), object(R"({"skills": ["a", "b"]})"));
  EXPECT_EQ(Skills::layerContent({}), JSONObject{});
}

TEST(Skills, Bringers) {
  std::vector<Skill> catalog{skill("s1"), skill("s2"), skill("s1")};
  catalog[0].hooks = {{"h1", "h2"}};
  catalog[0].agents = {{"a"}};
  catalog[0].rules = {{"r"}};
  catalog[0].mcp = {{"m"}};
  catalog[0].plugins = {{"p"}};
  catalog[2].hooks = {{"never"}};
  const std::vector<std::string> chosen{"s1", "zz", "s2", "s1"};
  EXPECT_EQ(Skills::hookBringers(catalog, chosen),
            (std::vector<Hooks::Bringer>{{"s1", {"h1", "h2"}}, {"s2", {}}, {"s1", {"h1", "h2"}}}));
  EXPECT_EQ(Skills::agentBringers(catalog, chosen), (std::vector<Agents::Bringer>{{"s1", {"a"}}, {"s2", {}}, {"s1", {"a"}}}));
  EXPECT_EQ(Skills::ruleBringers(catalog, {"s2", "s1"}), (std::vector<Rules::Bringer>{{"s2", {}}, {"s1", {"r"}}}));
  EXPECT_EQ(Skills::mcpBringers(catalog, {"s1"}), (std::vector<Mcp::Bringer>{{"s1", {"m"}}}));
  EXPECT_EQ(Skills::pluginBringers(catalog, {"zz"}), std::vector<Plugins::Bringer>{});
  EXPECT_EQ(Skills::findSkill("s1", catalog), &catalog[0]);
  EXPECT_EQ(Skills::findSkill("S1", catalog), nullptr);
}

TEST(Skills, WriteItemsAndPathsToRead) {
  const std::vector<Skill> catalog{skill("s", {{"SKILL.md", "a"}, {"scripts/run.sh", "b"}}, 4), skill("empty")};
  const auto [items, missing] = Skills::writeItems(catalog, {"s", "x", "s", "empty"});
  EXPECT_EQ(items, (std::vector<FilesWrite::Item>{{"s", 4, {{"SKILL.md", "a"}, {"scripts/run.sh", "b"}}}, {"empty", 1, {}}}));
  EXPECT_EQ(missing, std::vector<std::string>{"x"});

  const auto managed = object(R"({"s": {"files": {"SKILL.md": "f", "old.md": "g", "n": 1}},
                                   "gone": {"version": 1, "files": {"SKILL.md": "f"}}, "bad": {"files": []}})");
  EXPECT_EQ(Skills::pathsToRead(catalog, {"s", "x"}, managed),
            (std::vector<std::string>{"gone/SKILL.md", "s/SKILL.md", "s/old.md", "s/scripts/run.sh"}));
  EXPECT_EQ(Skills::pathsToRead(catalog, {"s"}, {}), (std::vector<std::string>{"s/SKILL.md", "s/scripts/run.sh"}));
}

TEST(Skills, PlanWriteAcrossCatalogUpdates) {
  using Change = FilesWrite::Change;
  using Reason = FilesWrite::Reason;
  const std::vector<Skill> v1{skill("s", {{"SKILL.md", "doc 1"}, {"scripts/run.sh", "run 1"}})};

  const auto first = Skills::planWrite(v1, {"s", "x", "s"}, {}, {}, {}, contentFingerprint, true);
  EXPECT_EQ(first.write, (std::vector<FilesWrite::Write>{{"s/SKILL.md", Change::add, "doc 1"},
                                                          {"s/scripts/run.sh", Change::add, "run 1"}}));
  EXPECT_EQ(first.unknown, std::vector<std::string>{"x"});
  const JSONObject recordedV1{{"s", JSONValue(JSONObject{{"version", 1},
                                                         {"files", JSONObject{{"SKILL.md", contentFingerprint("doc 1")},
                                                                              {"scripts/run.sh", contentFingerprint("run 1")}}}})}};
  EXPECT_EQ(first.managed, recordedV1);

  FilesWrite::FileTexts repository{{"s/SKILL.md", "doc 1"}, {"s/scripts/run.sh", "run 1"}};
  const auto second = Skills::planWrite(v1, {"s"}, first.managed, repository, {}, contentFingerprint, true);
  EXPECT_EQ(second, (FilesWrite{{}, {}, {}, {}, {}, recordedV1}));

  // Version 2 changes both files and drops none; somebody edited the script meanwhile.
  const std::vector<Skill> v2{skill("s", {{"SKILL.md", "doc 2"}, {"scripts/run.sh", "run 2"}}, 2)};
  repository["s/scripts/run.sh"] = "run 1, edited";
  const auto update = Skills::planWrite(v2, {"s"}, first.managed, repository, {}, contentFingerprint, true);
  EXPECT_EQ(update.write, (std::vector<FilesWrite::Write>{{"s/SKILL.md", Change::update, "doc 2"}}));
  EXPECT_EQ(update.asked, (std::vector<FilesWrite::Asked>{{"s/scripts/run.sh", Reason::changed, "run 2"}}));
  const auto replace = Skills::planWrite(v2, {"s"}, first.managed, repository, {"s/scripts/run.sh"},
                                         contentFingerprint, true);
  EXPECT_EQ(replace.write, (std::vector<FilesWrite::Write>{{"s/SKILL.md", Change::update, "doc 2"},
                                                            {"s/scripts/run.sh", Change::replace, "run 2"}}));

  // A file the system never wrote is its owner's; one that already holds the text becomes managed.
  const FilesWrite::FileTexts own{{"s/SKILL.md", "doc 1"}, {"s/scripts/run.sh", "theirs"}};
  const auto adopted = Skills::planWrite(v1, {"s"}, {}, own, {}, contentFingerprint, true);
  EXPECT_TRUE(adopted.write.empty());
  EXPECT_EQ(adopted.asked, (std::vector<FilesWrite::Asked>{{"s/scripts/run.sh", Reason::own, "run 1"}}));
  EXPECT_EQ(adopted.managed, object(R"({"s": {"version": 1, "files": {"SKILL.md": ")" + contentFingerprint("doc 1") + R"("}}})"));

  // No longer chosen, or gone from an empty catalog: untouched files go, edited ones stay.
  for (const std::vector<Skill>& catalog : {v1, std::vector<Skill>{}}) {
    const auto dropped = Skills::planWrite(catalog, {}, first.managed, repository, {}, contentFingerprint, true);
    EXPECT_EQ(dropped.remove, std::vector<std::string>{"s/SKILL.md"});
    EXPECT_EQ(dropped.left, std::vector<std::string>{"s/scripts/run.sh"});
    EXPECT_EQ(dropped.managed, JSONObject{});
  }
}

TEST(SkillCatalog, ShippedCatalogsLoadAndAgree) {
  ASSERT_TRUE(RuleCatalog::sharedLoaded());
  ASSERT_TRUE(SkillCatalog::sharedLoaded());
  const auto& rules = RuleCatalog::shared().rules;
  const auto& skills = SkillCatalog::shared().skills;
  ASSERT_FALSE(rules.empty());
  ASSERT_FALSE(skills.empty());
  EXPECT_EQ(&SkillCatalog::shared(), &SkillCatalog::shared());
  EXPECT_EQ(RuleCatalog::load(), RuleCatalog::shared());

  for (const Agent& agent : AgentCatalog::shared()) {
    for (const auto& name : agent.rules.value_or(std::vector<std::string>{})) {
      EXPECT_NE(Rules::findRule(name, rules), nullptr) << agent.name << " brings rule " << name;
    }
  }
  for (const Rule& rule : rules) {
    // Front matter in a shipped rule is there to scope it to paths.
    if (rule.text.starts_with("---\n")) {
      EXPECT_FALSE(rule.paths().empty()) << rule.name;
    }
  }
  for (const Skill& s : skills) {
    ASSERT_FALSE(s.files.empty()) << s.name;
    EXPECT_EQ(s.files.front().path, "SKILL.md") << s.name;
    EXPECT_EQ(Frontmatter::text(Frontmatter::parse(s.files.front().text), "name"), s.name);
    for (const auto& name : s.rules.value_or(std::vector<std::string>{})) {
      EXPECT_NE(Rules::findRule(name, rules), nullptr) << s.name << " brings rule " << name;
    }
    for (const auto& name : s.hooks.value_or(std::vector<std::string>{})) {
      EXPECT_NE(Hooks::findHook(name, HookCatalog::shared().hooks), nullptr) << s.name << " brings hook " << name;
    }
    for (const auto& name : s.agents.value_or(std::vector<std::string>{})) {
      EXPECT_NE(Agents::findAgent(name, AgentCatalog::shared()), nullptr) << s.name << " brings agent " << name;
    }
  }
  EXPECT_TRUE(Skills::anyDetects(skills));

  // A missing or undecodable resource loads empty and says so.
  for (const char* name : {"no-such-catalog", "embedding-probe", "rules-catalog"}) {
    const auto loaded = resources::loadCatalogNoting<SkillCatalog>(name, "json", SkillCatalog::decode);
    EXPECT_FALSE(loaded.loaded) << name;
    EXPECT_TRUE(loaded.catalog.skills.empty()) << name;
  }
}
