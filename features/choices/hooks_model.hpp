#pragma once
// The hooks page: which catalog hooks a layer target chooses, and which the agents and skills
// that are on bring.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/hooks.hpp"
#include "choices/catalog_choice_model.hpp"

namespace qv {

class HooksModel final : public BroughtChoiceModel {
 public:
  struct Row {
    Hook hook;
    bool isChosen = false;
    std::optional<SettingsScope> inheritedFrom;
    std::vector<std::string> broughtBy;  // agents first, then skills
    bool isSkipped = false;
    bool isOn() const { return isChosen || (!broughtBy.empty() && !isSkipped); }
    friend bool operator==(const Row&, const Row&) = default;
  };

  // Hold the model by `std::shared_ptr`; `tasks` must outlive it.
  HooksModel(LayerTarget target, std::vector<LayerTarget> lower, std::shared_ptr<Backend> backend, Tasks& tasks,
             HookCatalog catalog, AgentCatalog agents, SkillCatalog skills);

  const HookCatalog& catalog() const { return catalog_; }
  // The agents that are on, then the skills that are on, each with the hooks it brings.
  std::vector<Hooks::Bringer> bringers() const;
  std::vector<Row> rows() const;

 protected:
  bool isKnown(std::string_view name) const override;
  bool isSuggested(std::string_view name) const override;

 private:
  HookCatalog catalog_;
};

}  // namespace qv
