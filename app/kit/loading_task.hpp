#pragma once
// How every page starts its load: when the page is first shown, and again whenever the key that
// says what it shows changes to an unequal value. A load once started always runs to its end,
// even when the page goes away or its key changes meanwhile, so a review or a write is never
// cut short: it runs in a task of its own that nothing cancels, and the page only waits for it.
// Loads for an earlier and a later key may run side by side on the user-interface thread; what
// becomes of a late result is the page model's business. Nothing of the page changes while a
// load runs. Actions capture the page's model (by std::shared_ptr), never the widget, since they
// may end after it is gone.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

namespace qv {

using LoadingAction = std::function<QCoro::Task<void>()>;

// Runs `operation` in a new task of its own on the user-interface thread and returns when it has
// ended. Dropping the returned task (the caller going away) neither cancels nor cuts short the
// operation.
QCoro::Task<void> awaitInNewTask(LoadingAction operation);

// The part of a page's loading task that does not depend on the key's type.
class LoadingTaskBase : public QObject {
 public:
  // Whether a load waits for the page to be shown.
  bool isPending() const { return pending_; }

 protected:
  explicit LoadingTaskBase(QWidget& widget);
  // Starts the action now when the page is shown, else at its next show.
  void request(LoadingAction action);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void start();
  QWidget& widget_;
  LoadingAction action_;
  bool pending_ = false;
  // The page's wait on the load under way: dropped when the page hides, goes away or starts
  // another load; the load itself runs on.
  std::optional<QCoro::Task<void>> wait_;
};

// The loading task of one page, over keys of type Key (any type with ==).
template <typename Key>
class LoadingTask final : public LoadingTaskBase {
 public:
  LoadingTask(QWidget& widget, Key key, LoadingAction action) : LoadingTaskBase(widget), key_(std::move(key)) {
    request(std::move(action));
  }

  // The page drawn again with `key`: an unequal key starts `action`, an equal one nothing.
  void apply(Key key, LoadingAction action) {
    if (key == key_) return;
    key_ = std::move(key);
    request(std::move(action));
  }

  const Key& key() const { return key_; }

 private:
  Key key_;
};

// Gives `widget` its loading task over `key` the first time, owned by the widget; later calls
// with the same key type apply the key to that task.
template <typename Key>
LoadingTask<Key>& loadingTask(QWidget& widget, Key key, LoadingAction action) {
  for (QObject* child : widget.children()) {
    if (auto* task = dynamic_cast<LoadingTask<Key>*>(child)) {
      task->apply(std::move(key), std::move(action));
      return *task;
    }
  }
  return *new LoadingTask<Key>(widget, std::move(key), std::move(action));
}

}  // namespace qv
