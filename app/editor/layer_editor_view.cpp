/*
 * Builds a layer's page: a notice, an optional read-only banner, a bar of "Add a setting", "Tidy
 * up" and the save actions, the framed code editor, and a findings column. Edits flow from the
 * editor into `model_->setText`. Each model change requests a `render`, which pushes the model's
 * text, marks and completion back into the editor and refreshes the frame's border and the
 * findings. The catalog sheet follows the navigation model: `followSheet` opens it when the
 * catalog is presented for this target, closes it when it is not, and clears the presented flag
 * when the dialog finishes.
 */
#include "editor/layer_editor_view.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

#include "kit/loading_task.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/scrolling.hpp"
#include "kit/tokens.hpp"
#include "wording/explanation.hpp"

namespace qv {

namespace {

// Truncates toward zero: 7.9 becomes 7.
int px(double length) { return static_cast<int>(length); }

// Uses the explicit size, so the view need not end in a null character.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString destination(LayerFile file) {
  switch (file) {
    case LayerFile::user:
      return QStringLiteral("These settings go to ~/.claude/settings.json on each of your devices.");
    case LayerFile::organization:
      return QStringLiteral(
          "These settings go to .claude/settings.json of every repository of the organization. A project and a "
          "repository can add to them.");
    case LayerFile::project:
      return QStringLiteral(
          "These settings go to .claude/settings.json of every repository of the project, on top of those of the "
          "organization.");
    // A repository, and any value outside the listed ones, falls through to the sentence after the
    // switch.
    case LayerFile::repository: break;
  }
  return QStringLiteral(
      "These settings go to .claude/settings.json of this repository, on top of those of the organization and the "
      "project.");
}

// The layer as it is loaded: once per model, while the reached files are asked for every time.
QCoro::Task<void> loadLayer(std::shared_ptr<LayerEditorModel> model) {
  // The layer is loaded only once, but the reached files are loaded again on every run.
  if (!model->isLoaded()) co_await model->load();
  co_await model->loadReached();
}

}  // namespace

// The code editor clipped to a rounded rectangle, under a 1 px outline inside its edge that turns
// to the danger colour while the text has errors.
class LayerEditorView::EditorFrame : public QWidget {
 public:
  explicit EditorFrame(CodeEditor* editor) : editor_(editor) {
    auto* layout = new QVBoxLayout(this);
    // The 1 px margin leaves room for the outline that `paintEvent` draws around the editor.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(editor_);
    setMinimumHeight(256);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Repaints on a change of look, because the colours are resolved through `current()` at paint
    // time.
    Tokens::followLook(*this, [this] { update(); });
  }

  const Tokens::AdaptiveColor& border() const { return *border_; }
  void setBorder(const Tokens::AdaptiveColor& border) {
    // Compared by address: the border is always one of the shared token colours, so the same
    // reference needs no repaint.
    if (border_ == &border) return;
    border_ = &border;
    update();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The editor's corners are cut along the outline's inner edge.
    QPainterPath inner;
    // The radius is one less than the outline's because the editor sits 1 px inside it.
    inner.addRoundedRect(QRectF(editor_->rect()), Tokens::Radius::medium - 1, Tokens::Radius::medium - 1);
    // The mask depends on the editor's size, so it is rebuilt on every resize; it clips both the
    // editor's drawing and its input.
    editor_->setMask(QRegion(inner.toFillPolygon().toPolygon()));
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px pen on pixel centres, so the antialiased line stays
    // inside the widget.
    const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(Tokens::Colors::fieldBackground.current());
    painter.setPen(QPen(border_->current(), 1));
    painter.drawRoundedRect(edge, Tokens::Radius::medium, Tokens::Radius::medium);
  }

 private:
  CodeEditor* editor_;
  const Tokens::AdaptiveColor* border_ = &Tokens::Colors::border;
};

