/*
 * Builds the sheet that writes a whole project's CI and the block shown for each repository to
 * write. The sheet and each block connect to their model's `changed` signal and redraw in
 * `render`, so the widgets only mirror model state. The sheet's scrolling list holds, in order, a
 * busy indicator, the "nothing to write" label, one block per repository to write, the held-back
 * section and the column's trailing stretch. Insert positions are counted against those fixed
 * parts. The buttons start tasks that capture the model, not the sheet.
 */
#include "ci/ci_write_sheet.hpp"

#include <QHBoxLayout>

#include <utility>

#include "ci/ci_templates.hpp"
#include "kit/loading_task.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/wrapping_text.hpp"
#include "review/review_parts.hpp"
#include "runtime/task_handle.hpp"
#include "wording/wording.hpp"

namespace qv {

using namespace CIViewParts;

namespace {

// The version named is the model's templates version when it has one, otherwise the shared
// templates' version.
QString sheetText(const ProjectCIModel& model) {
  const std::string version = model.templatesVersion().value_or(CITemplates::shared().version);
  return QStringLiteral("Each repository gets the files its .github/ci.json renders with packages/ci ") +
         qtext(version) + QStringLiteral(", in a pull request from ") +
         QStringLiteral("quorvalent/ci. Nothing is merged here: the repository's CI runs on the pull ") +
         QStringLiteral("request, and you merge it on GitHub.");
}

}  // namespace

// CIRepositoryWrite

CIRepositoryWrite::CIRepositoryWrite(std::shared_ptr<CIRepositoryModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  QVBoxLayout* stack = column(this, 8);
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  name_ = plainTextLabel(qtext(model_->repository().fullName()), Tokens::font(Tokens::FontSize::headline, QFont::DemiBold),
                         Tokens::Colors::text, true);
  version_ = plainTextLabel({}, Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText);
  head->addWidget(name_, 1, Qt::AlignBaseline);
  head->addSpacing(8);
  head->addWidget(version_, 0, Qt::AlignBaseline);
  stack->addLayout(head);
  // The lambda captures the repository model rather than the block. A choice made in the review
  // goes straight to that model, whose `changed` signal then redraws this block.
  review_ = new CIPlanReview([model = model_](const std::string& path, bool on) { model->setReplacing(path, on); });
  stack->addWidget(review_);
  notice_ = new NoticeBanner;
  stack->addWidget(notice_);
  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

QString CIRepositoryWrite::versionText(const CIRepositoryModel& model) {
  const auto& review = model.review();
  // The written version is the rendered review's when one exists, else the model's templates
  // version. With no recorded version and templates 1.5.0 this reads "nothing written → 1.5.0".
  const std::string written = review && review->rendered ? review->rendered->version : model.templatesVersion();
  return qtext(model.recordedVersion().value_or("nothing written")) + QStringLiteral(" \u2192 ") + qtext(written);
}

void CIRepositoryWrite::render() {
  const CIRepositoryModel& model = *model_;
  // The block hides itself and stops until the model holds a review, so the version, plan review
  // and notice are only ever set from a present review.
  setVisible(model.review().has_value());
  if (!model.review()) return;
  version_->setText(versionText(model));
  review_->setInputs({model.review(), model.replacing(), model.isWorking()});
  notice_->setNotice(model.notice());
}

// CIWriteSheet

CIWriteSheet::CIWriteSheet(std::shared_ptr<ProjectCIModel> model, QWidget* parent)
    : CIWriteSheet(std::move(model), parent, new QWidget) {}

CIWriteSheet::CIWriteSheet(std::shared_ptr<ProjectCIModel> model, QWidget* parent, QWidget* content)
    : SheetFrame(QStringLiteral("Write the CI of ") + qtext(model->project().name), sheetText(*model), sheetWidth, content,
                 parent),
      model_(std::move(model)) {
  QVBoxLayout* stack = column(content, 16);
  notice_ = new NoticeBanner;
  stack->addWidget(notice_);

  // `list_` returns holding only its stretch, so the indicator goes in at index 0 and the label at
  // 1, both ahead of it.
  area_ = CIViewParts::scrollingColumn(list_, 24, listHeight);
  statusProgress_ = new BusyIndicator;
  list_->insertWidget(0, statusProgress_, 0, Qt::AlignLeft);
  nothingToWrite_ = plainTextLabel(
      QStringLiteral("Every repository holds the CI its ci.json renders. There is nothing to write."),
      Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText, true);
  list_->insertWidget(1, nothingToWrite_);
  stack->addWidget(area_);

  const CIViewParts::BottomBar bar =
      CIViewParts::bottomBar(QStringLiteral("Look again"), QStringLiteral("Reads .github of every repository on GitHub again"),
                             QStringLiteral("Open pull requests"));
  lookAgain_ = bar.secondary;
  progress_ = bar.progress;
  write_ = bar.primary;
  stack->addWidget(bar.bar);
  setFooter(bar.bar);
  setDefaultButton(write_);

  // Both run on after the sheet has gone: they hold the model, not the sheet.
  connect(lookAgain_, &QPushButton::clicked, this, [this] {
    TaskHandle::start([model = model_](std::stop_token) { return model->refreshRepositories(); });
  });
  connect(write_, &QPushButton::clicked, this,
          [this] { TaskHandle::start([model = model_](std::stop_token) { return model->writeAll(); }); });
  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

std::vector<CIRepositoryWrite*> CIWriteSheet::repositoryBlocks() const { return order_; }

void CIWriteSheet::render() {
  const ProjectCIModel& model = *model_;
  loadingTask(*this, model.project().id, [model = model_]() -> QCoro::Task<void> { co_await model->refreshAll(); });
  // The followed set is replaced by the current repository models, or by none while they are
  // unknown, so a change in any of them redraws the sheet.
  followed_.follow(model.repositories().value_or(std::vector<std::shared_ptr<CIRepositoryModel>>{}), this,
                   [this] { render(); });
  setWorking(model.isWorking());
  notice_->setNotice(model.notice());

  const auto toWrite = model.repositoriesToWrite();
  const auto held = model.heldRepositories();
  // The top indicator needs work in progress with nothing yet to write. The label needs all of
  // these: not working, nothing to write and nothing held. An idle project with one held
  // repository shows neither; the held section explains it.
  statusProgress_->setVisible(model.isWorking() && toWrite.empty());
  nothingToWrite_->setVisible(!model.isWorking() && toWrite.empty() && held.empty());

  // Blocks are kept by their repository model, so an open "Before and after" stays open.
  std::map<const CIRepositoryModel*, CIRepositoryWrite*> kept;
  order_.clear();
  // Blocks start right after the label, normally at index 2, and follow the order of
  // `repositoriesToWrite`.
  int position = list_->indexOf(nothingToWrite_) + 1;
  for (const auto& repository : toWrite) {
    CIRepositoryWrite* block = nullptr;
    // A block already shown is taken out of `blocks_` and off the layout, then reinserted at its
    // new position, so a reordering moves the same widget instead of building a new one.
    if (auto found = blocks_.find(repository.get()); found != blocks_.end()) {
      block = found->second;
      blocks_.erase(found);
      list_->removeWidget(block);
    } else {
      block = new CIRepositoryWrite(repository);
    }
    list_->insertWidget(position++, block);
    kept.emplace(repository.get(), block);
    order_.push_back(block);
  }
  // Whatever is left in `blocks_` belongs to repositories no longer to write, and those blocks are
  // retired.
  for (auto& [id, gone] : blocks_) retire(gone);
  blocks_ = std::move(kept);
  renderHeld(held);

  lookAgain_->setEnabled(!model.isWorking());
  progress_->setVisible(model.isWorking());
  // With nothing to write the button keeps the plain label; otherwise the label carries the count.
  write_->setText(toWrite.empty()
                      ? QStringLiteral("Open pull requests")
                      : QStringLiteral("Open ") + qtext(Wording::count(static_cast<std::int64_t>(toWrite.size()),
                                                                       "pull request")));
  write_->setEnabled(!toWrite.empty() && !model.isWorking());
}

void CIWriteSheet::renderHeld(const std::vector<ProjectCIModel::Held>& held) {
  // Redraws only when the held list differs from the one drawn, or when the section's presence
  // disagrees with it. An empty list with no section returns at once.
  if (held == drawnHeld_ && (held_ != nullptr) == !held.empty()) return;
  drawnHeld_ = held;
  retire(held_);
  held_ = nullptr;
  if (held.empty()) return;
  auto* entries = new QWidget;
  QVBoxLayout* stack = column(entries, 8);
  for (const ProjectCIModel::Held& repository : held) {
    auto* entry = new QWidget;
    QVBoxLayout* texts = column(entry, 2);
    texts->addWidget(plainTextLabel(qtext(repository.name), Tokens::font(Tokens::FontSize::body, QFont::Medium),
                                    Tokens::Colors::text, true));
    WrappingText* reason = ReviewParts::captionLine({});
    reason->setCodeFormattedText(repository.reason);
    texts->addWidget(reason);
    stack->addWidget(entry);
  }
  held_ = new PageSection(QStringLiteral("Not written now"), std::nullopt, nullptr, card(entries, 16));
  // Inserted at `count() - 1`, just before the trailing stretch, so the held section always
  // follows every block.
  list_->insertWidget(list_->count() - 1, held_);
}

}  // namespace qv
