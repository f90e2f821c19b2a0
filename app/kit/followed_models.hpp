#pragma once
// How a view hears the models it draws from when they can be swapped for others: it hands over the
// models it draws from now, and the changes of exactly those reach it, connected again only when
// they are other models than before. The connections end with the follower, wherever it stands
// among its owner's members.

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/observable_model.hpp"

namespace qv {

template <typename Model>
class FollowedModel {
 public:
  FollowedModel() = default;
  FollowedModel(const FollowedModel&) = delete;
  FollowedModel& operator=(const FollowedModel&) = delete;
  ~FollowedModel() { QObject::disconnect(connection_); }

  // From now on `changed` runs in `receiver` on each change of `model`. True when `model` is
  // another model than the one followed before.
  bool follow(std::shared_ptr<Model> model, QObject* receiver, const std::function<void()>& changed) {
    if (model == model_) return false;
    QObject::disconnect(connection_);
    model_ = std::move(model);
    connection_ = QObject::connect(model_.get(), &ObservableModel::changed, receiver, changed);
    return true;
  }

  const std::shared_ptr<Model>& model() const { return model_; }
  Model& operator*() const { return *model_; }
  Model* operator->() const { return model_.get(); }

 private:
  std::shared_ptr<Model> model_;
  QMetaObject::Connection connection_;
};

template <typename Model>
class FollowedModels {
 public:
  FollowedModels() = default;
  FollowedModels(const FollowedModels&) = delete;
  FollowedModels& operator=(const FollowedModels&) = delete;
  ~FollowedModels() { disconnectAll(); }

  // From now on `changed` runs in `receiver` on each change of any of `models`.
  void follow(std::vector<std::shared_ptr<Model>> models, QObject* receiver, const std::function<void()>& changed) {
    if (models == models_) return;
    disconnectAll();
    models_ = std::move(models);
    for (const auto& model : models_) {
      connections_.push_back(QObject::connect(model.get(), &ObservableModel::changed, receiver, changed));
    }
  }

 private:
  void disconnectAll() {
    for (const auto& connection : connections_) QObject::disconnect(connection);
    connections_.clear();
  }

  std::vector<std::shared_ptr<Model>> models_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace qv
