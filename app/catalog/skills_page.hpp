#pragma once
// The skills page of a layer: every catalog skill as a card with its switch, where its files
// were copied from, whether detection found it in the repository (and why) or it is part of
// every repository, and its files on demand. A skill is on when chosen here, or found (or
// default) and not left out.

#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_page.hpp"
#include "catalog/skills_detection.hpp"
#include "choices/skills_model.hpp"

namespace qv {

// "Found by <reason>" or "Part of every repository", then ": added with the next write", or ",
// and left out" when skipped; none for a skill that is not found.
std::optional<QString> foundLine(const SkillsModel::Row& row);

// One skill: the header with "/<name>", its source line and found line under the summary, and
// "What it tells Claude" listing each file's path and text.
class SkillCard : public ItemCard {
 public:
  SkillCard(const SkillsModel::Row& row, std::function<void(bool)> choose);
  void showRow(const SkillsModel::Row& row, bool canEdit);
  // Null for a skill without a source.
  QLabel* sourceView() const { return source_; }
  // Null while the skill is not found.
  QLabel* foundView() const { return found_->isHidden() ? nullptr : found_; }

 private:
  QLabel* source_ = nullptr;
  QLabel* found_;
};

class SkillsPage final : public CatalogPage<SkillsModel, SkillCard, std::vector<SkillsDetection::Found>> {
 public:
  SkillsPage(std::shared_ptr<SkillsModel> model, bool canEdit, const QString& reach,
             std::vector<SkillsDetection::Found> found = {}, SaveAction save = {}, QWidget* parent = nullptr);

 protected:
  SkillCard* makeCard(const Row& row) override;
  const std::string& nameOf(const Row& row) const override { return row.skill.name; }
};

}  // namespace qv
