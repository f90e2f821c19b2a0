#include "catalog/rules_page.hpp"

#include "kit/tokens.hpp"

namespace qv {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

const CatalogFrame::Words words{
    QStringLiteral("Each rule that is on is committed to .claude/rules/ of "),
    QStringLiteral(" with the next write. A rule an agent or a skill brings is on by itself; switch it off to leave "
                   "it out. Claude Code loads it for everyone who opens the repository, with or without Quorvalent. "
                   "The repository's own rules stay as they are."),
    "list.bullet.rectangle",
    QStringLiteral("No rules yet"),
    QStringLiteral("This version of Quorvalent offers no rules."),
};

}  // namespace

QString loadLine(const Rule& rule) {
  const auto paths = rule.paths();
  QString condition = QStringLiteral("Loads in every session");
  if (!paths.empty()) {
    QStringList shown;
    for (const auto& path : paths) shown << qs(path);
    condition = QStringLiteral("Loads with files of ") + shown.join(QStringLiteral(", "));
  }
  return condition + QStringLiteral(", .claude/") + qs(Rules::filePath(rule.name));
}

RuleCard::RuleCard(const RulesModel::Row& row, std::function<void(bool)> choose)
    : ItemCard({qs(row.rule.title), qs(row.rule.name), qs(row.rule.summary),
                QStringLiteral("Add ") + qs(row.rule.title), QStringLiteral("The text"),
                [text = qs(row.rule.text)] {
                  return codeLine(text, Tokens::FontSize::caption, Tokens::Colors::text, true);
                }},
               std::move(choose)),
      load_(textLine(loadLine(row.rule), Tokens::FontSize::label, QFont::Medium, Tokens::Colors::secondaryText, true)) {
  addLineBefore(load_);
}

void RuleCard::showRow(const RulesModel::Row& row, bool canEdit) {
  setState(row.inheritedFrom, row.isOn(), canEdit);
  setComesWith(row.broughtBy, row.isSkipped);
}

RulesPage::RulesPage(std::shared_ptr<RulesModel> model, bool canEdit, const QString& reach,
                     std::vector<std::string> found, SaveAction save, QWidget* parent)
    : CatalogPage(std::move(model), canEdit, reach, std::move(found), std::move(save), words, parent) {}

RuleCard* RulesPage::makeCard(const Row& row) {
  return new RuleCard(row, chooser(row.rule.name));
}

}  // namespace qv
