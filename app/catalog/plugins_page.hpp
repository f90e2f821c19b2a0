#pragma once
// The plugins page of a layer: the code-intelligence card with the layer's "lsp" switch and, on
// a repository's page, the repository's languages; then every catalog plugin as a card with its
// switch, its marketplace, the languages it was found for and what brings it. Cards that are on
// stand before those that are off, each group in catalog order.

#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_page.hpp"
#include "catalog/languages.hpp"
#include "choices/plugins_model.hpp"

namespace qv {

// "Found for Go (62%), Shell (1%)", ", left out" when skipped; none without languages.
std::optional<QString> foundForText(const PluginsModel::Row& row);

// The head of the list: "Code intelligence by language", its explanation and switch, and on a
// repository's page the repository's languages.
class LanguageCard : public Card {
 public:
  LanguageCard(const std::shared_ptr<PluginsModel>& model, bool inRepository);
  void follow(bool canEdit);
  Switch* toggle() const { return toggle_; }
  // Null outside a repository.
  QLabel* languagesView() const { return languages_; }

 private:
  const std::shared_ptr<PluginsModel>& model_;
  Switch* toggle_;
  QLabel* languages_ = nullptr;
};

// One plugin: the header, the marketplace line, the found line and the comes-with line.
class PluginCard : public ItemCard {
 public:
  PluginCard(const PluginsModel::Row& row, std::function<void(bool)> choose);
  void showRow(const PluginsModel::Row& row, bool canEdit);
  QLabel* marketplaceView() const { return marketplace_; }
  // Null while no language found the plugin.
  QLabel* foundView() const { return found_->isHidden() ? nullptr : found_; }

 private:
  QLabel* marketplace_;
  QLabel* found_;
};

class PluginsPage final : public CatalogPage<PluginsModel, PluginCard> {
 public:
  // `inRepository` is true on a repository's page; `languages` are its bytes per language.
  PluginsPage(std::shared_ptr<PluginsModel> model, bool canEdit, const QString& reach, bool inRepository,
              Languages::ByteCounts languages = {}, std::vector<std::string> found = {}, SaveAction save = {},
              QWidget* parent = nullptr);

  void setLanguages(Languages::ByteCounts languages);
  LanguageCard* languageCard() const { return languageCard_; }

 protected:
  PluginCard* makeCard(const Row& row) override;
  const std::string& nameOf(const Row& row) const override { return row.plugin.name; }
  std::vector<Row> ordered(std::vector<Row> rows) const override;
  void handOver() override;
  void renderCards() override;

 private:
  Languages::ByteCounts languages_;
  LanguageCard* languageCard_;
};

}  // namespace qv
