#pragma once
// The editor of one statusline layer (the person's own, an organization's, a project's or a
// repository's): above everything a card with what the statusline prints on sample data, then
// the mode switch, then the layer as lines of segments beside the inspector ("Builder") or as
// JSON text in the layer editor view ("Text"). Both modes edit the one text of the layer's
// editor, so switching loses nothing. A new editor starts in builder mode; only the switch and
// "Change it as text" change the mode.
//
// The builder mode has its own busy indicator, "Put back" and "Save" (Ctrl+S); the text mode
// brings the layer editor view's. The layer loads when the editor is first shown unless it is
// loaded already. The preview runs a quarter second after the last change of the text (and on
// the first show): each change cancels the pause before and starts a new one, so a run is made
// only for a text that stood for that long; a run once started goes on whatever happens to the
// editor. A layer of an organization, project or repository never runs its commands in the
// preview: the builder shows placeholders for them.

#include <QPointer>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/layer_actions.hpp"
#include "editor/layer_editor_view.hpp"
#include "kit/notices.hpp"
#include "kit/queued_render.hpp"
#include "kit/segmented_control.hpp"
#include "runtime/task_handle.hpp"
#include "runtime/wait.hpp"
#include "shell/navigation.hpp"
#include "statusline/statusline_builder_model.hpp"
#include "statusline/statusline_inspector.hpp"
#include "statusline/statusline_lines.hpp"

namespace qv {

class StatuslineEditor : public QWidget {
  Q_OBJECT

 public:
  enum class Mode { builder, text };
  // The switch's segments, in the order of the cases.
  static QStringList modeTitles() { return {QStringLiteral("Builder"), QStringLiteral("Text")}; }

  // The preview's pause after a change of the text.
  static constexpr std::int64_t previewPauseMilliseconds = 250;

  // `navigation` must outlive the editor. An empty `save` saves through the layer's editor.
  // `wait` times the preview's pause; the boot clock's by default.
  StatuslineEditor(std::shared_ptr<StatuslineBuilderModel> model, bool canEdit, Navigation& navigation,
                   SaveAction save = {}, std::shared_ptr<Wait> wait = std::make_shared<LiveWait>(),
                   QWidget* parent = nullptr);
  ~StatuslineEditor() override;

  const std::shared_ptr<StatuslineBuilderModel>& model() const { return model_; }
  Mode mode() const { return mode_; }
  void setMode(Mode mode);

  SegmentedControl* modeSwitch() const { return switch_; }
  // The preview card, named "Preview of the statusline".
  QWidget* previewCard() const { return card_; }
  // What the card says in place of lines; null while it shows lines.
  QLabel* previewMessage() const { return message_; }
  // The lines of the card as shown, one widget each.
  const std::vector<QWidget*>& previewLines() const { return lines_; }

  // Builder mode: null in text mode.
  LayerActions* actions() const { return actions_; }
  NoticeBanner* noticeBanner() const { return notice_; }
  // The warning banner while the builder cannot show the text, and its button; null otherwise.
  Banner* cannotBuildBanner() const { return cannotBuild_; }
  ActionButton* changeAsTextButton() const { return changeAsText_; }
  // The findings over the lines, in order.
  const std::vector<Banner*>& findingBanners() const { return findings_; }
  StatuslineLines* linesView() const { return linesView_; }
  StatuslineInspector* inspector() const { return inspector_; }
  // Text mode: null in builder mode.
  LayerEditorView* textEditor() const { return textEditor_; }

  // Renders now what a pending render would show.
  void renderNow() { redraw_->now(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class PreviewLine;

  void render();
  void renderPreview();
  // Makes the mode's content anew.
  void showMode();
  void renderBuilder();
  // Whether the builder shows the layer as lines.
  bool isBuildable() const;
  // The editor's own reason when the text does not read, else the form the builder cannot show.
  QString cannotBuildText() const;
  // Cancels the pause under way and starts a new one, after which the preview runs.
  void startPreview();

  std::shared_ptr<StatuslineBuilderModel> model_;
  bool canEdit_;
  Navigation& navigation_;
  SaveAction save_;
  std::shared_ptr<Wait> wait_;
  QueuedRender* redraw_;
  Mode mode_ = Mode::builder;
  std::optional<std::string> previewedText_;  // the text the last pause was started for
  std::optional<TaskHandle> pause_;

  QVBoxLayout* stack_;
  QWidget* card_;
  QVBoxLayout* cardColumn_;
  QLabel* message_ = nullptr;
  std::vector<QWidget*> lines_;
  std::optional<std::vector<TerminalText::Line>> shownPreview_;
  std::optional<std::string> shownProblem_;
  SegmentedControl* switch_;
  QHBoxLayout* modeRow_;
  LayerActions* actions_ = nullptr;
  QPointer<QWidget> content_;
  NoticeBanner* notice_ = nullptr;
  Banner* cannotBuild_ = nullptr;
  ActionButton* changeAsText_ = nullptr;
  QVBoxLayout* findingColumn_ = nullptr;
  std::vector<Banner*> findings_;
  std::vector<std::pair<QString, Tone>> shownFindings_;
  std::optional<bool> shownBuildable_;
  StatuslineLines* linesView_ = nullptr;
  StatuslineInspector* inspector_ = nullptr;
  LayerEditorView* textEditor_ = nullptr;
};

}  // namespace qv
