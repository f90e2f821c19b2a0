#pragma once
// The model operations a view's buttons started and that have not ended yet. Each runs in a
// task of its own that holds what its operation captured (the models, never the view): leaving
// or closing the view stops nothing. The view asks `isRunning` when it draws, so a button stays
// disabled from its click until its operation has ended and a double click starts one operation.

#include <QObject>
#include <QPointer>

#include <set>

#include "kit/loading_task.hpp"

namespace qv {

class RunningActions final : public QObject {
  Q_OBJECT

 public:
  explicit RunningActions(QObject* parent = nullptr) : QObject(parent) {}

  // Starts `operation` under `key` unless one under that key is running; gives whether it
  // started. `changed()` follows its start and its end; an operation that ends at once (inline)
  // has ended when this returns.
  bool start(int key, LoadingAction operation);
  bool isRunning(int key) const { return running_.contains(key); }
  bool isAnyRunning() const { return !running_.empty(); }

 Q_SIGNALS:
  void changed();

 private:
  void ended(int key);

  std::multiset<int> running_;
};

}  // namespace qv
