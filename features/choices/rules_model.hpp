#pragma once
// The rules page: which catalog rules a layer target chooses, and which the agents and skills
// that are on bring.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/rules.hpp"
#include "choices/catalog_choice_model.hpp"

namespace qv {

class RulesModel final : public BroughtChoiceModel {
 public:
  struct Row {
    Rule rule;
    bool isChosen = false;
    std::optional<SettingsScope> inheritedFrom;
    std::vector<std::string> broughtBy;  // agents first, then skills
    bool isSkipped = false;
    bool isOn() const { return isChosen || (!broughtBy.empty() && !isSkipped); }
    friend bool operator==(const Row&, const Row&) = default;
  };

  // Hold the model by `std::shared_ptr`; `tasks` must outlive it.
  RulesModel(LayerTarget target, std::vector<LayerTarget> lower, std::shared_ptr<Backend> backend, Tasks& tasks,
             RuleCatalog catalog, AgentCatalog agents, SkillCatalog skills);

  const RuleCatalog& catalog() const { return catalog_; }
  // The agents that are on, then the skills that are on, each with the rules it brings.
  std::vector<Rules::Bringer> bringers() const;
  std::vector<Row> rows() const;

 protected:
  bool isKnown(std::string_view name) const override;
  bool isSuggested(std::string_view name) const override;

 private:
  RuleCatalog catalog_;
};

}  // namespace qv
