#pragma once
// The hooks page of a layer: every catalog hook as a card with its switch, when Claude Code
// runs it and which script file it becomes, the agents and skills that bring it, and the script
// on demand.

#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_page.hpp"
#include "choices/hooks_model.hpp"

namespace qv {

// When Claude Code runs the hook, in plain words ("before Claude uses Bash or Edit", "when a
// session starts"). The event is compared exactly; the matcher is read only for PreToolUse and
// PostToolUse.
QString runsWhen(const Hook& hook);

// One hook: the header, "Runs <when>, .claude/hooks/<name>.sh", the comes-with line and "The
// script".
class HookCard : public ItemCard {
 public:
  HookCard(const HooksModel::Row& row, std::function<void(bool)> choose);
  void showRow(const HooksModel::Row& row, bool canEdit);
  QLabel* runsView() const { return runs_; }

 private:
  QLabel* runs_;
};

class HooksPage final : public CatalogPage<HooksModel, HookCard> {
 public:
  HooksPage(std::shared_ptr<HooksModel> model, bool canEdit, const QString& reach, std::vector<std::string> found = {},
            SaveAction save = {}, QWidget* parent = nullptr);

 protected:
  HookCard* makeCard(const Row& row) override;
  const std::string& nameOf(const Row& row) const override { return row.hook.name; }
};

}  // namespace qv
