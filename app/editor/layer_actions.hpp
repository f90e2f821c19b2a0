#pragma once
// The save and put-back bar of a layer page: a busy indicator while the layer's editor works,
// "Put back" (enabled while the text differs from what is saved) and "Save" (enabled while the
// person may edit, the text can be saved and the editor is not working). Ctrl+S presses "Save"
// while focus is anywhere inside the page, and does nothing while the button is disabled. The
// buttons always show their whole labels: a layout gives the bar its natural width. The
// bar keeps nothing of its own: it follows its editor, and a save's outcome shows through the
// editor's notice on the page.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

#include <functional>
#include <memory>

#include "editor/layer_editor_model.hpp"
#include "kit/buttons.hpp"
#include "kit/busy_indicator.hpp"

namespace qv {

// A page's own way to save its layer; an empty function saves through the editor.
using SaveAction = std::function<QCoro::Task<void>()>;

class LayerActions : public QWidget {
  Q_OBJECT

 public:
  // Ctrl+S works while focus is inside `page`.
  LayerActions(std::shared_ptr<LayerEditorModel> editor, bool canEdit, SaveAction save, QWidget& page,
               QWidget* parent = nullptr);
  // Takes its shortcut off the page: a page that keeps going (a statusline editor switched to
  // text) must not keep a second Ctrl+S.
  ~LayerActions() override;

  void setEditor(std::shared_ptr<LayerEditorModel> editor);
  void setCanEdit(bool canEdit);

  BusyIndicator* busyIndicator() const { return busy_; }
  ActionButton* putBackButton() const { return putBack_; }
  ActionButton* saveButton() const { return save_; }
  QShortcut* saveShortcut() const { return shortcut_; }

 private:
  void refresh();
  // Starts the save in a task of its own, which holds what it needs and runs to its end even
  // when the page goes away.
  void startSave();

  std::shared_ptr<LayerEditorModel> editor_;
  bool canEdit_;
  SaveAction saveAction_;
  QMetaObject::Connection following_;
  BusyIndicator* busy_;
  ActionButton* putBack_;
  ActionButton* save_;
  QPointer<QShortcut> shortcut_;  // the page's child: the page may end first
};

}  // namespace qv
