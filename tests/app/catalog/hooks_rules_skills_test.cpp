#include <gtest/gtest.h>

#include <QTest>

#include "catalog/hooks_page.hpp"
#include "catalog/rules_page.hpp"
#include "catalog/skills_page.hpp"
#include "catalog_fixture.hpp"
#include "choices/hooks_model.hpp"
#include "choices/rules_model.hpp"
#include "choices/skills_model.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

Rule catalogRule(std::string name, std::string title, std::string text) {
  Rule made;
  made.name = std::move(name);
  made.title = std::move(title);
  made.summary = "Keeps " + made.title + " in line.";
  made.text = std::move(text);
  return made;
}

RuleCatalog ruleCatalog() {
  return {{catalogRule("docs-style", "Docs Style", "---\npaths: docs/**, *.md\n---\n# Docs\nWrite <plainly>.\n"),
           catalogRule("testing", "Testing", "---\npaths:\n  - src/**/*.ts\n  - test/**\n---\nTest it.\n"),
           catalogRule("style", "Style", "# Style\nNo front matter.\n")}};
}

Skill skillWithFiles() {
  Skill made = catalogSkill("pdf", "PDF Files");
  made.files = {{"SKILL.md", "# PDF\nUse <tools>.\n"}, {"scripts/fill.py", "print('fill')\n"}, {"forms.md", "Forms.\n"}};
  made.source = Skill::Source{"anthropics/skills", "abc123", "pdf"};
  return made;
}

SkillCatalog skillsPageCatalog() {
  Skill base = catalogSkill("house-style", "House Style");
  base.isDefault = true;
  Skill go = catalogSkill("go-tests", "Go Tests");
  return {{base, go, skillWithFiles()}};
}

QStringList labelTexts(QWidget* view) {
  QStringList out;
  for (QLabel* label : view->findChildren<QLabel*>()) out << label->text();
  return out;
}

}  // namespace

TEST(HooksPage, RunsWhenWordsEachEventOfTheTableAndReadsMatchersOnlyForToolEvents) {
  struct Case {
    const char* event;
    std::optional<std::string> matcher;
    const char* words;
  };
  const Case cases[] = {
      {"PostToolUse", "Bash|Edit|Write", "after Claude uses Bash or Edit or Write"},
      {"PostToolUse", std::nullopt, "after Claude uses a tool"},
      {"PreToolUse", "Bash", "before Claude uses Bash"},
      {"PreToolUse", std::nullopt, "before Claude uses a tool"},
      {"Stop", "Bash", "when Claude finishes a turn"},
      {"SessionStart", std::nullopt, "when a session starts"},
      {"UserPromptSubmit", "Edit", "when a prompt is sent"},
      {"Notification", std::nullopt, "on Notification"},
      {"pretooluse", "Bash", "on pretooluse"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runsWhen(catalogHook("h", "H", c.event, c.matcher)), c.words) << c.event;
  }
}

