#include "catalog/skills_page.hpp"

#include <QVBoxLayout>

#include "kit/tokens.hpp"

namespace qv {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

const CatalogFrame::Words words{
    QStringLiteral("Each skill you add is committed to .claude/skills/ of "),
    QStringLiteral(" with the next write. It works for everyone who opens the repository in Claude Code, with or "
                   "without Quorvalent."),
    "sparkles",
    QStringLiteral("No skills yet"),
    QStringLiteral("This version of Quorvalent offers no skills."),
};

// Each file as its path over its text, 12 apart, in catalog order.
QWidget* filesView(const std::vector<Skill::File>& files) {
  auto* view = new QWidget;
  auto* stack = new QVBoxLayout(view);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(static_cast<int>(Tokens::Space::m));
  for (const auto& file : files) {
    auto* pair = new QVBoxLayout;
    pair->setSpacing(static_cast<int>(Tokens::Space::xxs));
    pair->addWidget(
        textLine(qs(file.path), Tokens::FontSize::caption, QFont::Normal, Tokens::Colors::secondaryText, true));
    pair->addWidget(codeLine(qs(file.text), Tokens::FontSize::caption, Tokens::Colors::text, true));
    stack->addLayout(pair);
  }
  return view;
}

}  // namespace

std::optional<QString> foundLine(const SkillsModel::Row& row) {
  if (!row.isFound) return std::nullopt;
  const QString first =
      row.foundBecause ? QStringLiteral("Found by ") + qs(*row.foundBecause) : QStringLiteral("Part of every repository");
  return first + (row.isSkipped ? QStringLiteral(", and left out") : QStringLiteral(": added with the next write"));
}

SkillCard::SkillCard(const SkillsModel::Row& row, std::function<void(bool)> choose)
    : ItemCard({qs(row.skill.title), QStringLiteral("/") + qs(row.skill.name), qs(row.skill.summary),
                QStringLiteral("Add ") + qs(row.skill.title), QStringLiteral("What it tells Claude"),
                [files = row.skill.files] { return filesView(files); }},
               std::move(choose)),
      found_(textLine({}, Tokens::FontSize::caption, QFont::Normal, Tokens::Colors::secondaryText, true)) {
  if (row.skill.source) {
    source_ = textLine(QStringLiteral("By ") + qs(row.skill.source->repository) +
                           QStringLiteral(" on GitHub, copied unchanged with its license"),
                       Tokens::FontSize::caption, QFont::Normal, Tokens::Colors::secondaryText, true);
    addHeaderLine(source_);
  }
  found_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  found_->hide();
  addHeaderLine(found_);
}

void SkillCard::showRow(const SkillsModel::Row& row, bool canEdit) {
  setState(row.inheritedFrom, row.isOn(), canEdit);
  const auto line = foundLine(row);
  found_->setVisible(line.has_value());
  if (line) found_->setText(*line);
}

SkillsPage::SkillsPage(std::shared_ptr<SkillsModel> model, bool canEdit, const QString& reach,
                       std::vector<SkillsDetection::Found> found, SaveAction save, QWidget* parent)
    : CatalogPage(std::move(model), canEdit, reach, std::move(found), std::move(save), words, parent) {}

SkillCard* SkillsPage::makeCard(const Row& row) {
  return new SkillCard(row, chooser(row.skill.name));
}

}  // namespace qv
