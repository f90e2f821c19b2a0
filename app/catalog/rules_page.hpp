#pragma once
// The rules page of a layer: every catalog rule as a card with its switch, when Claude Code
// loads it and as which file, the agents and skills that bring it, and its text on demand.

#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_page.hpp"
#include "choices/rules_model.hpp"

namespace qv {

// "Loads in every session" for a rule without paths, else "Loads with files of " and its
// paths; then ", .claude/rules/<name>.md".
QString loadLine(const Rule& rule);

// One rule: the header, the load line, the comes-with line and "The text".
class RuleCard : public ItemCard {
 public:
  RuleCard(const RulesModel::Row& row, std::function<void(bool)> choose);
  void showRow(const RulesModel::Row& row, bool canEdit);
  QLabel* loadView() const { return load_; }

 private:
  QLabel* load_;
};

class RulesPage final : public CatalogPage<RulesModel, RuleCard> {
 public:
  RulesPage(std::shared_ptr<RulesModel> model, bool canEdit, const QString& reach, std::vector<std::string> found = {},
            SaveAction save = {}, QWidget* parent = nullptr);

 protected:
  RuleCard* makeCard(const Row& row) override;
  const std::string& nameOf(const Row& row) const override { return row.rule.name; }
};

}  // namespace qv
