#pragma once
// What the pages that switch catalog items on and off for one layer target share (agents,
// hooks, rules, skills, MCP servers, plugins). The choices are an ordinary layer of the kind,
// edited through the model's own layer editor: a list named after the kind holds the items
// chosen at this layer, and "skip" the brought or suggested items this layer leaves out. A skip
// never takes out a name that some layer lists. Loading, saving, the busy flag and the notice
// are the editor's.
//
// Besides its own layer, a model knows what the lower targets' layers of the kind choose and
// skip, and reads the agents and skills layers that tell which items bring items of its kind.
// Everything derived from them (rows, bringers, unknown names) is worked out on each read. The
// model emits changed() for its own fields and whenever its editor does.

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.hpp"
#include "catalog/agents.hpp"
#include "catalog/skills.hpp"
#include "editor/layer_editor_model.hpp"
#include "json/json_value.hpp"
#include "runtime/observable_model.hpp"
#include "runtime/tasks.hpp"

namespace qv {

class CatalogChoiceModel : public ObservableModel, public std::enable_shared_from_this<CatalogChoiceModel> {
 public:
  // The layers of the kinds that bring items, read by `load` for every lower target and then
  // the model's own.
  enum class Bringing { none, skills, agentsAndSkills };

  const std::shared_ptr<LayerEditorModel>& editor() const { return editor_; }
  // For every name a lower layer chooses, the scope of the lowest lower target choosing it.
  const std::map<std::string, SettingsScope>& inherited() const { return inherited_; }
  // The lower layers' "skip" names.
  const std::set<std::string>& inheritedSkips() const { return inheritedSkips_; }
  // The agents and skills layers of the lower targets and then of the target, as last loaded.
  const std::vector<JSONObject>& agentLayers() const { return agentLayers_; }
  const std::vector<JSONObject>& skillLayers() const { return skillLayers_; }
  const LayerTarget& target() const { return editor_->target(); }
  const std::vector<LayerTarget>& lower() const { return lower_; }
  const std::shared_ptr<Backend>& backend() const { return backend_; }

  // This layer's list of chosen names and its "skip" list, as the text reads now (empty while
  // it does not read); strings only, repeats kept.
  std::vector<std::string> chosenNames() const;
  std::vector<std::string> skipNames() const;
  // The chosen names the catalog does not hold, in order, repeats kept.
  std::vector<std::string> unknownNames() const;

  // Loads the editor's layer unless it holds changes not saved yet (a failure is the editor's
  // notice), then the lower layers of the
  // kind and the bringing layers, one read after the other; a lower or bringing layer that
  // cannot be read is left out without a notice. Never fails.
  QCoro::Task<void> load();
  // Turns one item on or off at this layer by rewriting both lists in the editor's text. A
  // brought or suggested item is on by itself: turning it on only takes it out of "skip"
  // unless a lower layer skips it; turning it off skips it. Any other item is listed or not.
  void setChosen(std::string_view name, bool on);
  // Turns off every unknown name.
  void removeUnknown();

 protected:
  CatalogChoiceModel(LayerTarget target, SettingsKind kind, std::vector<LayerTarget> lower,
                     std::shared_ptr<Backend> backend, Tasks& tasks, Bringing bringing);

  virtual bool isKnown(std::string_view name) const = 0;
  // Whether something that is on brings the item (or suggests it): then it is on unless skipped.
  virtual bool isSuggested(std::string_view name) const = 0;
  // Called as `load` reads the lower layers of the kind: once before the first read, once for
  // each layer read, and once after the last with every content read.
  virtual void lowerReadsStart() {}
  virtual void lowerLayerRead(const JSONObject& /*content*/) {}
  virtual void lowerReadsEnd(const std::vector<JSONObject>& /*contents*/) {}

  // The editor's content, or an empty object while the text does not read.
  JSONObject content() const;
  // Sets the kind's list and "skip" of `changed` (an empty list removes its member) and writes
  // it; writes `changed` in the house layout as the editor's text.
  void writeLists(JSONObject changed, const std::vector<std::string>& chosen, const std::vector<std::string>& skip);
  void writeContent(const JSONObject& changed);
  std::set<std::string> skippedSet() const;
  std::set<std::string> chosenSet() const;
  std::optional<SettingsScope> inheritedScope(const std::string& name) const;

 private:
  QCoro::Task<std::optional<JSONObject>> read(LayerTarget target, SettingsKind kind);

