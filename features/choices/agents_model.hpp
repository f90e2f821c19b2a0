#pragma once
// The agents page: which catalog agents a layer target chooses, and which the skills that are
// on bring.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/agents.hpp"
#include "catalog/hooks.hpp"
#include "catalog/skills.hpp"
#include "choices/catalog_choice_model.hpp"

namespace qv {

class AgentsModel final : public BroughtChoiceModel {
 public:
  struct Row {
    Agent agent;
    std::vector<Hook> hooks;  // the catalog hooks the agent names, those the catalog lacks left out
    bool isChosen = false;
    std::optional<SettingsScope> inheritedFrom;
    std::vector<std::string> broughtBy;
    bool isSkipped = false;
    // A lower layer's choice does not enter: the page shows it as added by that scope.
    bool isOn() const { return isChosen || (!broughtBy.empty() && !isSkipped); }
    friend bool operator==(const Row&, const Row&) = default;
  };

  // Hold the model by `std::shared_ptr`; `tasks` must outlive it. `lower` lists the targets
  // below `target`, lowest first.
  AgentsModel(LayerTarget target, std::vector<LayerTarget> lower, std::shared_ptr<Backend> backend, Tasks& tasks,
              AgentCatalog catalog, HookCatalog hooks, SkillCatalog skills);

  const AgentCatalog& catalog() const { return agents(); }
  const HookCatalog& hooks() const { return hooks_; }

  // The skills that are on, each with the agents it brings.
  std::vector<Agents::Bringer> bringers() const;
  std::vector<Row> rows() const;

 protected:
  bool isKnown(std::string_view name) const override;
  bool isSuggested(std::string_view name) const override;

 private:
  HookCatalog hooks_;
};

}  // namespace qv
