#pragma once
// The rules page: which catalog rules a layer target chooses, and which the agents and skills
// that are on bring.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/rules.hpp"
#include "choices/catalog_choice_model.hpp"

namespace qv {

struct RuleChoices {
  struct Row {
    Rule rule;
    bool isChosen = false;
    std::optional<SettingsScope> inheritedFrom;
    std::vector<std::string> broughtBy;  // agents first, then skills
    bool isSkipped = false;
    bool isOn() const { return isChosen || (!broughtBy.empty() && !isSkipped); }
    friend bool operator==(const Row&, const Row&) = default;
  };
  using Catalog = RuleCatalog;
  using Bringer = Rules::Bringer;
  static constexpr SettingsKind kind = SettingsKind::rules;
  static const std::vector<Rule>& items(const RuleCatalog& catalog) { return catalog.rules; }
  static constexpr auto find = Rules::findRule;
  static constexpr auto brings = &Rules::Bringer::rules;
  static constexpr auto byAgents = Agents::ruleBringers;
  static constexpr auto bySkills = Skills::ruleBringers;
};

class RulesModel final : public BroughtItemsModel<RuleChoices> {
 public:
  // Hold the model by `std::shared_ptr`; `tasks` must outlive it.
  RulesModel(LayerTarget target, std::vector<LayerTarget> lower, std::shared_ptr<Backend> backend, Tasks& tasks,
             RuleCatalog catalog, AgentCatalog agents, SkillCatalog skills)
      : BroughtItemsModel(target, std::move(lower), std::move(backend), tasks, std::move(catalog), std::move(agents),
                          std::move(skills)) {}
};

}  // namespace qv
