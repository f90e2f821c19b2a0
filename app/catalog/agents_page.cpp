#include "catalog/agents_page.hpp"

#include <QVBoxLayout>

#include "kit/tokens.hpp"

namespace qv {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QWidget* hookBlock(const Hook& hook) {
  auto* block = new QWidget;
  auto* lines = new QVBoxLayout(block);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(static_cast<int>(Tokens::Space::xxs));
  lines->addWidget(textLine(QStringLiteral("Brings ") + qs(hook.title).toLower() + QStringLiteral(", .claude/") +
                                qs(Hooks::scriptPath(hook.name)),
                            Tokens::FontSize::label, QFont::Medium, Tokens::Colors::secondaryText, true));
  lines->addWidget(
      textLine(qs(hook.summary), Tokens::FontSize::caption, QFont::Normal, Tokens::Colors::secondaryText, true));
  return block;
}

const CatalogFrame::Words words{
    QStringLiteral("Each agent that is on is committed to .claude/agents/ of "),
    QStringLiteral(" with the next write, and the hooks it brings to .claude/hooks/, with an entry for each in "
                   ".claude/settings.json. An agent a skill brings is on by itself; switch it off to leave it out. "
                   "The Hooks tab can leave a hook out. Claude Code hands work to it for everyone who opens the "
                   "repository, with or without Quorvalent."),
    "person.2",
    QStringLiteral("No agents yet"),
    QStringLiteral("This version of Quorvalent offers no agents."),
};

}  // namespace

AgentCard::AgentCard(const AgentsModel::Row& row, std::function<void(bool)> choose)
    : ItemCard({qs(row.agent.title), qs(row.agent.name), qs(row.agent.summary),
                QStringLiteral("Add ") + qs(row.agent.title), QStringLiteral("What it tells Claude"),
                [text = qs(row.agent.text)] {
                  return codeLine(text, Tokens::FontSize::caption, Tokens::Colors::text, true);
                }},
               std::move(choose)) {}

void AgentCard::showRow(const AgentsModel::Row& row, bool canEdit) {
  setState(row.inheritedFrom, row.isOn(), canEdit);
  setComesWith(row.broughtBy, row.isSkipped);
  if (row.hooks == hooks_) return;
  for (QWidget* block : blocks_) delete block;
  blocks_.clear();
  hooks_ = row.hooks;
  for (const Hook& hook : hooks_) {
    blocks_.push_back(hookBlock(hook));
    addLineAfter(blocks_.back());
  }
}

AgentsPage::AgentsPage(std::shared_ptr<AgentsModel> model, bool canEdit, const QString& reach,
                       std::vector<std::string> found, SaveAction save, QWidget* parent)
    : CatalogPage(std::move(model), canEdit, reach, std::move(found), std::move(save), words, parent) {}

AgentCard* AgentsPage::makeCard(const Row& row) {
  return new AgentCard(row, chooser(row.agent.name));
}

}  // namespace qv
