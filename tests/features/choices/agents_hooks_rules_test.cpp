#include <gtest/gtest.h>

#include <QSignalSpy>

#include "choices/agents_model.hpp"
#include "choices/hooks_model.hpp"
#include "choices/rules_model.hpp"
#include "choices_fixture.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

struct Pages : Targets {
  std::shared_ptr<AgentsModel> agents(const LayerTarget& target, std::vector<LayerTarget> below) {
    return std::make_shared<AgentsModel>(target, std::move(below), backend, tasks, agentCatalog(), hookCatalog(),
                                         skillCatalog());
  }
  std::shared_ptr<HooksModel> hooks(const LayerTarget& target, std::vector<LayerTarget> below) {
    return std::make_shared<HooksModel>(target, std::move(below), backend, tasks, hookCatalog(), agentCatalog(),
                                        skillCatalog());
  }
  std::shared_ptr<RulesModel> rules(const LayerTarget& target, std::vector<LayerTarget> below) {
    return std::make_shared<RulesModel>(target, std::move(below), backend, tasks, ruleCatalog(), agentCatalog(),
                                        skillCatalog());
  }
};

template <typename Model>
auto row(const Model& model, std::string_view name) {
  for (const auto& each : model.rows()) {
    if constexpr (requires { each.agent; }) {
      if (each.agent.name == name) return each;
    } else if constexpr (requires { each.hook; }) {
      if (each.hook.name == name) return each;
    } else {
      if (each.rule.name == name) return each;
    }
  }
  ADD_FAILURE() << "no row " << name;
  return typename Model::Row{};
}

using Names = std::vector<std::string>;

}  // namespace

TEST(AgentsModel, TheLowestLayerThatChoosesAnAgentNamesItAndALowerSkipLeavesItOff) {
  Pages pages;
  pages.put(pages.organization, SettingsKind::agents, R"({"agents": ["A2"]})");
  pages.put(pages.project, SettingsKind::agents, R"({"agents": ["A2"], "skip": ["A2"]})");
  auto model = pages.agents(pages.repository, pages.lower());
  QCoro::waitFor(model->load());

  const auto a2 = row(*model, "A2");
  EXPECT_EQ(a2.inheritedFrom, SettingsScope::organization);
  EXPECT_TRUE(a2.isSkipped);
  EXPECT_FALSE(a2.isOn());
  EXPECT_EQ(model->inheritedSkips(), (std::set<std::string>{"A2"}));
  // Reads one after the other: the own layer, the lower agents layers, then every skills layer.
  EXPECT_EQ(pages.backend->calls("readSettings"),
            (Names{Targets::read(pages.repository, SettingsKind::agents), Targets::read(pages.organization, SettingsKind::agents),
                   Targets::read(pages.project, SettingsKind::agents), Targets::read(pages.organization, SettingsKind::skills),
                   Targets::read(pages.project, SettingsKind::skills), Targets::read(pages.repository, SettingsKind::skills)}));
}

TEST(AgentsModel, BeforeAnyLoadAFoundSkillBringsItsAgents) {
  Pages pages;
  auto model = pages.agents(pages.repository, pages.lower());
  QSignalSpy changes(model.get(), &ObservableModel::changed);
  model->setFound({"S1"});
  EXPECT_EQ(changes.count(), 1);
  model->setFound({"S1"});
  EXPECT_EQ(changes.count(), 1);
  const auto a1 = row(*model, "A1");
  EXPECT_EQ(a1.broughtBy, Names{"S1"});
  EXPECT_TRUE(a1.isOn());
  EXPECT_EQ(a1.hooks, std::vector<Hook>{hook("H1")});
  EXPECT_TRUE(row(*model, "A2").broughtBy.empty());
  EXPECT_TRUE(pages.backend->calls().empty());
}

