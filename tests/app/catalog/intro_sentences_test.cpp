#include <gtest/gtest.h>

#include "catalog/agents_page.hpp"
#include "catalog/hooks_page.hpp"
#include "catalog/mcp_page.hpp"
#include "catalog/plugins_page.hpp"
#include "catalog/rules_page.hpp"
#include "catalog/skills_page.hpp"
#include "catalog_fixture.hpp"

using namespace qv;
using namespace qv::testing;

// Each page's intro sentence on a repository's page, word for word.
TEST(CatalogPages, IntroSentencesOnARepositorysPage) {
  Layers layers;
  InlineTasks tasks;
  const auto target = layers.repository;
  const std::vector<LayerTarget> below{layers.organization, layers.project};
  const QString reach = QStringLiteral("this repository");
  AgentsPage agents(std::make_shared<AgentsModel>(target, below, layers.backend, tasks, agentCatalog(), hookCatalog(),
                                                  skillCatalog()),
                    true, reach);
  HooksPage hooks(std::make_shared<HooksModel>(target, below, layers.backend, tasks, hookCatalog(), agentCatalog(),
                                               skillCatalog()),
                  true, reach);
  RulesPage rules(std::make_shared<RulesModel>(target, below, layers.backend, tasks, RuleCatalog{}, agentCatalog(),
                                               skillCatalog()),
                  true, reach);
  SkillsPage skills(std::make_shared<SkillsModel>(target, below, layers.backend, tasks, skillCatalog()), true, reach);
  McpPage mcp(std::make_shared<McpModel>(target, below, layers.backend, tasks, McpCatalog{}, agentCatalog(),
                                         skillCatalog()),
              true, reach);
  PluginsPage plugins(std::make_shared<PluginsModel>(target, below, layers.backend, tasks, PluginCatalog{},
                                                     agentCatalog(), skillCatalog()),
                      true, reach, true);

  const std::pair<CatalogFrame*, const char*> cases[] = {
      {&agents,
       "Each agent that is on is committed to .claude/agents/ of this repository with the next write, and the hooks "
       "it brings to .claude/hooks/, with an entry for each in .claude/settings.json. An agent a skill brings is on "
       "by itself; switch it off to leave it out. The Hooks tab can leave a hook out. Claude Code hands work to it "
       "for everyone who opens the repository, with or without Quorvalent."},
      {&hooks,
       "Each hook that is on is committed to .claude/hooks/ of this repository with the next write, with an entry in "
       ".claude/settings.json that runs it. A hook an agent or a skill brings is on by itself; switch it off to leave "
       "it out. Claude Code runs it for everyone who opens the repository, with or without Quorvalent."},
      {&rules,
       "Each rule that is on is committed to .claude/rules/ of this repository with the next write. A rule an agent "
       "or a skill brings is on by itself; switch it off to leave it out. Claude Code loads it for everyone who opens "
       "the repository, with or without Quorvalent. The repository's own rules stay as they are."},
      {&skills,
       "Each skill you add is committed to .claude/skills/ of this repository with the next write. It works for "
       "everyone who opens the repository in Claude Code, with or without Quorvalent."},
      {&mcp,
       "Each server that is on is committed to .mcp.json of this repository with the next write, approved and with "
       "its permissions in .claude/settings.json. A server an agent or a skill brings is on by itself; switch it off "
       "to leave it out. No key is ever written: a server names the variables each person sets. The repository's own "
       "servers stay as they are."},
      {&plugins,
       "Each plugin that is on is enabled in .claude/settings.json of this repository with the next write, with its "
       "marketplace when that is not the official one. Each person installs it when Claude Code offers it. A plugin "
       "an agent or a skill brings is on by itself; switch it off to leave it out. Plugins the repository sets itself "
       "stay as they are."},
  };
  for (const auto& [page, sentence] : cases) {
    EXPECT_EQ(page->introView()->text(), sentence);
  }
}
