#pragma once
// The agents page of a layer: every catalog agent as a card with its switch, the skills that
// bring it, the hooks it brings with the script file each becomes, and its text on demand.

#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_page.hpp"
#include "choices/agents_model.hpp"

namespace qv {

// One agent: the header, the comes-with line, one block per hook it brings ("Brings <title in
// lower case>, .claude/hooks/<name>.sh" over the hook's summary) and "What it tells Claude".
class AgentCard : public ItemCard {
 public:
  AgentCard(const AgentsModel::Row& row, std::function<void(bool)> choose);
  void showRow(const AgentsModel::Row& row, bool canEdit);
  // The hook blocks in order.
  const std::vector<QWidget*>& hookBlocks() const { return blocks_; }

 private:
  std::vector<Hook> hooks_;
  std::vector<QWidget*> blocks_;
};

class AgentsPage final : public CatalogPage<AgentsModel, AgentCard> {
 public:
  // `reach` completes the intro sentence ("this repository", "every repository of Acme");
  // `found` names the skills detection found in the repository shown.
  AgentsPage(std::shared_ptr<AgentsModel> model, bool canEdit, const QString& reach,
             std::vector<std::string> found = {}, SaveAction save = {}, QWidget* parent = nullptr);

 protected:
  AgentCard* makeCard(const Row& row) override;
  const std::string& nameOf(const Row& row) const override { return row.agent.name; }
};

}  // namespace qv
