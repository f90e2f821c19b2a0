#pragma once
// The frame every catalog page of a layer is built on (agents, hooks, rules, skills, MCP
// servers, plugins). Top to bottom, 16 apart: the intro sentence with the layer's save and
// put-back bar at its end, the editor's notice, the problem banner while the layer's text does
// not read, the banner of names the catalog no longer offers with "Take it out", and a scrolling
// column at most 704 wide of the page's list head, the empty state for an empty catalog, and one
// card per catalog item.
//
// The page keeps nothing but its cards: they are kept by item name across renders, so an open
// text stays open, and a render reads the model's rows once. Renders follow the model's
// changed(), gathered into one per pass of the event loop. The layer loads when the page is
// first shown and again for another target; the found skills go to the model when the page is
// shown and whenever they change, and never load anything.

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog/item_card.hpp"
#include "editor/layer_actions.hpp"
#include "choices/catalog_choice_model.hpp"
#include "kit/buttons.hpp"
#include "kit/loading_task.hpp"
#include "kit/notices.hpp"
#include "kit/queued_render.hpp"
#include "kit/wrapping_text.hpp"

namespace qv {

class CatalogFrame : public QWidget {
 public:
  // A page's own words: the intro sentence around `reach`, and the empty state.
  struct Words {
    QString beforeReach;
    QString afterReach;
    std::string emptySymbol;
    QString emptyTitle;
    QString emptyText;
  };

  bool canEdit() const { return canEdit_; }
  void setCanEdit(bool canEdit);

  WrappingText* introView() const { return intro_; }
  LayerActions* actions() const { return actions_; }
  NoticeBanner* noticeBanner() const { return notice_; }
  // Null while there is nothing to say.
  Banner* problemBanner() const { return problem_; }
  Banner* unknownBanner() const { return unknown_; }
  // The unknown-names banner's button; null with the banner.
  ActionButton* takeItOutButton() const { return takeItOut_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // Null while there are cards.
  EmptyState* emptyState() const { return empty_; }

  // Renders now what a pending render would show.
  void renderNow() { render_->now(); }

 protected:
  CatalogFrame(std::shared_ptr<CatalogChoiceModel> model, bool canEdit, const QString& reach, SaveAction save,
               Words words, QWidget* parent);

  // Follows `model` from now on: renders it, and loads it when its target differs.
  void attach(std::shared_ptr<CatalogChoiceModel> model);
  void setListHead(QWidget* head);
  // Shows `cards` in this order under the list head, or the empty state for none.
  void arrange(const std::vector<QWidget*>& cards);

  // The page's cards, made and brought up to date from one read of the rows.
  virtual void renderCards() = 0;
  // Hands the page's found skills (and whatever else the page hands on) to the model.
  virtual void handOver() = 0;

  void showEvent(QShowEvent* event) override;

 private:
  void render();
  void renderBanners();

  std::shared_ptr<CatalogChoiceModel> model_;
  bool canEdit_;
  Words words_;
  QMetaObject::Connection following_;
  QueuedRender* render_;
  QVBoxLayout* stack_;
  WrappingText* intro_;
  LayerActions* actions_;
  NoticeBanner* notice_;
  QPointer<Banner> problem_;
  QPointer<Banner> unknown_;
  QPointer<ActionButton> takeItOut_;
  QScrollArea* scroll_;
  QVBoxLayout* list_;
  QWidget* head_ = nullptr;
  QPointer<EmptyState> empty_;
};

// A catalog page over a page model of type `Model` whose rows show as cards of type `CardType`
// (an `ItemCard` with `void showRow(const Row&, bool canEdit)`, called only when the row or
// `canEdit` changed), with found skills of type `Found`.
template <typename Model, typename CardType, typename Found = std::vector<std::string>>
class CatalogPage : public CatalogFrame {
 public:
  using Row = typename Model::Row;

  const std::shared_ptr<Model>& model() const { return model_; }
  // The page moved to another model (another layer target): it loads when its target differs.
  void setModel(std::shared_ptr<Model> model) {
    model_ = std::move(model);
    attach(model_);
    handOver();
  }
  void setFound(Found found) {
    found_ = std::move(found);
    handOver();
  }

  // The card of an item, or null.
  CardType* card(const std::string& name) const {
    const auto kept = cards_.find(name);
    return kept == cards_.end() ? nullptr : kept->second.card;
  }
  // The cards in the order shown.
  const std::vector<CardType*>& cards() const { return order_; }

 protected:
  CatalogPage(std::shared_ptr<Model> model, bool canEdit, const QString& reach, Found found, SaveAction save,
              Words words, QWidget* parent)
      : CatalogFrame(model, canEdit, reach, std::move(save), std::move(words), parent),
        model_(std::move(model)),
        found_(std::move(found)) {}

  const Found& found() const { return found_; }
  // A card's switch action: switches the item in the model the page holds when it is flipped
  // (the page outlives its cards).
  std::function<void(bool)> chooser(std::string name) {
    return [this, name = std::move(name)](bool on) { model_->setChosen(name, on); };
  }
  virtual CardType* makeCard(const Row& row) = 0;
  virtual const std::string& nameOf(const Row& row) const = 0;
  // The order of the cards; the model's by default.
  virtual std::vector<Row> ordered(std::vector<Row> rows) const { return rows; }

  void handOver() override { model_->setFound(found_); }

  void renderCards() override {
    std::unordered_map<std::string, Shown> kept;
    std::vector<CardType*> order;
    for (Row& row : ordered(model_->rows())) {
      const std::string name = nameOf(row);
      if (kept.contains(name)) continue;
      Shown shown;
      if (auto found = cards_.find(name); found != cards_.end()) {
        shown = std::move(found->second);
        cards_.erase(found);
      } else {
        shown.card = makeCard(row);
      }
      if (!shown.row || *shown.row != row || shown.canEdit != canEdit()) {
        shown.card->showRow(row, canEdit());
        shown.row = std::move(row);
        shown.canEdit = canEdit();
      }
      order.push_back(shown.card);
      kept.emplace(name, std::move(shown));
    }
    for (auto& [name, gone] : cards_) delete gone.card;
    cards_ = std::move(kept);
    order_ = std::move(order);
    arrange(std::vector<QWidget*>(order_.begin(), order_.end()));
  }

 private:
  struct Shown {
    CardType* card = nullptr;
    std::optional<Row> row;  // what the card shows
    bool canEdit = false;
  };

  std::shared_ptr<Model> model_;
  Found found_;
  std::unordered_map<std::string, Shown> cards_;
  std::vector<CardType*> order_;
};

}  // namespace qv
