#pragma once
// The sheet "Add a setting" of a settings layer: a search field over the Claude Code settings
// that work in the layer's file and are not in its text yet, grouped by topic. Each row names a
// setting, sums up its value (type, the first allowed values, whether it needs a trusted
// folder), links its documentation and adds it with a value to start from, which closes the
// sheet. The list is the model's; the sheet keeps only its search. Topic sections are made only
// as they scroll into view, so the whole catalog is never laid out at once.

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/layer_editor_model.hpp"
#include "kit/open_address.hpp"
#include "kit/queued_render.hpp"
#include "kit/sheet_frame.hpp"

namespace qv {

// The one line under a setting's key: its kind of value, up to four allowed values and the
// trust note, joined with " · ".
std::string catalogSummary(const CatalogSetting& setting);

class CatalogSheet : public SheetFrame {
  Q_OBJECT

 public:
  // `open` shows a documentation address; the sheet holds `model` while it is up.
  explicit CatalogSheet(std::shared_ptr<LayerEditorModel> model, OpenAddress open = systemOpenAddress(),
                        QWidget* parent = nullptr);

  QLineEdit* searchField() const { return search_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // The sentence shown for an empty list; null while there are topics.
  QLabel* emptyView() const { return empty_; }
  // The names of the topics listed, in order, made or not.
  QStringList topicNames() const;
  // How many topic sections have been made so far.
  int madeSections() const;

  // Renders now what a pending render would show.
  void renderNow() { render_->now(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class TopicSection;

  CatalogSheet(std::shared_ptr<LayerEditorModel> model, OpenAddress open, QWidget* content, QWidget* parent);
  void render();
  // Makes the sections that are in view, or nearly so.
  void makeSectionsInView();
  void add(const CatalogSetting& setting);

  std::shared_ptr<LayerEditorModel> model_;
  OpenAddress open_;
  QueuedRender* render_;
  QLineEdit* search_;
  QScrollArea* scroll_;
  QVBoxLayout* column_;
  QLabel* empty_ = nullptr;
  // What the sheet shows: its topics, and whether an empty list is a search that found nothing
  // (else every setting is in the text already).
  struct Shown {
    std::vector<CatalogTopic> topics;
    bool nothingMatches = false;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  std::optional<Shown> shown_;
  std::vector<TopicSection*> sections_;
};

}  // namespace qv
