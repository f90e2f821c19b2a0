#include "statusline/statusline_editor.hpp"

#include <QBoxLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

#include <utility>

#include "kit/code_text.hpp"
#include "kit/loading_task.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/scrolling.hpp"
#include "kit/tokens.hpp"
#include "statusline/view_parts.hpp"
#include "wording/explanation.hpp"

namespace qv {

using statusline_views::px;
using statusline_views::qt;

namespace {

// The layer is fetched only while the editor holds none.
QCoro::Task<void> loadUnlessLoaded(std::shared_ptr<LayerEditorModel> editor) {
  if (!editor->isLoaded()) co_await editor->load();
}

// The pause after a change of the text, then the preview, unless a newer change or the editor's
// end cancelled the pause.
QCoro::Task<void> previewAfterPause(std::shared_ptr<StatuslineBuilderModel> model, std::shared_ptr<Wait> wait,
                                    std::stop_token stop) {
  const auto paused = co_await wait->waitMilliseconds(StatuslineEditor::previewPauseMilliseconds, stop);
  if (!paused || stop.stop_requested()) co_return;
  co_await model->refreshPreview();
}

QLabel* secondaryLine(const QString& text) {
  return plainTextLabel(text, Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText,
                        true);
}

QScrollArea* scrolling(QWidget* content) {
  auto* area = new QScrollArea;
  area->setWidget(content);
  area->setWidgetResizable(true);
  scrollVertically(*area);
  area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  area->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  return area;
}

// Holds the lines and the inspector beside each other where the editor has the width for the lines
// at their least and the inspector at its full width, and the inspector under the lines where it
// has not, so a narrow page never scrolls the builder sideways. Beside each other they need less
// than that width, so the choice never widens the editor into itself.
class LinesAndInspector final : public QObject {
 public:
  LinesAndInspector(QWidget& holder, QBoxLayout& row, int besideWidth)
      : QObject(&holder), row_(row), besideWidth_(besideWidth) {
    holder.installEventFilter(this);
    follow(holder.width());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) follow(static_cast<QWidget*>(watched)->width());
    return false;
  }

 private:
  void follow(int width) {
    const auto direction = width >= besideWidth_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (row_.direction() != direction) row_.setDirection(direction);
  }

  QBoxLayout& row_;
  int besideWidth_;
};

}  // namespace

// One line of the preview: its runs in the monospaced font, each bold or not, in its terminal
// colour (else secondary when dim, else the text colour), a link underlined; selectable, on one
// line. The runs are put in as text with formats, so nothing in them is read as markup.
class StatuslineEditor::PreviewLine : public QTextEdit {
 public:
  explicit PreviewLine(const TerminalText::Line& runs) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("background: transparent"));
    QFont font = codeFont();
    font.setPixelSize(px(Tokens::FontSize::label));
    setFont(font);
    QTextCursor cursor(document());
    for (const auto& run : runs) {
      QTextCharFormat format;
      QFont runFont = font;
      runFont.setBold(run.bold);
      format.setFont(runFont);
      const Tokens::AdaptiveColor* colour = run.color ? &terminalColorToken(*run.color)
                                            : run.dim ? &Tokens::Colors::secondaryText
                                                      : &Tokens::Colors::text;
      format.setForeground(colour->current());
      if (run.link) format.setFontUnderline(true);
      cursor.insertText(qt(run.text), format);
    }
    const QFontMetrics metrics(font);
    setFixedHeight(metrics.lineSpacing() + 2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
};

