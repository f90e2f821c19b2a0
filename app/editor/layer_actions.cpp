/*
 * Ties two buttons and a Ctrl+S shortcut to a layer's editor model. The constructor lays out the
 * row and wires clicks, then `setEditor` makes the one observing connection and calls `refresh`.
 * `refresh` recomputes what is visible and enabled from the editor's state and `canEdit_` each
 * time the editor reports a change. A click on Save and the shortcut both end in `startSave`,
 * which launches either the page's own save or the editor's save in a detached task.
 */
#include "editor/layer_actions.hpp"

#include <QHBoxLayout>

#include "kit/loading_task.hpp"
#include "kit/tokens.hpp"

namespace qv {

LayerActions::LayerActions(std::shared_ptr<LayerEditorModel> editor, bool canEdit, SaveAction save, QWidget& page,
                           QWidget* parent)
    : QWidget(parent),
      canEdit_(canEdit),
      saveAction_(std::move(save)),
      busy_(new BusyIndicator(this)),
      putBack_(new ActionButton(QStringLiteral("Put back"), {ActionButtonStyle::Kind::secondary, false, false}, this)),
      save_(new ActionButton(QStringLiteral("Save"), {ActionButtonStyle::Kind::primary, false, false}, this)),
      shortcut_(new QShortcut(QKeySequence::Save, &page)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(static_cast<int>(Tokens::Space::s));
  row->addWidget(busy_, 0, Qt::AlignVCenter);
  row->addWidget(putBack_, 0, Qt::AlignVCenter);
  row->addWidget(save_, 0, Qt::AlignVCenter);
  // The buttons keep their whole labels: what stands beside them gives way.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  putBack_->setToolTip(QStringLiteral("Puts back what is saved"));
  // Without this context the shortcut would fire anywhere in the window, so two pages in one
  // window would both answer Ctrl+S.
  shortcut_->setContext(Qt::WidgetWithChildrenShortcut);
  connect(putBack_, &QPushButton::clicked, this, [this] { editor_->revert(); });
  connect(save_, &QPushButton::clicked, this, &LayerActions::startSave);
  connect(shortcut_, &QShortcut::activated, this, &LayerActions::startSave);
  // The first connection and the first `refresh` come from here, so the initial enabled states
  // already follow the editor.
  setEditor(std::move(editor));
}

// `shortcut_` is a QPointer, so if the page has already destroyed it this deletes null and does
// nothing.
LayerActions::~LayerActions() { delete shortcut_; }

void LayerActions::setEditor(std::shared_ptr<LayerEditorModel> editor) {
  // Drops the previous editor's connection so its changes stop refreshing this bar; on the first
  // call `following_` is an empty connection.
  disconnect(following_);
  editor_ = std::move(editor);
  following_ = connect(editor_.get(), &ObservableModel::changed, this, &LayerActions::refresh);
  refresh();
}

void LayerActions::setCanEdit(bool canEdit) {
  canEdit_ = canEdit;
  refresh();
}

void LayerActions::refresh() {
  const bool working = editor_->isWorking();
  busy_->setVisible(working);
  putBack_->setEnabled(editor_->hasChanges());
  // For example, with `canEdit_` true and a savable text but the editor working, Save is off until
  // the work ends.
  const bool canSave = canEdit_ && editor_->canSave() && !working;
  save_->setEnabled(canSave);
  // The shortcut is switched with the button, so a disabled Save also mutes Ctrl+S.
  shortcut_->setEnabled(canSave);
}

void LayerActions::startSave() {
  // The shortcut and a click queued before the button was disabled both come here.
  if (!save_->isEnabled()) return;
  LoadingAction operation = saveAction_;
  if (!operation) {
    // The lambda holds its own copy of the shared pointer, so the editor lives until the save
    // ends.
    operation = [editor = editor_]() -> QCoro::Task<void> { co_await editor->save(); };
  }
  // Not awaited: the save runs on in its own task, whatever becomes of the page.
  awaitInNewTask(std::move(operation));
}

}  // namespace qv
