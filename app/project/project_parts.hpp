#pragma once
// What the project page and its sheets are laid out from alike, and how they hear their models.

#include <QMetaObject>
#include <QObject>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/page_surfaces.hpp"
#include "runtime/observable_model.hpp"

namespace qv::ProjectParts {

// Sheets are 576 wide, their lists 512 high.
inline constexpr int sheetWidth = 576;
inline constexpr int listHeight = 512;

inline QString qtext(const std::string& text) { return QString::fromStdString(text); }

// `widget`'s parts one under the other, `spacing` apart, without margins.
inline QVBoxLayout* column(QWidget* widget, int spacing) {
  auto* stack = new QVBoxLayout(widget);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

// A sheet's list: `content` scrolling vertically in 512, its scroll bar always shown, on the
// page background.
inline QScrollArea* sheetList(QWidget* content, QWidget* parent) {
  auto* list = new QScrollArea(parent);
  list->setWidget(content);
  list->setWidgetResizable(true);
  list->setFrameShape(QFrame::NoFrame);
  list->setFixedHeight(listHeight);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pageBackground(*content);
  return list;
}

// The changes of a set of models, heard as one: a view hands it the models it draws from on each
// redraw, and it connects again only when they are other models than before.
template <typename Model>
class FollowedModels {
 public:
  // From now on `changed` runs in `receiver` on each change of any of `models`.
  void follow(std::vector<std::shared_ptr<Model>> models, QObject* receiver, const std::function<void()>& changed) {
    if (models == models_) return;
    for (const auto& connection : connections_) QObject::disconnect(connection);
    connections_.clear();
    models_ = std::move(models);
    for (const auto& model : models_) {
      connections_.push_back(QObject::connect(model.get(), &ObservableModel::changed, receiver, changed));
    }
  }

 private:
  std::vector<std::shared_ptr<Model>> models_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace qv::ProjectParts
