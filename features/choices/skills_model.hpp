#pragma once
// The skills page: which catalog skills a layer target chooses, and which it gets without
// choosing them, because the catalog marks them default or detection found them in the
// repository the page shows. Nothing brings a skill, so no agents or skills layers are read.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/skills.hpp"
#include "catalog/skills_detection.hpp"
#include "choices/catalog_choice_model.hpp"

namespace qv {

class SkillsModel final : public CatalogChoiceModel {
  using CatalogChoiceModel::target;  // the editor's target; the model keeps none of its own

 public:
  struct Row {
    Skill skill;
    bool isChosen = false;
    std::optional<SettingsScope> inheritedFrom;
    bool isFound = false;                     // default in the catalog, or found by detection
    std::optional<std::string> foundBecause;  // the first found record's reason
    bool isSkipped = false;
    bool isOn() const { return isChosen || (isFound && !isSkipped); }
    friend bool operator==(const Row&, const Row&) = default;
  };

  // Hold the model by `std::shared_ptr`; `tasks` must outlive it.
  SkillsModel(LayerTarget target, std::vector<LayerTarget> lower, std::shared_ptr<Backend> backend, Tasks& tasks,
              SkillCatalog catalog);

  const SkillCatalog& catalog() const { return catalog_; }
  // What detection found in the repository; empty unless the page sets it.
  const std::vector<SkillsDetection::Found>& found() const { return found_; }
  void setFound(std::vector<SkillsDetection::Found> found) { set(found_, std::move(found)); }

  std::vector<Row> rows() const;

 protected:
  bool isKnown(std::string_view name) const override;
  bool isSuggested(std::string_view name) const override;

 private:
  const SkillsDetection::Found* foundRecord(std::string_view name) const;

  SkillCatalog catalog_;
  std::vector<SkillsDetection::Found> found_;
};

}  // namespace qv