TEST(AgentsModel, SwitchingEditsBothListsByWhatBringsTheAgentAndWhatIsSkippedBelow) {
  struct Case {
    std::string layer;
    std::string lowerSkips;  // the project's agents layer
    std::string name;
    bool on;
    std::string text;
  };
  const std::vector<Case> cases = {
      // Brought and skipped below: this layer must choose it.
      {R"({"skip": ["A1"]})", R"({"skip": ["A1"]})", "A1", true, "{\n  \"agents\": [\"A1\"]\n}"},
      // Brought and not skipped below: being brought turns it on.
      {R"({"skip": ["A1"]})", "{}", "A1", true, "{}"},
      {"{}", "{}", "A1", false, "{\n  \"skip\": [\"A1\"]\n}"},
      // Nothing brings it: only listing turns it on or off.
      {R"({"agents": ["A2", "A2", 7], "other": 1})", "{}", "A2", false, "{\n  \"other\": 1\n}"},
      {R"({"other": 1})", "{}", "A2", true, "{\n  \"other\": 1,\n  \"agents\": [\"A2\"]\n}"},
      // Listed in both lists: either way it first leaves both.
      {R"({"agents": ["A1"], "skip": ["A1", "A2"]})", "{}", "A1", false, "{\n  \"skip\": [\"A2\", \"A1\"]\n}"},
      // A text that does not read is replaced by the two lists alone.
      {R"({"agents": [)", "{}", "A2", true, "{\n  \"agents\": [\"A2\"]\n}"},
      {R"({"agents": [)", "{}", "A2", false, "{}"},
  };
  for (const auto& c : cases) {
    Pages pages;
    pages.put(pages.project, SettingsKind::agents, c.lowerSkips);
    pages.put(pages.repository, SettingsKind::skills, R"({"skills": ["S1"]})");
    auto model = pages.agents(pages.repository, pages.lower());
    QCoro::waitFor(model->load());
    model->editor()->setText(c.layer);
    model->setChosen(c.name, c.on);
    EXPECT_EQ(model->editor()->text(), c.text) << c.layer << " " << c.name << " " << c.on;
  }
}

TEST(AgentsModel, ALoadAgainKeepsChoicesNotSavedYetAndReadsTheLayersBelowAfresh) {
  Pages pages;
  pages.put(pages.project, SettingsKind::agents, R"({"agents": ["A2"]})");
  auto model = pages.agents(pages.project, {pages.organization});
  QCoro::waitFor(model->load());
  model->setChosen("A1", true);
  const std::string unsaved = model->editor()->text();

  // The page is shown again after the organization chose A2 meanwhile.
  pages.put(pages.organization, SettingsKind::agents, R"({"agents": ["A2"]})");
  pages.backend->clearCalls();
  QCoro::waitFor(model->load());
  EXPECT_EQ(model->editor()->text(), unsaved);
  EXPECT_TRUE(row(*model, "A1").isChosen);
  EXPECT_EQ(row(*model, "A2").inheritedFrom, SettingsScope::organization);
  EXPECT_EQ(pages.backend->calls("readSettings"),
            (Names{Targets::read(pages.organization, SettingsKind::agents), Targets::read(pages.organization, SettingsKind::skills),
                   Targets::read(pages.project, SettingsKind::skills)}));

  // Without changes the layer itself is read again: what was saved elsewhere shows.
  model->editor()->revert();
  pages.put(pages.project, SettingsKind::agents, R"({"agents": ["A1"]})");
  QCoro::waitFor(model->load());
  EXPECT_TRUE(row(*model, "A1").isChosen);
  EXPECT_FALSE(model->editor()->hasChanges());
}

TEST(AgentsModel, UnknownNamesAreGivenAsListedAndRemovedWithTheirSkips) {
  Pages pages;
  SkillCatalog skills = skillCatalog();
  skills.skills[0].agents = std::vector<std::string>{"A1", "retired"};
  auto model = std::make_shared<AgentsModel>(pages.repository, pages.lower(), pages.backend, pages.tasks,
                                             agentCatalog(), hookCatalog(), skills);
  model->setFound({"S1"});
  model->editor()->setText(R"({"agents": ["gone", "A2", "retired", "gone"]})");
  EXPECT_EQ(model->unknownNames(), (Names{"gone", "retired", "gone"}));
  model->removeUnknown();
  // A name that a skill brings is skipped as it leaves.
  EXPECT_EQ(model->editor()->text(), "{\n  \"agents\": [\"A2\"],\n  \"skip\": [\"retired\"]\n}");
}

TEST(HooksModel, AgentsThatAreOnBringHooksBeforeTheSkillsAndASkippedAgentBringsNothing) {
  Pages pages;
  pages.put(pages.repository, SettingsKind::skills, R"({"skills": ["S1"]})");
  auto model = pages.hooks(pages.repository, pages.lower());
  QCoro::waitFor(model->load());
  EXPECT_EQ(row(*model, "H1").broughtBy, Names{"A1"});
  EXPECT_EQ(row(*model, "H2").broughtBy, Names{"S1"});
  EXPECT_EQ(model->bringers(), (std::vector<Hooks::Bringer>{{"A1", {"H1"}}, {"S1", {"H2"}}}));

  pages.put(pages.project, SettingsKind::agents, R"({"skip": ["A1"]})");
  QCoro::waitFor(model->load());
  EXPECT_TRUE(row(*model, "H1").broughtBy.empty());
  EXPECT_FALSE(row(*model, "H1").isOn());
  EXPECT_EQ(row(*model, "H2").broughtBy, Names{"S1"});
}