TEST(HooksPage, CardsSayWhenAndAsWhichFileTheHookRunsWhatBringsItAndShowTheScript) {
  Layers layers;
  InlineTasks tasks;
  layers.put(layers.organization, SettingsKind::hooks, R"({"hooks": ["greet"]})");
  layers.put(layers.project, SettingsKind::agents, R"({"agents": ["reviewer"]})");
  layers.put(layers.project, SettingsKind::hooks, R"({"skip": ["format-on-save"]})");
  HookCatalog hooks = hookCatalog();
  hooks.hooks.push_back(catalogHook("greet", "Greet", "SessionStart"));
  hooks.hooks.push_back(catalogHook("prompt-log", "Prompt Log", "UserPromptSubmit"));
  auto model = std::make_shared<HooksModel>(layers.project, std::vector{layers.organization}, layers.backend, tasks,
                                            hooks, agentCatalog(), skillCatalog());
  HooksPage page(model, true, QStringLiteral("every repository of Moonbase"));
  showPage(page);

  EXPECT_EQ(page.card("lint-check")->runsView()->text(),
            "Runs before Claude uses a tool, .claude/hooks/lint-check.sh");
  EXPECT_EQ(page.card("prompt-log")->runsView()->text(),
            "Runs when a prompt is sent, .claude/hooks/prompt-log.sh");
  HookCard* format = page.card("format-on-save");
  EXPECT_EQ(format->runsView()->text(), "Runs after Claude uses Edit or Write, .claude/hooks/format-on-save.sh");
  EXPECT_EQ(format->comesWithView()->text(), "Comes with reviewer, left out");
  EXPECT_FALSE(format->toggle()->isChecked());
  EXPECT_TRUE(page.card("lint-check")->toggle()->isChecked());  // the reviewer brings it
  HookCard* greet = page.card("greet");
  EXPECT_EQ(greet->toggle(), nullptr);
  EXPECT_EQ(greet->badge()->text(), "Added by the organization");
  EXPECT_EQ(greet->runsView()->text(), "Runs when a session starts, .claude/hooks/greet.sh");

  greet->disclosure()->setOpen(true);
  EXPECT_EQ(qobject_cast<QLabel*>(greet->disclosure()->content())->text(), "#!/bin/sh\n# Greet\nexit 0\n");
  savePicture(page, "hooks-page-project");

  QTest::mouseClick(format->toggle(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(model->editor()->content()->getValue("skip"));
  EXPECT_TRUE(format->toggle()->isChecked());
  EXPECT_EQ(format->comesWithView()->text(), "Comes with reviewer");
}

TEST(RulesPage, LoadLinesFollowTheFrontMatterAndTheTextShowsUnchanged) {
  struct Case {
    const char* name;
    const char* line;
  };
  const Case cases[] = {
      {"docs-style", "Loads with files of docs/**, *.md, .claude/rules/docs-style.md"},
      {"testing", "Loads with files of src/**/*.ts, test/**, .claude/rules/testing.md"},
      {"style", "Loads in every session, .claude/rules/style.md"},
  };
  const auto catalog = ruleCatalog();
  for (const auto& c : cases) {
    const auto& rule = *Rules::findRule(c.name, catalog.rules);
    EXPECT_EQ(loadLine(rule), c.line) << c.name;
  }
  Rule noPaths = catalogRule("plain", "Plain", "---\nname: plain\n---\nBody\n");
  EXPECT_EQ(loadLine(noPaths), "Loads in every session, .claude/rules/plain.md");

  Layers layers;
  InlineTasks tasks;
  layers.put(layers.project, SettingsKind::rules, R"({"rules": ["testing", "retired"]})");
  auto model = std::make_shared<RulesModel>(layers.project, std::vector{layers.organization}, layers.backend, tasks,
                                            catalog, agentCatalog(), skillCatalog());
  RulesPage page(model, false, QStringLiteral("every repository of Moonbase"));
  showPage(page);

  EXPECT_EQ(page.card("docs-style")->loadView()->text(), cases[0].line);
  Disclosure* text = page.card("docs-style")->disclosure();
  EXPECT_EQ(text->button()->text(), "The text");
  QTest::mouseClick(text->button(), Qt::LeftButton);
  EXPECT_EQ(qobject_cast<QLabel*>(text->content())->text().toStdString(), catalog.rules[0].text);
  EXPECT_FALSE(page.card("testing")->disclosure()->isOpen());
  EXPECT_TRUE(page.card("testing")->toggle()->isChecked());
  for (RuleCard* card : page.cards()) EXPECT_FALSE(card->toggle()->isEnabled());
  EXPECT_FALSE(page.takeItOutButton()->isEnabled());
  EXPECT_EQ(page.unknownBanner()->text(), "Quorvalent no longer offers retired. Nothing is written for it.");
  savePicture(page, "rules-page-read-only");
}

TEST(SkillsPage, DefaultAndFoundSkillsAreOnUntilLeftOutAndNewFoundRecordsNeedNoLoad) {
  Layers layers;
  InlineTasks tasks;
  auto model = std::make_shared<SkillsModel>(layers.organization, std::vector<LayerTarget>{}, layers.backend, tasks,
                                             skillsPageCatalog());
  SkillsPage page(model, true, QStringLiteral("every repository of Moonbase"));
  showPage(page);

  SkillCard* base = page.card("house-style");
  EXPECT_EQ(base->nameView()->text(), "/house-style");
  ASSERT_NE(base->foundView(), nullptr);
  EXPECT_EQ(base->foundView()->text(), "Part of every repository: added with the next write");
  EXPECT_TRUE(base->toggle()->isChecked());
  EXPECT_EQ(page.card("go-tests")->foundView(), nullptr);
  EXPECT_EQ(page.card("go-tests")->sourceView(), nullptr);
  QTest::mouseClick(base->toggle(), Qt::LeftButton);
  settle();
  EXPECT_EQ(model->editor()->content()->stringList("skip"), std::vector<std::string>{"house-style"});
  EXPECT_FALSE(base->toggle()->isChecked());
  EXPECT_EQ(base->foundView()->text(), "Part of every repository, and left out");

  const std::size_t reads = layers.reads();
  page.setFound({{"go-tests", "go.mod"}, {"pdf", std::nullopt}});
  settle();
  EXPECT_EQ(layers.reads(), reads);
  SkillCard* go = page.card("go-tests");
  ASSERT_NE(go->foundView(), nullptr);
  EXPECT_EQ(go->foundView()->text(), "Found by go.mod: added with the next write");
  EXPECT_TRUE(go->toggle()->isChecked());
  EXPECT_EQ(page.card("pdf")->foundView()->text(), "Part of every repository: added with the next write");
  // The reason alone changes: the model takes it.
  page.setFound({{"go-tests", "go.sum"}});
  settle();
  EXPECT_EQ(go->foundView()->text(), "Found by go.sum: added with the next write");
  EXPECT_EQ(page.card("pdf")->foundView(), nullptr);
  savePicture(page, "skills-page-found");
}

TEST(SkillsPage, ASkillsFilesOpenInCatalogOrderAndWithoutEditingRightsTheLinesStillShow) {
  Layers layers;
  InlineTasks tasks;
  layers.put(layers.organization, SettingsKind::skills, R"({"skills": ["go-tests"]})");
  layers.put(layers.project, SettingsKind::skills, R"({"skills": ["gone-skill"]})");
  auto model = std::make_shared<SkillsModel>(layers.project, std::vector{layers.organization}, layers.backend, tasks,
                                             skillsPageCatalog());
  SkillsPage page(model, false, QStringLiteral("every repository of Moonbase"));
  showPage(page);

  SkillCard* pdf = page.card("pdf");
  EXPECT_EQ(pdf->sourceView()->text(), "By anthropics/skills on GitHub, copied unchanged with its license");
  QTest::mouseClick(pdf->disclosure()->button(), Qt::LeftButton);
  ASSERT_NE(pdf->disclosure()->content(), nullptr);
  EXPECT_EQ(labelTexts(pdf->disclosure()->content()),
            (QStringList{"SKILL.md", "# PDF\nUse <tools>.\n", "scripts/fill.py", "print('fill')\n", "forms.md",
                         "Forms.\n"}));
  for (QLabel* label : pdf->disclosure()->content()->findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  EXPECT_FALSE(page.card("house-style")->disclosure()->isOpen());
  EXPECT_EQ(page.card("go-tests")->badge()->text(), "Added by the organization");
  EXPECT_FALSE(page.card("house-style")->toggle()->isEnabled());
  EXPECT_TRUE(page.card("house-style")->foundView() != nullptr);
  EXPECT_FALSE(page.takeItOutButton()->isEnabled());
  savePicture(page, "skills-page-read-only");
}