StatuslineEditor::StatuslineEditor(std::shared_ptr<StatuslineBuilderModel> model, bool canEdit,
                                   Navigation& navigation, SaveAction save, std::shared_ptr<Wait> wait,
                                   QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      canEdit_(canEdit),
      navigation_(navigation),
      save_(std::move(save)),
      wait_(std::move(wait)),
      redraw_(new QueuedRender(this, [this] { render(); })),
      stack_(new QVBoxLayout(this)),
      card_(nullptr),
      cardColumn_(new QVBoxLayout),
      switch_(new SegmentedControl(modeTitles())),
      modeRow_(new QHBoxLayout) {
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(px(Tokens::Space::l));

  auto* preview = new QVBoxLayout;
  preview->setSpacing(px(Tokens::Space::xs));
  preview->addWidget(plainTextLabel(QStringLiteral("Preview with sample data"), Tokens::font(Tokens::FontSize::caption),
                                    Tokens::Colors::secondaryText));
  auto* cardContent = new QWidget;
  cardContent->setLayout(cardColumn_);
  cardColumn_->setContentsMargins(0, 0, 0, 0);
  cardColumn_->setSpacing(px(Tokens::Space::xxs));
  card_ = card(cardContent, Tokens::Space::m);
  card_->setAccessibleName(QStringLiteral("Preview of the statusline"));
  preview->addWidget(card_);
  stack_->addLayout(preview);

  modeRow_->setSpacing(px(Tokens::Space::s));
  switch_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  modeRow_->addWidget(switch_, 0, Qt::AlignVCenter);
  modeRow_->addSpacing(px(Tokens::Space::s));
  modeRow_->addStretch(1);
  stack_->addLayout(modeRow_);
  connect(switch_, &SegmentedControl::currentChanged, this,
          [this](int index) { setMode(index == 0 ? Mode::builder : Mode::text); });

  const auto& editor = model_->editor();
  connect(editor.get(), &ObservableModel::changed, redraw_, &QueuedRender::request);
  connect(model_.get(), &ObservableModel::changed, redraw_, &QueuedRender::request);
  Tokens::followLook(*this, [this] {
    shownPreview_.reset();  // the runs' colours are resolved when they are put in
    renderPreview();
  });
  loadingTask(*this, editor->target(), [editor] { return loadUnlessLoaded(editor); });
  showMode();
  renderNow();
}

StatuslineEditor::~StatuslineEditor() {
  // A pause under way ends here; a preview already running goes on.
  if (pause_) pause_->cancel();
}

void StatuslineEditor::setMode(Mode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  switch_->setCurrentIndex(mode == Mode::builder ? 0 : 1);  // tells this again, which then does nothing
  showMode();
}

void StatuslineEditor::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!previewedText_) startPreview();
}

void StatuslineEditor::render() {
  // Pauses start once the editor has been shown; every change of the text after that starts one.
  if (previewedText_ && *previewedText_ != model_->editor()->text()) startPreview();
  renderPreview();
  if (mode_ == Mode::builder) renderBuilder();
}

void StatuslineEditor::startPreview() {
  if (pause_) pause_->cancel();
  previewedText_ = model_->editor()->text();
  pause_ = TaskHandle::start([model = model_, wait = wait_](std::stop_token stop) {
    return previewAfterPause(model, wait, std::move(stop));
  });
}

void StatuslineEditor::renderPreview() {
  const auto& problem = model_->previewProblem();
  const auto& preview = model_->preview();
  if (shownPreview_ == preview && shownProblem_ == problem) return;
  shownPreview_ = preview;
  shownProblem_ = problem;

  delete message_;
  message_ = nullptr;
  for (auto* line : lines_) delete line;
  lines_.clear();
  if (problem || preview.empty()) {
    message_ = secondaryLine(problem ? qt(*problem) : QStringLiteral("Nothing to show yet. Add a segment."));
    cardColumn_->addWidget(message_);
    return;
  }
  for (const auto& line : preview) {
    lines_.push_back(new PreviewLine(line));
    cardColumn_->addWidget(lines_.back());
  }
}