TEST(HooksModel, SwitchingABroughtHookOffSkipsItAndOnAgainEmptiesTheLayer) {
  Pages pages;
  auto model = pages.hooks(pages.repository, pages.lower());
  model->setFound({"S1"});
  QCoro::waitFor(model->load());
  ASSERT_EQ(model->editor()->text(), "{}");
  model->setChosen("H1", false);
  EXPECT_EQ(model->editor()->text(), "{\n  \"skip\": [\"H1\"]\n}");
  EXPECT_FALSE(row(*model, "H1").isOn());
  EXPECT_TRUE(model->editor()->hasChanges());
  model->setChosen("H1", true);
  EXPECT_EQ(model->editor()->text(), "{}");
  EXPECT_TRUE(row(*model, "H1").isOn());
}

TEST(HooksModel, AFailedLowerReadIsLeftOutQuietlyAndTheSameTargetsSkillsStillCount) {
  Pages pages;
  pages.put(pages.project, SettingsKind::agents, R"({"skip": ["A1"]})");
  pages.put(pages.project, SettingsKind::skills, R"({"skills": ["S1"]})");
  pages.put(pages.organization, SettingsKind::hooks, R"({"hooks": ["H2"]})");
  pages.backend->fail("readSettings", BackendError::of(BackendError::Case::offline),
                      Targets::read(pages.project, SettingsKind::agents));
  auto model = pages.hooks(pages.repository, pages.lower());
  QCoro::waitFor(model->load());
  // Without the project's skip, the skill's agent brings its hook.
  EXPECT_EQ(row(*model, "H1").broughtBy, Names{"A1"});
  EXPECT_EQ(row(*model, "H2").broughtBy, Names{"S1"});
  EXPECT_EQ(row(*model, "H2").inheritedFrom, SettingsScope::organization);
  EXPECT_EQ(model->agentLayers().size(), 2u);
  EXPECT_EQ(model->skillLayers().size(), 3u);
  EXPECT_FALSE(model->editor()->notice());
  EXPECT_TRUE(model->editor()->isLoaded());

  // The editor's own read failing is its notice; the other layers are read all the same.
  pages.backend->fail("readSettings", BackendError::of(BackendError::Case::offline),
                      Targets::read(pages.repository, SettingsKind::hooks));
  auto failing = pages.hooks(pages.repository, pages.lower());
  QCoro::waitFor(failing->load());
  ASSERT_TRUE(failing->editor()->notice());
  EXPECT_EQ(failing->editor()->notice()->text, "There is no connection. Check the network and try again.");
  EXPECT_EQ(failing->inherited(), (std::map<std::string, SettingsScope>{{"H2", SettingsScope::organization}}));
  EXPECT_EQ(row(*failing, "H2").broughtBy, Names{"S1"});
}

TEST(RulesModel, UnknownRulesAreRemovedAndSoAreItemsThatAreNoNames) {
  Pages pages;
  pages.put(pages.repository, SettingsKind::rules, R"({"rules": ["gone", "R1", 7]})");
  auto model = pages.rules(pages.repository, pages.lower());
  QCoro::waitFor(model->load());
  EXPECT_EQ(model->chosenNames(), (Names{"gone", "R1"}));
  EXPECT_EQ(model->unknownNames(), Names{"gone"});
  EXPECT_TRUE(row(*model, "R1").isOn());
  model->removeUnknown();
  EXPECT_EQ(model->editor()->content(), object(R"({"rules": ["R1"]})"));
  EXPECT_TRUE(model->unknownNames().empty());
}

TEST(RulesModel, ARuleOfAnAgentThatASkillBringsIsOnUnlessSkippedBelow) {
  Pages pages;
  pages.put(pages.organization, SettingsKind::skills, R"({"skills": ["S1"]})");
  pages.put(pages.organization, SettingsKind::rules, R"({"skip": ["R1"]})");
  auto model = pages.rules(pages.repository, pages.lower());
  QSignalSpy changes(model.get(), &ObservableModel::changed);
  QCoro::waitFor(model->load());
  EXPECT_GT(changes.count(), 0);
  auto r1 = row(*model, "R1");
  EXPECT_EQ(r1.broughtBy, Names{"A1"});
  EXPECT_TRUE(r1.isSkipped);
  EXPECT_FALSE(r1.isOn());
  EXPECT_EQ(model->skipNames(), Names{});
  model->setChosen("R1", true);
  EXPECT_EQ(model->editor()->text(), "{\n  \"rules\": [\"R1\"]\n}");
  EXPECT_TRUE(row(*model, "R1").isOn());
}