// "About these settings": the problem, the findings with the statusline clash, or how things
// stand, and the sentence on where the layer goes. Made again only when what it shows changed.
class LayerEditorView::FindingsList : public QWidget {
 public:
  explicit FindingsList(LayerFile file) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px(Tokens::Space::s));
    column->addWidget(plainTextLabel(QStringLiteral("About these settings"),
                                     Tokens::font(Tokens::FontSize::headline, QFont::DemiBold), Tokens::Colors::text));
    // `content_` holds the entries and is rebuilt by `render`; the destination sentence stays
    // below it.
    auto* lower = new QVBoxLayout;
    lower->setSpacing(px(Tokens::Space::xs));
    lower->addLayout(content_);
    content_->setSpacing(px(Tokens::Space::s));
    lower->addWidget(plainTextLabel(destination(file), Tokens::font(Tokens::FontSize::caption),
                                    Tokens::Colors::secondaryText, true));
    column->addLayout(lower);
    column->addStretch(1);
  }

  const std::vector<Banner*>& banners() const { return banners_; }

  // A problem replaces every finding. Otherwise the findings come first, followed by one warning
  // when the statusline clashes.
  void render(const LayerEditorModel& model) {
    std::vector<Entry> entries;
    if (const auto& problem = model.problem()) {
      entries.push_back({qt(*problem), Tone::danger});
    } else {
      for (const auto& finding : model.findings()) {
        entries.push_back({qt(Explanation::explainFinding(finding, model.kind() == SettingsKind::statusline)),
                           findingTone(finding.severity)});
      }
      if (const auto clashes = model.statuslineClashes(); !clashes.empty()) {
        entries.push_back({qt(Explanation::explainStatuslineReplaced(clashes)), Tone::warning});
      }
    }
    const QString state = model.isLoaded() ? QStringLiteral("Nothing to remark.") : QStringLiteral("Loading.");
    // Skips rebuilding when nothing shown would change. With no entries the state label's text
    // must also match, so going from "Loading." to "Nothing to remark." rebuilds, and the first
    // render (no `state_` yet) always does.
    if (entries == shown_ && (!entries.empty() || (state_ != nullptr && state_->text() == state))) return;
    shown_ = entries;

    // Deleting the widgets also takes them out of `content_`.
    delete state_;
    state_ = nullptr;
    for (auto* banner : banners_) delete banner;
    banners_.clear();
    if (entries.empty()) {
      state_ = plainTextLabel(state, Tokens::font(Tokens::FontSize::label, QFont::Medium),
                              Tokens::Colors::secondaryText, true);
      content_->addWidget(state_);
    }
    for (const auto& entry : entries) {
      banners_.push_back(new Banner(entry.text, entry.tone));
      content_->addWidget(banners_.back());
    }
  }

 private:
  struct Entry {
    QString text;
    Tone tone;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // Owned by `lower` once the constructor adds it there.
  QVBoxLayout* content_ = new QVBoxLayout;
  std::vector<Entry> shown_;
  QLabel* state_ = nullptr;
  std::vector<Banner*> banners_;
};

LayerEditorView::LayerEditorView(std::shared_ptr<LayerEditorModel> model, bool canEdit, Navigation& navigation,
                                 SaveAction save, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      canEdit_(canEdit),
      navigation_(navigation),
      render_(new QueuedRender(this, [this] { render(); })),
      notice_(new NoticeBanner),
      tidyUp_(new ActionButton(QStringLiteral("Tidy up"), {ActionButtonStyle::Kind::secondary, false, false})),
      actions_(new LayerActions(model_, canEdit, std::move(save), *this)),
      editor_(new CodeEditor),
      frame_(new EditorFrame(editor_)),
      findings_(new FindingsList(model_->file())) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(px(Tokens::Space::m));
  stack->addWidget(notice_);
  if (!canEdit_) {
    readOnly_ = new Banner(QStringLiteral("Your role lets you read these settings, not change them."), Tone::accent);
    stack->addWidget(readOnly_);
  }

  // The bar's buttons keep their whole labels: the findings' column gives way instead.
  auto* bar = new QHBoxLayout;
  bar->setSpacing(px(Tokens::Space::s));
  // Only the settings kind gets this button; for other kinds `addSetting_` stays null, and
  // `render` checks for that.
  if (model_->kind() == SettingsKind::settings) {
    addSetting_ = new ActionButton(QStringLiteral("Add a setting"), {ActionButtonStyle::Kind::secondary, false, false});
    addSetting_->setSymbol("plus");
    addSetting_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(addSetting_, &QPushButton::clicked, this,
            [this] { navigation_.setSheet(Sheet::catalog(model_->target())); });
    bar->addWidget(addSetting_, 0, Qt::AlignVCenter);
  }
  tidyUp_->setToolTip(QStringLiteral("Writes the text the way the app writes JSON"));
  tidyUp_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(tidyUp_, &QPushButton::clicked, this, [this] { model_->formatText(); });
  bar->addWidget(tidyUp_, 0, Qt::AlignVCenter);
  bar->addStretch(1);
  bar->addWidget(actions_, 0, Qt::AlignVCenter);

  auto* left = new QVBoxLayout;
  left->setSpacing(px(Tokens::Space::s));
  left->addLayout(bar);
  left->addWidget(frame_, 1);

  // On a narrow page the findings give way, so the action bar beside them keeps whole labels.
  auto* side = new SideColumn(findings_);

  auto* row = new QHBoxLayout;
  row->setSpacing(px(Tokens::Space::l));
  row->addLayout(left, 1);
  row->addWidget(side, 0);
  stack->addLayout(row, 1);

  // The model's change leads back to `render` and `editor_->update`, which leaves the view's text
  // alone when it already matches.
  connect(editor_, &CodeEditor::edited, this, [this](const std::string& text) { model_->setText(text); });
  // Each model change requests a render through `render_` instead of calling `render` directly.
  connect(model_.get(), &ObservableModel::changed, render_, &QueuedRender::request);
  connect(&navigation_, &ObservableModel::changed, this, &LayerEditorView::followSheet);
  loadingTask(*this, model_->target(), [model = model_] { return loadLayer(model); });
  renderNow();
  // Run once here, so a catalog that is already presented opens with the page.
  followSheet();
}

