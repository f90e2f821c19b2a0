#include "choices/skills_model.hpp"

#include <algorithm>

namespace qv {

SkillsModel::SkillsModel(LayerTarget target, std::vector<LayerTarget> lower, std::shared_ptr<Backend> backend,
                         Tasks& tasks, SkillCatalog catalog)
    : CatalogChoiceModel(target, SettingsKind::skills, std::move(lower), std::move(backend), tasks, Bringing::none),
      catalog_(std::move(catalog)) {}

const SkillsDetection::Found* SkillsModel::foundRecord(std::string_view name) const {
  const auto found = std::ranges::find(found_, name, &SkillsDetection::Found::name);
  return found == found_.end() ? nullptr : &*found;
}

std::vector<SkillsModel::Row> SkillsModel::rows() const {
  const auto chosen = chosenSet();
  const auto skipped = skippedSet();
  std::vector<Row> rows;
  rows.reserve(catalog_.skills.size());
  for (const auto& skill : catalog_.skills) {
    const auto* record = foundRecord(skill.name);
    rows.push_back({skill, chosen.contains(skill.name), inheritedScope(skill.name),
                    skill.isDefaultSkill() || record, record ? record->because : std::nullopt,
                    skipped.contains(skill.name)});
  }
  return rows;
}

bool SkillsModel::isKnown(std::string_view name) const { return Skills::findSkill(name, catalog_.skills); }

bool SkillsModel::isSuggested(std::string_view name) const {
  const auto* skill = Skills::findSkill(name, catalog_.skills);
  return (skill && skill->isDefaultSkill()) || foundRecord(name);
}

}  // namespace qv
