#pragma once
// The hooks page: which catalog hooks a layer target chooses, and which the agents and skills
// that are on bring.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/hooks.hpp"
#include "choices/catalog_choice_model.hpp"

namespace qv {

struct HookChoices {
  struct Row {
    Hook hook;
    bool isChosen = false;
    std::optional<SettingsScope> inheritedFrom;
    std::vector<std::string> broughtBy;  // agents first, then skills
    bool isSkipped = false;
    bool isOn() const { return isChosen || (!broughtBy.empty() && !isSkipped); }
    friend bool operator==(const Row&, const Row&) = default;
  };
  using Catalog = HookCatalog;
  using Bringer = Hooks::Bringer;
  static constexpr SettingsKind kind = SettingsKind::hooks;
  static const std::vector<Hook>& items(const HookCatalog& catalog) { return catalog.hooks; }
  static constexpr auto find = Hooks::findHook;
  static constexpr auto brings = &Hooks::Bringer::hooks;
  static constexpr auto byAgents = Agents::hookBringers;
  static constexpr auto bySkills = Skills::hookBringers;
};

class HooksModel final : public BroughtItemsModel<HookChoices> {
 public:
  // Hold the model by `std::shared_ptr`; `tasks` must outlive it.
  HooksModel(LayerTarget target, std::vector<LayerTarget> lower, std::shared_ptr<Backend> backend, Tasks& tasks,
             HookCatalog catalog, AgentCatalog agents, SkillCatalog skills)
      : BroughtItemsModel(target, std::move(lower), std::move(backend), tasks, std::move(catalog), std::move(agents),
                          std::move(skills)) {}
};

}  // namespace qv