const Tokens::AdaptiveColor& LayerEditorView::editorBorder() const { return frame_->border(); }

QWidget* LayerEditorView::findingsList() const { return findings_; }

std::vector<Banner*> LayerEditorView::findingBanners() const { return findings_->banners(); }

void LayerEditorView::render() {
  const LayerEditorModel& model = *model_;
  notice_->setNotice(model.notice());
  // With no problem the text could be read, so tidying and adding are possible.
  const bool reads = !model.problem().has_value();
  // Adding a setting also waits for the layer to be loaded.
  if (addSetting_ != nullptr) addSetting_->setEnabled(canEdit_ && reads && model.isLoaded());
  tidyUp_->setEnabled(canEdit_ && reads);

  std::vector<CodeMark> marks;
  marks.reserve(model.marks().size());
  for (const auto& mark : model.marks()) marks.push_back({mark.range, findingTone(mark.severity), mark.text});
  CompletionProvider completion;
  if (model.kind() == SettingsKind::settings) {
    // The provider holds its own shared pointer to the model and passes the caret's byte offset on
    // as a signed 64-bit number.
    completion = [model = model_](std::size_t offset) -> std::optional<CodeCompletion> {
      auto offered = model->completion(static_cast<std::int64_t>(offset));
      if (!offered) return std::nullopt;
      return CodeCompletion{offered->range, std::move(offered->choices)};
    };
  }
  // `canEdit_` is the editable flag, so a read-only page also gets no completion.
  editor_->update(model.text(), canEdit_, std::move(marks), std::move(completion));
  // The outline turns to the danger colour while the text has errors.
  frame_->setBorder(model.hasErrors() ? Tokens::Colors::danger : Tokens::Colors::border);
  findings_->render(model);
}

void LayerEditorView::followSheet() {
  // Only a settings layer has the sheet; the statusline layer of the same target never shows it.
  const Sheet catalog = Sheet::catalog(model_->target());
  const bool presented = model_->kind() == SettingsKind::settings && navigation_.isPresented(catalog);
  if (presented && sheet_ == nullptr) {
    sheet_ = new CatalogSheet(model_, systemOpenAddress(), this);
    // Window-modal: it blocks the window that holds this page.
    sheet_->setWindowModality(Qt::WindowModal);
    // Any way of closing it (Cancel, Escape, an added setting, the window's close) takes it down.
    connect(sheet_, &QDialog::finished, this, [this, catalog] {
      // `deleteLater` because the signal comes from the sheet itself. Deleting it directly would
      // free the object still emitting.
      if (sheet_ != nullptr) sheet_->deleteLater();
      sheet_ = nullptr;
      // The resulting navigation change calls `followSheet` again; by then nothing is presented
      // and `sheet_` is null, so it does nothing.
      navigation_.setPresented(catalog, false);
    });
    sheet_->open();
  } else if (!presented && sheet_ != nullptr) {
    // Rejecting emits `finished`, so the handler above clears `sheet_` and the presented flag.
    sheet_->reject();
  }
}

}  // namespace qv
