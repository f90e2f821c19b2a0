#include "choices/agents_model.hpp"

namespace qv {

AgentsModel::AgentsModel(LayerTarget target, std::vector<LayerTarget> lower, std::shared_ptr<Backend> backend,
                         Tasks& tasks, AgentCatalog catalog, HookCatalog hooks, SkillCatalog skills)
    : BroughtChoiceModel(target, SettingsKind::agents, std::move(lower), std::move(backend), tasks, Bringing::skills,
                         std::move(catalog), std::move(skills)),
      hooks_(std::move(hooks)) {}

std::vector<Agents::Bringer> AgentsModel::bringers() const { return Skills::agentBringers(skills().skills, skillsOn()); }

std::vector<AgentsModel::Row> AgentsModel::rows() const {
  const auto chosen = chosenSet();
  const auto skipped = skippedSet();
  const auto bringing = bringers();
  std::vector<Row> rows;
  for (const auto& agent : catalog().agents) {
    std::vector<Hook> hooks;
    for (const auto& name : agent.hooks) {
      if (const auto* hook = Hooks::findHook(name, hooks_.hooks)) hooks.push_back(*hook);
    }
    rows.push_back({agent, std::move(hooks), chosen.contains(agent.name), inheritedScope(agent.name),
                    broughtBy<Agents::Bringer>(agent.name, bringing, &Agents::Bringer::agents),
                    skipped.contains(agent.name)});
  }
  return rows;
}

bool AgentsModel::isKnown(std::string_view name) const { return Agents::findAgent(name, catalog().agents); }

bool AgentsModel::isSuggested(std::string_view name) const {
  return !broughtBy<Agents::Bringer>(name, bringers(), &Agents::Bringer::agents).empty();
}

}  // namespace qv
