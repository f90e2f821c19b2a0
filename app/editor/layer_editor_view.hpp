#pragma once
// The editor of one settings layer as JSON text: the model's notice, the read-only banner for a
// person who may only read, then side by side the action bar over the code editor and, 320 wide
// (narrower on a narrow page, so the bar's labels stay whole), what the text means and what is
// wrong with it, over the sentence on where the layer goes.
//
// The view keeps nothing of its own: it reads the model on each of its changes (gathered into one
// render per pass of the event loop), so the same layer shown elsewhere changes here at once. It
// loads the layer when first shown unless the model holds it already, and always asks again for
// the files whose statusline it reaches. "Add a setting" (settings layers only) puts the settings
// catalog sheet up through the navigation state; the view shows that sheet exactly while the
// navigation holds it for this layer, and any way of closing it takes it down there.

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "editor/catalog_sheet.hpp"
#include "editor/code_editor.hpp"
#include "editor/layer_actions.hpp"
#include "editor/layer_editor_model.hpp"
#include "kit/buttons.hpp"
#include "kit/notices.hpp"
#include "kit/queued_render.hpp"
#include "shell/navigation.hpp"

namespace qv {

class LayerEditorView : public QWidget {
  Q_OBJECT

 public:
  // `navigation` must outlive the view. An empty `save` saves through the model.
  LayerEditorView(std::shared_ptr<LayerEditorModel> model, bool canEdit, Navigation& navigation,
                  SaveAction save = {}, QWidget* parent = nullptr);

  const std::shared_ptr<LayerEditorModel>& model() const { return model_; }
  bool canEdit() const { return canEdit_; }

  NoticeBanner* noticeBanner() const { return notice_; }
  // Null while the person may edit.
  Banner* readOnlyBanner() const { return readOnly_; }
  // Null for a layer of another kind than settings.
  ActionButton* addSettingButton() const { return addSetting_; }
  ActionButton* tidyUpButton() const { return tidyUp_; }
  LayerActions* actions() const { return actions_; }
  CodeEditor* codeEditor() const { return editor_; }
  // The colour the editor's outline is drawn in now.
  const Tokens::AdaptiveColor& editorBorder() const;
  // The column beside the editor: its title, the problem, findings or state, and where the
  // layer goes.
  QWidget* findingsList() const;
  // The banners the findings list shows now, in order.
  std::vector<Banner*> findingBanners() const;
  // The settings catalog sheet while it is up; null otherwise.
  CatalogSheet* catalogSheet() const { return sheet_; }

  // Renders now what a pending render would show.
  void renderNow() { render_->now(); }

 private:
  class EditorFrame;
  class FindingsList;

  void render();
  // Puts the sheet up or takes it down as the navigation says.
  void followSheet();

  std::shared_ptr<LayerEditorModel> model_;
  bool canEdit_;
  Navigation& navigation_;
  QueuedRender* render_;
  NoticeBanner* notice_;
  Banner* readOnly_ = nullptr;
  ActionButton* addSetting_ = nullptr;
  ActionButton* tidyUp_;
  LayerActions* actions_;
  CodeEditor* editor_;
  EditorFrame* frame_;
  FindingsList* findings_;
  QPointer<CatalogSheet> sheet_;
};

}  // namespace qv
