/*
 * Builds the sheet that writes a project's repositories, and one block for each repository that
 * can be written now. The sheet draws everything from the project write model and the project's
 * repository sync models, and redraws on any change of them. The buttons and the opening review
 * start tasks that capture only the model, so the sheet may close while they run. Blocks are kept
 * by repository id between redraws. The sheet remembers by id whether each block's file is open,
 * so a block made anew for the same repository opens the same way.
 */
#include "project/write_all_sheet.hpp"

#include <QHBoxLayout>

#include <algorithm>

#include "kit/loading_task.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/tokens.hpp"
#include "project/project_parts.hpp"
#include "repository/repository_row.hpp"
#include "runtime/task_handle.hpp"
#include "wording/wording.hpp"

namespace qv {

namespace {

using ProjectParts::column;
using ProjectParts::qtext;



// A held repository: its name over the reason.
QWidget* heldRow(const ProjectWriteModel::Held& held) {
  // Two labels in a column: heldShown reads a row back by finding exactly two labels, so a third
  // label here would drop the row from it.
  auto* row = new QWidget;
  auto* stack = column(row, static_cast<int>(Tokens::Space::xxs));
  stack->addWidget(plainTextLabel(qtext(held.name), Tokens::font(Tokens::FontSize::body, QFont::Medium),
                                  Tokens::Colors::text, true));
  stack->addWidget(plainTextLabel(qtext(held.reason), Tokens::font(Tokens::FontSize::label),
                                  Tokens::Colors::secondaryText, true));
  return row;
}

}  // namespace

// RepositoryWrite

RepositoryWrite::RepositoryWrite(std::shared_ptr<RepositorySyncModel> model, bool showsFile,
                                 std::function<void(bool)> shown, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), shown_(std::move(shown)) {
  const QFont small = Tokens::font(Tokens::FontSize::label);
  // A long name ends in "…" (whole in its tooltip) rather than widening the list past its
  // width; the branch and write mode wrap where the line is short.
  name_ = elidedTextLabel(qtext(model_->repository().fullName()), Tokens::font(Tokens::FontSize::headline, QFont::DemiBold),
                          Tokens::Colors::text, Qt::ElideMiddle, this);
  detail_ = plainTextLabel({}, small, Tokens::Colors::secondaryText, true, this);
  detail_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  // Beside a long name the detail keeps the width it asks for, and the name gives way.
  QSizePolicy keepsItsWidth(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
  // Height for width lets the wrapped detail grow taller as it gets narrower.
  keepsItsWidth.setHeightForWidth(true);
  detail_->setSizePolicy(keepsItsWidth);
  plan_ = new PlanList(this);
  statusline_ = plainTextLabel({}, small, Tokens::Colors::secondaryText, true, this);
  fileButton_ = new DisclosureButton(QStringLiteral("The file, before and after"), this);
  // Set before the toggled connection below, so the starting state calls neither render nor shown.
  fileButton_->setChecked(showsFile);

  auto* header = new QHBoxLayout;
  header->setSpacing(static_cast<int>(Tokens::Space::s));
  header->addWidget(name_, 0, Qt::AlignBaseline);
  header->addWidget(detail_, 1, Qt::AlignBaseline);
  auto* stack = column(this, static_cast<int>(Tokens::Space::s));
  stack->addLayout(header);
  stack->addWidget(plan_);
  stack->addWidget(statusline_);
  stack->addWidget(fileButton_, 0, Qt::AlignLeft);

  // Opening or closing redraws the block to make or hide the diff, and tells the sheet, which
  // restores this state if the block is made anew.
  connect(fileButton_, &QToolButton::toggled, this, [this](bool open) {
    render();
    if (shown_) shown_(open);
  });
  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

void RepositoryWrite::render() {
  const RepositorySyncModel& model = *model_;
  const auto& review = model.review();
  // The whole block is hidden until the model has a review; the rest of render reads it.
  setVisible(review.has_value());
  if (!review) return;
  // The default branch and the write mode's wording, joined by a middle dot.
  detail_->setText(qtext(review->gitHub.defaultBranch) + QStringLiteral(" \u00B7 ") +
                   QString::fromUtf8(writeModeText(model.repository().syncStrategy).data()));

  const bool planned = review->review.hasChanges();
  // The plan is set only when there are changes, so a hidden list keeps its last plan.
  if (planned) plan_->setPlan(review->review.plan);
  plan_->setVisible(planned);

  const bool statuslineChanges = review->statusline && review->statusline->hasChanges();
  if (statuslineChanges) {
    // The count goes through Wording::count, so the line reads "The statusline changes too: ",
    // then the counted phrase for that number of changes, then a full stop.
    const auto count = static_cast<std::int64_t>(review->statusline->changeCount());
    statusline_->setText(QStringLiteral("The statusline changes too: ") + qtext(Wording::count(count, "change")) +
                         QStringLiteral("."));
  }
  statusline_->setVisible(statuslineChanges);

  const std::optional<TextDiff> diff = model.settingsDiff();
  // A diff with no added and no removed line counts as no change, and the disclosure is hidden.
  const bool fileChanges = diff && (diff->addedCount() > 0 || diff->removedCount() > 0);
  fileButton_->setVisible(fileChanges);
  const bool showsFile = fileChanges && fileButton_->isChecked();
  if (showsFile) {
    // The diff view is made the first time it is shown and appended below the disclosure, then
    // reused. While the disclosure is closed or the file has no change, the view stays hidden.
    if (diff_ == nullptr) {
      diff_ = new DiffView(this);
      layout()->addWidget(diff_);
    }
    diff_->setDiff(*diff);
  }
  if (diff_ != nullptr) diff_->setVisible(showsFile);
}

// WriteAllSheet

WriteAllSheet::WriteAllSheet(Project project, std::shared_ptr<AppModel> app, QWidget* parent)
    : WriteAllSheet(std::move(project), std::move(app), parent, new QWidget) {}

// The public constructor passes a fresh content widget, so SheetFrame gets it in the base
// initializer and this body fills it. model_ is read from app_ and project_ in the initializer
// list, which works because both are declared before it.
WriteAllSheet::WriteAllSheet(Project project, std::shared_ptr<AppModel> app, QWidget* parent, QWidget* content)
    : SheetFrame(QStringLiteral("Write to the repositories of ") + qtext(project.name),
                 QStringLiteral("Each repository gets what its own page shows. Everything else in the files stays as it is."),
                 ProjectParts::sheetWidth, content, parent),
      project_(std::move(project)),
      app_(std::move(app)),
      model_(app_->projectWriteModel(project_)) {
  notice_ = new NoticeBanner(content);

  auto* listContent = new QWidget;
  auto* listColumn = column(listContent, static_cast<int>(Tokens::Space::l));
  topProgress_ = new BusyIndicator(listContent);
  nothing_ = plainTextLabel(QStringLiteral("Every repository holds what the settings say. There is nothing to write."),
                            Tokens::font(Tokens::FontSize::body, QFont::Medium), Tokens::Colors::secondaryText, true,
                            listContent);
  auto* blocks = new QWidget(listContent);
  blockColumn_ = column(blocks, static_cast<int>(Tokens::Space::xl));
  // Each held row is keyed by the Held id, so a changed reason replaces the row instead of
  // updating it.
  heldRows_ = new Rows<Held>({}, [](const Held& entry) { return heldRow(entry.held); });
  heldSection_ = new PageSection(QStringLiteral("Not written now"), std::nullopt, nullptr, heldRows_, listContent);
  listColumn->addWidget(topProgress_, 0, Qt::AlignLeft);
  listColumn->addWidget(nothing_);
  listColumn->addWidget(blocks);
  listColumn->addWidget(heldSection_);
  listColumn->addStretch(1);

  // The list content is wrapped in the sheet's scrolling list; the footer below it stays in place.
  list_ = ProjectParts::sheetList(listContent, content);

  auto* footer = new QWidget(content);
  lookAgain_ = new ActionButton(QStringLiteral("Look again"), {ActionButtonStyle::Kind::secondary, false, false}, footer);
  lookAgain_->setToolTip(QStringLiteral("Reads the file of every repository on GitHub again"));
  progress_ = new BusyIndicator(footer);
  write_ = new ActionButton(QStringLiteral("Write"), {ActionButtonStyle::Kind::primary, false, false}, footer);
  auto* controls = new QHBoxLayout(footer);
  controls->setContentsMargins(0, 0, 0, 0);
  controls->setSpacing(static_cast<int>(Tokens::Space::s));
  controls->addWidget(lookAgain_);
  controls->addWidget(progress_);
  controls->addStretch(1);
  controls->addWidget(write_);

  auto* stack = column(content, static_cast<int>(Tokens::Space::l));
  stack->addWidget(notice_);
  stack->addWidget(list_);
  stack->addWidget(footer);
  setFooter(footer);
  // Enter in the sheet triggers Write.
  setDefaultButton(write_);

  // The operations hold the model, never the sheet: closing it stops nothing.
  connect(lookAgain_, &QPushButton::clicked, this,
          [model = model_] { TaskHandle::start([model](std::stop_token) { return model->refreshAll(); }); });
  connect(write_, &QPushButton::clicked, this,
          [model = model_] { TaskHandle::start([model](std::stop_token) { return model->writeAll(); }); });
  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  // The review of every repository starts as the sheet opens; the coroutine captures the model,
  // not the sheet.
  loadingTask(*this, project_.id, [model = model_]() -> QCoro::Task<void> { co_await model->reviewAll(); });
  render();
}

void WriteAllSheet::render() {
  const ProjectWriteModel& model = *model_;
  // The current repository models are taken anew on each render and handed to followed_ with
  // render as the callback, so models that appear later are heard too.
  followed_.follow(app_->repositorySyncModels(project_)(), this, [this] { render(); });
  const bool working = model.isWorking();
  setWorking(working);
  notice_->setNotice(model.notice());

  const auto toWrite = model.repositoriesToWrite();
  const auto held = model.heldRepositories();
  // The top indicator shows only while the model works and no block is listed yet. Once blocks
  // appear, the footer's indicator alone shows that work goes on.
  topProgress_->setVisible(working && toWrite.empty());
  // "Nothing to write" needs all three: idle, no writable repository and no held one.
  nothing_->setVisible(!working && toWrite.empty() && held.empty());
  showBlocks(toWrite);

  std::vector<Held> entries;
  for (const auto& each : held) entries.push_back({each.name + "\n" + each.reason, each});
  heldRows_->setItems(std::move(entries));
  heldSection_->setVisible(!held.empty());
  // The list's controls take the focus and it follows them; held rows alone have none, so then
  // the list itself is a stop, for the keyboard to scroll.
  list_->setFocusPolicy(toWrite.empty() && !held.empty() ? Qt::StrongFocus : Qt::NoFocus);

  lookAgain_->setEnabled(!working);
  progress_->setVisible(working);
  // With three writable repositories the button reads "Write to " and the counted phrase; with
  // none it reads just "Write" and is disabled.
  write_->setText(toWrite.empty() ? QStringLiteral("Write")
                                  : QStringLiteral("Write to ") +
                                        qtext(Wording::count(static_cast<std::int64_t>(toWrite.size()), "repository", {},
                                                             std::nullopt, "repositories")));
  write_->setEnabled(!toWrite.empty() && !working);
  // The text changes the button's size hint, so the layout is asked to size it again.
  write_->updateGeometry();
}

// A block is reused only when both the repository id and the model object match. A new model for
// the same id gets a new block.
void WriteAllSheet::showBlocks(const std::vector<std::shared_ptr<RepositorySyncModel>>& toWrite) {
  std::unordered_map<UUID, RepositoryWrite*> kept;
  for (const auto& model : toWrite) {
    const UUID id = model->id();
    RepositoryWrite* block = nullptr;
    if (auto found = blocks_.find(id); found != blocks_.end() && found->second->model() == model) {
      block = found->second;
      blocks_.erase(found);
    } else {
      // Made inside the column: a block without a parent that shows itself would open as a
      // window of its own for a moment and take the keyboard from the sheet.
      block = new RepositoryWrite(model, showsFile_[id], [this, id](bool open) { showsFile_[id] = open; },
                                  blockColumn_->parentWidget());
    }
    // removeWidget does nothing for a block that is not in the layout yet. Adding each block at
    // the end in turn leaves the column in toWrite's order.
    blockColumn_->removeWidget(block);
    blockColumn_->addWidget(block);
    kept.emplace(id, block);
  }
  // Whatever is still in blocks_ was not reused this time, so it is deleted.
  for (auto& [id, gone] : blocks_) delete gone;
  blocks_ = std::move(kept);
}

std::vector<RepositoryWrite*> WriteAllSheet::blocks() const {
  std::vector<RepositoryWrite*> shown;
  // Read from the layout rather than blocks_, so the result follows list order; qobject_cast skips
  // any item that is not a block.
  for (int index = 0; index < blockColumn_->count(); ++index) {
    if (auto* block = qobject_cast<RepositoryWrite*>(blockColumn_->itemAt(index)->widget())) shown.push_back(block);
  }
  return shown;
}

std::vector<std::pair<QString, QString>> WriteAllSheet::heldShown() const {
  std::vector<std::pair<QString, QString>> shown;
  for (QWidget* row : heldRows_->rowViews()) {
    // A row's labels come back in the order heldRow adds them: the name first, then the reason.
    const auto labels = row->findChildren<QLabel*>();
    if (labels.size() == 2) shown.emplace_back(labels[0]->text(), labels[1]->text());
  }
  return shown;
}

}  // namespace qv
