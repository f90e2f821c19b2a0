#include "ci/ci_config_fields.hpp"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextBlock>

#include <algorithm>
#include <utility>

#include "ci/ci_view_parts.hpp"
#include "kit/code_text.hpp"
#include "kit/plain_text_label.hpp"

namespace qv {

using namespace CIViewParts;

namespace {

constexpr int verticalPadding = 4;

QLabel* caption(const QString& text) {
  return plainTextLabel(text, Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText, true);
}

QFont monospaced(double size) {
  QFont font = codeFont();
  font.setPixelSize(static_cast<int>(size));
  return font;
}

// A section of the form: its content stacked `spacing` apart in a card with 16 of padding.
PageSection* formSection(const QString& title, const std::optional<QString>& note, QWidget* content) {
  return new PageSection(title, note, nullptr, card(content, 16));
}

QString capitalised(std::string_view word) {
  QString text = qtext(std::string(word));
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

ActionButton* smallButton(const QString& title) {
  return new ActionButton(title, {ActionButtonStyle::Kind::secondary, false, true});
}

QString stepsText(const std::optional<std::vector<std::string>>& steps) {
  if (!steps) return QStringLiteral("The default steps.");
  if (steps->empty()) return QStringLiteral("Off.");
  QStringList lines;
  for (const std::string& step : *steps) lines << qtext(step);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

// DraftField

DraftField::DraftField(Commit commit, bool isLines, const QString& text, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (!isLines) {
    box_ = new FieldBox;
    box_->lineEdit()->setText(text);
    connect(box_->lineEdit(), &QLineEdit::textEdited, this,
            [commit = std::move(commit)](const QString& typed) { commit(typed.toStdString()); });
    layout->addWidget(box_);
    setFocusProxy(box_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return;
  }
  lines_ = new QPlainTextEdit;
  lines_->setFrameShape(QFrame::NoFrame);
  lines_->setFont(Tokens::font(Tokens::FontSize::body));
  lines_->setTabChangesFocus(true);
  lines_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  lines_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lines_->document()->setDocumentMargin(0);
  lines_->setPlainText(text);
  // 4 above and below the lines, clear of the widest (focused) border.
  layout->setContentsMargins(static_cast<int>(Tokens::Space::s), verticalPadding, static_cast<int>(Tokens::Space::s),
                             verticalPadding);
  layout->addWidget(lines_);
  auto look = [this] {
    QPalette palette = lines_->palette();
    palette.setColor(QPalette::Text, Tokens::Colors::text.current());
    palette.setColor(QPalette::Base, Tokens::Colors::fieldBackground.current());
    lines_->setPalette(palette);
    update();
  };
  look();
  Tokens::followLook(*this, look);
  lines_->installEventFilter(this);
  setFocusProxy(lines_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Only what the person types is handed on; the initial text is the model's already.
  connect(lines_, &QPlainTextEdit::textChanged, this, [this, commit = std::move(commit)] {
    fitHeight();
    commit(lines_->toPlainText().toStdString());
  });
  connect(lines_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this] { fitHeight(); });
  fitHeight();
}

QLineEdit* DraftField::lineEdit() const { return box_ != nullptr ? box_->lineEdit() : nullptr; }

QString DraftField::text() const { return box_ != nullptr ? box_->lineEdit()->text() : lines_->toPlainText(); }

void DraftField::setAccessibleLabel(const QString& label) {
  if (box_ != nullptr) {
    box_->lineEdit()->setAccessibleName(label);
  } else {
    lines_->setAccessibleName(label);
  }
}

void DraftField::fitHeight() {
  if (lines_ == nullptr) return;
  // The plain text layout counts its size in lines, wrapped lines included.
  const int shown = std::clamp(static_cast<int>(lines_->document()->documentLayout()->documentSize().height()), 1,
                               mostLines);
  const int height = shown * QFontMetrics(lines_->font()).lineSpacing() + 2 * static_cast<int>(lines_->frameWidth()) + 2;
  lines_->setFixedHeight(height);
  setFixedHeight(height + 2 * verticalPadding);
}

void DraftField::paintEvent(QPaintEvent*) {
  if (lines_ == nullptr) return;
  QPainter painter(this);
  paintFieldBox(painter, rect(), false, lines_->hasFocus());
}

bool DraftField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lines_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

// CIConfigFields

CIConfigFields::CIConfigFields(std::shared_ptr<CIConfigModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), stack_(column(this, 24)) {
  CIConfigModel& form = *model_;

  // 1. Problems.
  problemBox_ = new QWidget;
  problemStack_ = column(problemBox_, 4);
  stack_->addWidget(problemBox_);

  // 2. Stages.
  auto* stages = new QWidget;
  QVBoxLayout* stageStack = column(stages, 8);
  for (std::string_view stage : CIConfigFields::stages) {
    auto* block = new QWidget;
    QVBoxLayout* blockStack = column(block, 2);
    auto* toggle = new QCheckBox(capitalised(stage));
    toggle->setChecked(form.isStageOn(stage));
    connect(toggle, &QCheckBox::toggled, this, [model = model_, stage](bool on) { model->setStageOn(stage, on); });
    QLabel* steps = plainTextLabel(stepsText(form.getStageSteps(stage)), monospaced(Tokens::FontSize::caption),
                                   Tokens::Colors::secondaryText, true);
    blockStack->addWidget(toggle);
    blockStack->addWidget(steps);
    stageStack->addWidget(block);
    stageSwitches_.push_back(toggle);
    stageSteps_.push_back(steps);
  }
  stageStack->addWidget(caption(QStringLiteral("Steps are edited in the file, or with /qvt-ci-config.")));
  stack_->addWidget(formSection(QStringLiteral("Stages"),
                                QStringLiteral("A stage turned off runs no steps; the build job is then left out."), stages));

  // 3. Areas.
  auto* areas = new QWidget;
  QVBoxLayout* areasColumn = column(areas, 12);
  areaRows_ = new QWidget;
  areaStack_ = column(areaRows_, 12);
  areasColumn->addWidget(areaRows_);
  addArea_ = smallButton(QStringLiteral("Add an area"));
  connect(addArea_, &QPushButton::clicked, this, [model = model_] { model->addArea(); });
  areasColumn->addWidget(addArea_, 0, Qt::AlignLeft);
  stack_->addWidget(formSection(QStringLiteral("Areas"),
                                QStringLiteral("Name and paths, one per line. A change in the paths touches the area."),
                                areas));

  // 4. Paths.
  auto* paths = new QWidget;
  QVBoxLayout* pathStack = column(paths, 12);
  const std::pair<QString, KeyPath> pathFields[] = {
      {QStringLiteral("Documentation only, runs no stage"), {"docs"}},
      {QStringLiteral("Runs everything"), {"global"}},
      {QStringLiteral("Packages turbo runs on (--filter values)"), {"turbo", "packages"}},
  };
  for (const auto& [label, path] : pathFields) {
    if (form.isPlainTextAt(path)) {
      pathStack->addWidget(labeled(label, new DraftField([model = model_, path](const std::string& text) {
        model->setTextAt(text, path);
      }, true, qtext(form.textAt(path)))));
    } else {
      auto* kept = new QWidget;
      QVBoxLayout* keptStack = column(kept, 4);
      keptStack->addWidget(plainTextLabel(label, Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::text));
      keptStack->addWidget(caption(QStringLiteral("Not a list of paths; edit it in the file.")));
      pathStack->addWidget(kept);
    }
  }
  stack_->addWidget(formSection(QStringLiteral("Paths"),
                                QStringLiteral("Globs, one per line: ** crosses folders, ! takes paths out. Empty keeps "
                                               "the default."),
                                paths));

  // 5. Nightly run and time-outs.
  auto* nightly = new QWidget;
  QVBoxLayout* nightlyStack = column(nightly, 12);
  nightlyStack->addWidget(labeled(QStringLiteral("Schedule: cron lines, empty for 17 3 * * *"),
                                  new DraftField([model = model_](const std::string& text) { model->setSchedule(text); },
                                                 true, qtext(form.getSchedule()))));
  auto* timeouts = new QWidget;
  QHBoxLayout* timeoutLine = line(timeouts, 8);
  for (std::string_view stage : timeoutStages) {
    timeoutLine->addWidget(labeled(qtext(std::string(stage)),
                                   new DraftField([model = model_, stage](const std::string& text) {
                                     model->setTimeout(text, stage);
                                   }, false, qtext(form.timeout(stage)))),
                           1, Qt::AlignTop);
  }
  nightlyStack->addWidget(timeouts);
  nightlyStack->addWidget(
      caption(QStringLiteral("Minutes. Empty keeps the default: 5 for changes, 30 for e2e, 20 for the others.")));
  handoffs_ = new QCheckBox(QStringLiteral("Check the handoffs of decision 0029 in the changes stage"));
  handoffs_->setChecked(form.getHandoffs());
  connect(handoffs_, &QCheckBox::toggled, this, [model = model_](bool on) { model->setHandoffs(on); });
  nightlyStack->addWidget(handoffs_);
  stack_->addWidget(formSection(QStringLiteral("Nightly run and timeouts"), std::nullopt, nightly));

  // 6. Browser tests.
  auto* suites = new QWidget;
  QVBoxLayout* suitesColumn = column(suites, 16);
  suiteList_ = new QWidget;
  suiteStack_ = column(suiteList_, 16);
  suitesColumn->addWidget(suiteList_);
  addSuite_ = smallButton(QStringLiteral("Add a suite"));
  connect(addSuite_, &QPushButton::clicked, this, [model = model_] { model->addSuite(); });
  suitesColumn->addWidget(addSuite_, 0, Qt::AlignLeft);
  stack_->addWidget(formSection(QStringLiteral("Browser tests"),
                                QStringLiteral("Each suite runs Playwright after the build. A list needs a name for "
                                               "every suite."),
                                suites));

  // 7. Deploy check.
  auto* deploy = new QWidget;
  QVBoxLayout* deployStack = column(deploy, 12);
  for (const char* key : {"url", "environment", "health", "pages"}) {
    const bool isPages = std::string_view(key) == "pages";
    deployStack->addWidget(labeled(isPages ? QStringLiteral("pages, one path per line") : QString::fromLatin1(key),
                                   new DraftField([model = model_, key](const std::string& text) {
                                     model->setDeployValue(key, text);
                                   }, isPages, qtext(form.deployValue(key)))));
  }
  stack_->addWidget(formSection(QStringLiteral("Deploy check"),
                                QStringLiteral("Checks the site after every deploy. Needs the address and a health path "
                                               "or pages."),
                                deploy));

  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

QWidget* CIConfigFields::labeled(const QString& label, DraftField* field) {
  auto* box = new QWidget;
  QVBoxLayout* stack = column(box, 4);
  stack->addWidget(plainTextLabel(label, Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::text));
  stack->addWidget(field);
  field->setAccessibleLabel(label);
  return box;
}

DraftField* CIConfigFields::field(const QString& label) const {
  for (DraftField* draft : findChildren<DraftField*>()) {
    const QString name = draft->lineEdit() != nullptr ? draft->lineEdit()->accessibleName()
                                                       : draft->textEdit()->accessibleName();
    if (name == label && draft->isVisibleTo(this)) return draft;
  }
  return nullptr;
}

void CIConfigFields::render() {
  const CIConfigModel& form = *model_;
  renderProblems();
  for (std::size_t index = 0; index < stages.size(); ++index) {
    // A switch shows the model's state without calling back into it.
    const QSignalBlocker quiet(stageSwitches_[index]);
    stageSwitches_[index]->setChecked(form.isStageOn(stages[index]));
    stageSteps_[index]->setText(stepsText(form.getStageSteps(stages[index])));
  }
  {
    const QSignalBlocker quiet(handoffs_);
    handoffs_->setChecked(form.getHandoffs());
  }
  renderAreas();
  renderSuites();
  renderKept();
  drawn_ = true;
}

void CIConfigFields::renderProblems() {
  if (model_->problems() == drawnProblems_) return;
  drawnProblems_ = model_->problems();
  for (Banner* banner : problems_) retire(banner);
  problems_.clear();
  for (const std::string& problem : drawnProblems_) {
    auto* banner = new Banner(qtext(problem), Tone::danger);
    problemStack_->addWidget(banner);
    problems_.push_back(banner);
  }
  problemBox_->setVisible(!problems_.empty());
}

void CIConfigFields::renderAreas() {
  const std::vector<CIConfigModel::AreaRow> areas = model_->getAreas();
  if (drawn_ && areas.size() == areaViews_.size()) return;
  for (QWidget* row : areaViews_) retire(row);
  areaViews_.clear();
  // An empty list takes no room above its button.
  areaRows_->setVisible(!areas.empty());
  areaFields_.clear();
  for (const CIConfigModel::AreaRow& area : areas) {
    auto* row = new QWidget;
    QHBoxLayout* fields = line(row, 8);
    // The row's name follows renames (an area keeps its place), so its paths and Remove reach
    // the area by the name it has now.
    auto name = std::make_shared<std::string>(area.name);
    const std::size_t place = areaViews_.size();
    auto* pathsField = new DraftField(
        [model = model_, name](const std::string& text) { model->setAreaPaths(*name, text); }, true, qtext(area.paths));
    pathsField->setAccessibleLabel(QStringLiteral("Paths of ") + qtext(area.name));
    auto* nameField = new DraftField(
        [model = model_, name, place, pathsField](const std::string& text) {
          model->setArea(*name, text);
          const auto areas = model->getAreas();
          if (place >= areas.size() || areas[place].name == *name) return;
          *name = areas[place].name;
          pathsField->setAccessibleLabel(QStringLiteral("Paths of ") + qtext(*name));
        },
        false, qtext(area.name));
    nameField->setAccessibleLabel(QStringLiteral("Name of the area"));
    nameField->setFixedWidth(128);
    ActionButton* remove = smallButton(QStringLiteral("Remove"));
    connect(remove, &QPushButton::clicked, this, [model = model_, name] { model->removeArea(*name); });
    fields->addWidget(nameField, 0, Qt::AlignTop);
    fields->addWidget(pathsField, 1, Qt::AlignTop);
    fields->addWidget(remove, 0, Qt::AlignTop);
    areaStack_->addWidget(row);
    areaViews_.push_back(row);
    areaFields_.emplace_back(nameField, pathsField);
  }
}

void CIConfigFields::renderSuites() {
  const std::size_t count = model_->countSuites();
  if (!drawn_ || count != suiteBlocks_.size()) {
    for (QWidget* block : suiteBlocks_) retire(block);
    suiteBlocks_.clear();
    suiteFields_.clear();
    suiteKept_.clear();
    suiteList_->setVisible(count > 0);
    for (std::size_t index = 0; index < count; ++index) {
      auto* block = new QWidget;
      QVBoxLayout* blockStack = column(block, 8);
      auto* header = new QHBoxLayout;
      header->addWidget(plainTextLabel(QStringLiteral("Suite ") + QString::number(index + 1),
                                       Tokens::font(Tokens::FontSize::body, QFont::Medium), Tokens::Colors::text));
      header->addStretch(1);
      ActionButton* remove = smallButton(QStringLiteral("Remove"));
      connect(remove, &QPushButton::clicked, this, [model = model_, index] { model->removeSuite(index); });
      header->addWidget(remove);
      blockStack->addLayout(header);
      std::map<std::string, DraftField*> fields;
      for (const char* key : {"name", "dir", "build", "setup", "select", "args", "runner", "shardTests", "areas", "output"}) {
        const bool isList = std::string_view(key) == "areas" || std::string_view(key) == "output";
        auto* field = new DraftField(
            [model = model_, index, key](const std::string& text) { model->setSuiteValue(index, key, text); }, isList,
            qtext(model_->suiteValue(index, key)));
        blockStack->addWidget(labeled(QString::fromLatin1(key), field));
        fields.emplace(key, field);
      }
      QLabel* kept = caption({});
      blockStack->addWidget(kept);
      suiteStack_->addWidget(block);
      suiteBlocks_.push_back(block);
      suiteFields_.push_back(std::move(fields));
      suiteKept_.push_back(kept);
    }
  }
  for (std::size_t index = 0; index < suiteKept_.size(); ++index) {
    const std::vector<std::string> kept = model_->suiteChoices(index);
    QStringList keys;
    for (const std::string& key : kept) keys << qtext(key);
    suiteKept_[index]->setText(QStringLiteral("Kept as they are: ") + keys.join(QStringLiteral(", ")) +
                               QStringLiteral("."));
    suiteKept_[index]->setVisible(!kept.empty());
  }
}

void CIConfigFields::renderKept() {
  std::vector<std::string> lines;
  for (const std::string& job : model_->jobDescriptions()) lines.push_back("job " + job);
  for (const std::string& key : model_->keptKeys()) lines.push_back(key);
  if (lines == drawnKept_ && (kept_ != nullptr) == !lines.empty()) return;
  drawnKept_ = lines;
  retire(kept_);
  kept_ = nullptr;
  if (lines.empty()) return;
  auto* content = new QWidget;
  QVBoxLayout* keptStack = column(content, 2);
  for (const std::string& text : lines) {
    QLabel* view = plainTextLabel(qtext(text), monospaced(Tokens::FontSize::caption), Tokens::Colors::text, true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse);
    keptStack->addWidget(view);
  }
  kept_ = formSection(QStringLiteral("Kept as they are"),
                      QStringLiteral("Edit these in the file, or with /qvt-ci-config."), content);
  stack_->addWidget(kept_);
}

}  // namespace qv
