#include "choices/rules_model.hpp"

namespace qv {

RulesModel::RulesModel(LayerTarget target, std::vector<LayerTarget> lower, std::shared_ptr<Backend> backend,
                       Tasks& tasks, RuleCatalog catalog, AgentCatalog agents, SkillCatalog skills)
    : BroughtChoiceModel(target, SettingsKind::rules, std::move(lower), std::move(backend), tasks,
                         Bringing::agentsAndSkills, std::move(agents), std::move(skills)),
      catalog_(std::move(catalog)) {}

std::vector<Rules::Bringer> RulesModel::bringers() const {
  return bringersOf<Rules::Bringer>(Agents::ruleBringers, Skills::ruleBringers);
}

std::vector<RulesModel::Row> RulesModel::rows() const {
  return rowsOf<Row>(catalog_.rules, bringers(), &Rules::Bringer::rules);
}

bool RulesModel::isKnown(std::string_view name) const { return Rules::findRule(name, catalog_.rules); }

bool RulesModel::isSuggested(std::string_view name) const {
  return !broughtBy<Rules::Bringer>(name, bringers(), &Rules::Bringer::rules).empty();
}

}  // namespace qv
