#include "choices/hooks_model.hpp"

namespace qv {

HooksModel::HooksModel(LayerTarget target, std::vector<LayerTarget> lower, std::shared_ptr<Backend> backend,
                       Tasks& tasks, HookCatalog catalog, AgentCatalog agents, SkillCatalog skills)
    : BroughtChoiceModel(target, SettingsKind::hooks, std::move(lower), std::move(backend), tasks,
                         Bringing::agentsAndSkills, std::move(agents), std::move(skills)),
      catalog_(std::move(catalog)) {}

std::vector<Hooks::Bringer> HooksModel::bringers() const {
  return bringersOf<Hooks::Bringer>(Agents::hookBringers, Skills::hookBringers);
}

std::vector<HooksModel::Row> HooksModel::rows() const {
  return rowsOf<Row>(catalog_.hooks, bringers(), &Hooks::Bringer::hooks);
}

bool HooksModel::isKnown(std::string_view name) const { return Hooks::findHook(name, catalog_.hooks); }

bool HooksModel::isSuggested(std::string_view name) const {
  return !broughtBy<Hooks::Bringer>(name, bringers(), &Hooks::Bringer::hooks).empty();
}

}  // namespace qv