void StatuslineEditor::showMode() {
  // The content may hold the button that asked for this: it goes once the click is over.
  if (content_ != nullptr) {
    content_->hide();
    content_->deleteLater();
  }
  delete actions_;  // and its Ctrl+S with it
  actions_ = nullptr;
  notice_ = nullptr;
  cannotBuild_ = nullptr;
  changeAsText_ = nullptr;
  findingColumn_ = nullptr;
  findings_.clear();
  shownFindings_.clear();
  shownBuildable_.reset();
  linesView_ = nullptr;
  inspector_ = nullptr;
  textEditor_ = nullptr;

  if (mode_ == Mode::text) {
    textEditor_ = new LayerEditorView(model_->editor(), canEdit_, navigation_, save_);
    content_ = textEditor_;
    stack_->addWidget(content_, 1);
    content_->show();  // at once, not when the layout gets to it
    return;
  }
  // Builder mode: its own save bar in the mode row, whose Ctrl+S goes with it.
  actions_ = new LayerActions(model_->editor(), canEdit_, save_, *this);
  modeRow_->addWidget(actions_, 0, Qt::AlignVCenter);

  const bool buildable = isBuildable();
  shownBuildable_ = buildable;
  content_ = new QWidget;
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  notice_ = new NoticeBanner;
  column->addWidget(notice_);
  if (!buildable) {
    column->setSpacing(px(Tokens::Space::s));
    cannotBuild_ = new Banner(cannotBuildText(), Tone::warning);
    column->addWidget(cannotBuild_);
    changeAsText_ = new ActionButton(QStringLiteral("Change it as text"), {ActionButtonStyle::Kind::secondary, false, false});
    connect(changeAsText_, &QPushButton::clicked, this, [this] { setMode(Mode::text); });
    column->addWidget(changeAsText_, 0, Qt::AlignLeft);
    column->addStretch(1);
  } else {
    column->setSpacing(px(Tokens::Space::m));
    findingColumn_ = new QVBoxLayout;
    findingColumn_->setSpacing(px(Tokens::Space::m));
    column->addLayout(findingColumn_);
    linesView_ = new StatuslineLines(model_, canEdit_);
    inspector_ = new StatuslineInspector(model_, canEdit_);
    // On a narrow page the inspector goes under the lines rather than squeeze them, so the lines
    // keep room for their buttons and fields.
    auto* side = new SideColumn(inspector_);
    side->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* row = new QBoxLayout(QBoxLayout::LeftToRight);
    row->setSpacing(px(Tokens::Space::l));
    QScrollArea* lines = scrolling(linesView_);
    lines->setMinimumWidth(SideColumn::leastWidth);
    row->addWidget(lines, 1);
    row->addWidget(side, 0);
    column->addLayout(row, 1);
    new LinesAndInspector(*content_, *row, SideColumn::leastWidth + row->spacing() + SideColumn::width);
  }
  stack_->addWidget(content_, 1);
  content_->show();
  renderBuilder();
}

bool StatuslineEditor::isBuildable() const {
  // Before its text is first read (a layer not loaded yet) the editor holds neither content nor
  // a problem: that is an empty layer to the builder, not a form it cannot show.
  const LayerEditorModel& editor = *model_->editor();
  return model_->canBuild() || (!editor.content() && !editor.problem());
}

QString StatuslineEditor::cannotBuildText() const {
  const auto& problem = model_->editor()->problem();
  return problem ? qt(*problem) : QStringLiteral("The text has a form the builder cannot show. Change it as text.");
}

void StatuslineEditor::renderBuilder() {
  const LayerEditorModel& editor = *model_->editor();
  if (shownBuildable_ != isBuildable()) return showMode();
  notice_->setNotice(editor.notice());
  if (cannotBuild_ != nullptr) {
    const QString text = cannotBuildText();
    if (cannotBuild_->text() != text) {
      auto* replacement = new Banner(text, Tone::warning);
      content_->layout()->replaceWidget(cannotBuild_, replacement);
      delete cannotBuild_;
      cannotBuild_ = replacement;
    }
    return;
  }
  std::vector<std::pair<QString, Tone>> shown;
  for (const auto& finding : editor.findings()) {
    shown.emplace_back(qt(Explanation::explainFinding(finding, true)), findingTone(finding.severity));
  }
  if (shown == shownFindings_) return;
  shownFindings_ = shown;
  for (auto* banner : findings_) delete banner;
  findings_.clear();
  for (const auto& [text, tone] : shown) {
    findings_.push_back(new Banner(text, tone));
    findingColumn_->addWidget(findings_.back());
  }
}

}  // namespace qv
