#include "catalog/plugins_page.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "kit/language_summary.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }
int px(double length) { return static_cast<int>(length); }

const CatalogFrame::Words words{
    QStringLiteral("Each plugin that is on is enabled in .claude/settings.json of "),
    QStringLiteral(" with the next write, with its marketplace when that is not the official one. Each person "
                   "installs it when Claude Code offers it. A plugin an agent or a skill brings is on by itself; "
                   "switch it off to leave it out. Plugins the repository sets itself stay as they are."),
    "puzzlepiece.extension",
    QStringLiteral("No plugins yet"),
    QStringLiteral("This version of Quorvalent offers no plugins."),
};

QString marketplaceText(const std::string& marketplace) {
  if (marketplace == Plugins::officialMarketplace) {
    return QStringLiteral("From the official marketplace, installed by each person");
  }
  return QStringLiteral("From the marketplace ") + qs(marketplace) + QStringLiteral(", installed by each person");
}

}  // namespace

std::optional<QString> foundForText(const PluginsModel::Row& row) {
  if (row.foundBy.empty()) return std::nullopt;
  QStringList items;
  for (const auto& language : row.foundBy) {
    items << qs(language.name) + QStringLiteral(" (") + QString::number(percentage(language.share)) +
                 QStringLiteral("%)");
  }
  return QStringLiteral("Found for ") + items.join(QStringLiteral(", ")) +
         (row.isSkipped ? QStringLiteral(", left out") : QString());
}

LanguageCard::LanguageCard(const std::shared_ptr<PluginsModel>& model, bool inRepository)
    : Card(new QWidget, Tokens::Space::l),
      model_(model),
      toggle_(new Switch(QStringLiteral("Add code intelligence by language"))) {
  auto* texts = new QVBoxLayout;
  texts->setSpacing(px(Tokens::Space::xxs));
  texts->addWidget(textLine(QStringLiteral("Code intelligence by language"), Tokens::FontSize::body, QFont::Medium,
                            Tokens::Colors::text, false));
  texts->addWidget(textLine(
      QStringLiteral("GitHub counts the languages of each repository. Every language with 5% of the code or more "
                     "gets its official code intelligence plugin, unless you switch that plugin off below."),
      Tokens::FontSize::body, QFont::Normal, Tokens::Colors::text, true));
  auto* header = new QHBoxLayout;
  header->setSpacing(px(Tokens::Space::m));
  header->addLayout(texts, 1);
  header->addWidget(toggle_, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout(content());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(Tokens::Space::s));
  column->addLayout(header);
  if (inRepository) {
    languages_ = textLine({}, Tokens::FontSize::label, QFont::Medium, Tokens::Colors::secondaryText, true);
    column->addWidget(languages_);
  }
  QObject::connect(toggle_, &Switch::clicked, toggle_, [&model](bool on) { model->setLspOn(on); });
}

void LanguageCard::follow(bool canEdit) {
  toggle_->setChecked(model_->isLspOn());
  toggle_->setEnabled(canEdit);
  if (languages_ == nullptr) return;
  const auto summary = languageSummaryText(model_->languages());
  languages_->setText(summary ? QStringLiteral("This repository: ") + qs(*summary)
                              : QStringLiteral("GitHub has counted no languages in this repository yet."));
}

PluginCard::PluginCard(const PluginsModel::Row& row, std::function<void(bool)> choose)
    : ItemCard({qs(row.plugin.title), qs(row.plugin.name), qs(row.plugin.summary),
                QStringLiteral("Enable ") + qs(row.plugin.title), {}, {}},
               std::move(choose)),
      marketplace_(textLine(marketplaceText(row.plugin.marketplace), Tokens::FontSize::label, QFont::Medium,
                            Tokens::Colors::secondaryText, true)),
      found_(textLine({}, Tokens::FontSize::caption, QFont::Normal, Tokens::Colors::secondaryText, true)) {
  addLineBefore(marketplace_);
  found_->hide();
  addLineBefore(found_);
}

void PluginCard::showRow(const PluginsModel::Row& row, bool canEdit) {
  setState(row.inheritedFrom, row.isOn(), canEdit);
  setComesWith(row.broughtBy, row.isSkipped);
  const auto found = foundForText(row);
  found_->setVisible(found.has_value());
  if (found) found_->setText(*found);
}

PluginsPage::PluginsPage(std::shared_ptr<PluginsModel> model, bool canEdit, const QString& reach, bool inRepository,
                         Languages::ByteCounts languages, std::vector<std::string> found, SaveAction save,
                         QWidget* parent)
    : CatalogPage(std::move(model), canEdit, reach, std::move(found), std::move(save), words, parent),
      languages_(std::move(languages)),
      languageCard_(new LanguageCard(this->model(), inRepository)) {
  setListHead(languageCard_);
}

void PluginsPage::setLanguages(Languages::ByteCounts languages) {
  languages_ = std::move(languages);
  handOver();
}

void PluginsPage::handOver() {
  CatalogPage::handOver();
  model()->setLanguages(languages_);
}

std::vector<PluginsPage::Row> PluginsPage::ordered(std::vector<Row> rows) const {
  std::stable_partition(rows.begin(), rows.end(), [](const Row& row) { return row.isOn(); });
  return rows;
}

PluginCard* PluginsPage::makeCard(const Row& row) {
  return new PluginCard(row, chooser(row.plugin.name));
}

void PluginsPage::renderCards() {
  languageCard_->follow(canEdit());
  CatalogPage::renderCards();
}

}  // namespace qv