  Tasks& tasks_;
  std::shared_ptr<LayerEditorModel> editor_;
  std::string listKey_;
  std::map<std::string, SettingsScope> inherited_;
  std::set<std::string> inheritedSkips_;
  std::vector<JSONObject> agentLayers_;
  std::vector<JSONObject> skillLayers_;
  std::vector<LayerTarget> lower_;
  std::shared_ptr<Backend> backend_;
  Bringing bringing_;
};

// The names of the bringers whose list (`member`) holds `name`, in bringer order.
template <typename Bringer>
std::vector<std::string> broughtBy(std::string_view name, std::span<const Bringer> bringers,
                                   std::vector<std::string> Bringer::*member) {
  std::vector<std::string> names;
  for (const auto& bringer : bringers) {
    const auto& items = bringer.*member;
    if (std::ranges::find(items, name) != items.end()) names.push_back(bringer.name);
  }
  return names;
}

// A choice model of a kind that agents and skills bring (all but skills): it knows the skills
// that detection found in the repository the page shows, and works out which agents and skills
// are on from the agents and skills layers.
class BroughtChoiceModel : public CatalogChoiceModel {
 public:
  const AgentCatalog& agents() const { return agents_; }
  const SkillCatalog& skills() const { return skills_; }
  // The names of the skills that detection found; empty unless the page sets them.
  const std::vector<std::string>& found() const { return found_; }
  void setFound(std::vector<std::string> names) { set(found_, std::move(names)); }

 protected:
  BroughtChoiceModel(LayerTarget target, SettingsKind kind, std::vector<LayerTarget> lower,
                     std::shared_ptr<Backend> backend, Tasks& tasks, Bringing bringing, AgentCatalog agents,
                     SkillCatalog skills);

  // The skills that are on: chosen by the skills layers, then found or default unless skipped.
  std::vector<std::string> skillsOn() const;
  // The agents that are on: chosen by the agents layers, then brought by those skills unless
  // skipped.
  std::vector<std::string> agentsOn(const std::vector<std::string>& skillsOn) const;

  // What the agents that are on bring, then what the skills that are on bring.
  template <typename Bringer>
  std::vector<Bringer> bringersOf(
      std::vector<Bringer> (*byAgents)(std::span<const Agent>, const std::vector<std::string>&),
      std::vector<Bringer> (*bySkills)(std::span<const Skill>, const std::vector<std::string>&)) const {
    const auto skills = skillsOn();
    auto bringers = byAgents(agents_.agents, agentsOn(skills));
    for (auto& bringer : bySkills(skills_.skills, skills)) bringers.push_back(std::move(bringer));
    return bringers;
  }

  // One row per catalog item, in catalog order, with what this layer, the lower layers and the
  // bringers say of it; fields a row has beyond these stay as they start.
  template <typename Row, typename Item, typename Bringer>
  std::vector<Row> rowsOf(const std::vector<Item>& items, const std::vector<Bringer>& bringers,
                          std::vector<std::string> Bringer::*member) const {
    const auto chosen = chosenSet();
    const auto skipped = skippedSet();
    std::vector<Row> rows;
    rows.reserve(items.size());
    for (const auto& item : items) {
      rows.push_back({item, chosen.contains(item.name), inheritedScope(item.name),
                      broughtBy<Bringer>(item.name, bringers, member), skipped.contains(item.name)});
    }
    return rows;
  }

 private:
  AgentCatalog agents_;
  SkillCatalog skills_;
  std::vector<std::string> found_;
};

// A choice model of a kind whose items agents and skills bring (hooks, rules, MCP servers,
// plugins). `Kind` names its layer kind, its catalog and the items in it, its row, the lookup by
// name, and the bringers of the agents and of the skills with the member listing what they
// bring.
template <typename Kind>
class BroughtItemsModel : public BroughtChoiceModel {
 public:
  using Catalog = typename Kind::Catalog;
  using Row = typename Kind::Row;
  using Bringer = typename Kind::Bringer;

  const Catalog& catalog() const { return catalog_; }
  // The agents that are on, then the skills that are on, each with what it brings.
  std::vector<Bringer> bringers() const { return bringersOf<Bringer>(Kind::byAgents, Kind::bySkills); }
  std::vector<Row> rows() const { return rowsOf<Row>(Kind::items(catalog_), bringers(), Kind::brings); }

 protected:
  BroughtItemsModel(LayerTarget target, std::vector<LayerTarget> lower, std::shared_ptr<Backend> backend,
                    Tasks& tasks, Catalog catalog, AgentCatalog agents, SkillCatalog skills)
      : BroughtChoiceModel(target, Kind::kind, std::move(lower), std::move(backend), tasks, Bringing::agentsAndSkills,
                           std::move(agents), std::move(skills)),
        catalog_(std::move(catalog)) {}

  bool isKnown(std::string_view name) const override { return Kind::find(name, Kind::items(catalog_)) != nullptr; }
  bool isSuggested(std::string_view name) const override {
    return !broughtBy<Bringer>(name, bringers(), Kind::brings).empty();
  }

 private:
  Catalog catalog_;
};

}  // namespace qv
