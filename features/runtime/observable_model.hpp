#pragma once
// The base of every model: plain fields, read through getters, and one `changed()` signal that
// views re-render on.
//
// Lifetime rule of the models. A model is held by `std::shared_ptr` (the application model's
// caches too) and derives from `std::enable_shared_from_this`. An asynchronous operation is a
// `QCoro::Task` coroutine that first takes `auto self = shared_from_this();`, so the model stays
// alive across every await, also when its page has closed or the person signed out meanwhile; a
// coroutine started from a view captures the model by value, never the widget. Where a holder is
// meant to be weak (a listener that must not keep its model alive, a task that holds the model
// only until it starts), it keeps a `std::weak_ptr` and locks it again after each resume,
// stopping when the model is gone.

#include <QObject>

#include <utility>

namespace qv {

class ObservableModel : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 Q_SIGNALS:
  void changed();

 protected:
  // Stores `value` in `field`; emits `changed()` only when it differs from what was there (by
  // the field type's ==). Gives whether it emitted.
  template <typename Field, typename Value>
  bool set(Field& field, Value&& value) {
    if (field == value) return false;
    field = std::forward<Value>(value);
    Q_EMIT changed();
    return true;
  }

  // Stores `value` in `field` also when it equals what was there (equal values may differ in
  // what their == leaves out, such as a notice's id); emits `changed()` only when it differs.
  template <typename Field, typename Value>
  bool replace(Field& field, Value&& value) {
    const bool same = field == value;
    field = std::forward<Value>(value);
    if (!same) Q_EMIT changed();
    return !same;
  }

  // Changes a list or map in place with `edit(field)`; always emits.
  template <typename Field, typename Edit>
  void change(Field& field, Edit&& edit) {
    std::forward<Edit>(edit)(field);
    Q_EMIT changed();
  }
};

}  // namespace qv
