/*
 * Builds and redraws the sheet in which the CI configuration is edited, reviewed and saved. The
 * constructor lays out a notice banner, then a scrolling column holding a loading indicator and
 * the review section, then a bottom bar with two buttons. Every change signalled by the
 * configuration model or its repository model calls render, which asks for the first load, shows
 * or retires the unreadable banner, remakes the form when the model's load count moves, and sets
 * the buttons. The primary button walks two steps kept in the model, reviewing and then writing,
 * each run as a detached task.
 */
#include "ci/ci_config_sheet.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>

#include <algorithm>
#include <utility>

#include "ci/ci_view_parts.hpp"
#include "kit/code_text.hpp"
#include "kit/loading_task.hpp"
#include "kit/plain_text_label.hpp"
#include "runtime/task_handle.hpp"

namespace qv {

using namespace CIViewParts;

namespace {

// Runs `operation` of the model in a task of its own that holds the model, not the sheet.
template <typename Operation>
void startDetached(const std::shared_ptr<CIConfigModel>& model, Operation operation) {
  // The lambda holds its own copy of the shared pointer, so the model stays alive while the
  // operation runs even if the sheet has closed; the stop token is ignored.
  TaskHandle::start([model, operation](std::stop_token) { return operation(*model); });
}

}  // namespace

// The content widget is made here so the same pointer reaches both the SheetFrame base and the
// body of the other constructor.
CIConfigSheet::CIConfigSheet(std::shared_ptr<CIConfigModel> model, QWidget* parent)
    : CIConfigSheet(std::move(model), parent, new QWidget) {}

CIConfigSheet::CIConfigSheet(std::shared_ptr<CIConfigModel> model, QWidget* parent, QWidget* content)
    : SheetFrame(QStringLiteral("CI of ") + qtext(model->repository()->repository().fullName()),
                 QStringLiteral("The keys of .github/ci.json worth a form. Everything else in the file stays as it "
                                "is, in its place. Saving opens a pull request; nothing changes until it is merged."),
                 sheetWidth, content, parent),
      model_(std::move(model)) {
  QVBoxLayout* stack = column(content, 16);
  notice_ = new NoticeBanner;
  stack->addWidget(notice_);

  // The loading indicator goes at index 0 and the review section at index 1; render places the
  // unreadable banner and the form by the positions of these two, so this order must hold.
  area_ = CIViewParts::scrollingColumn(column_, 24, scrollHeight);
  loading_ = new BusyIndicator;
  column_->insertWidget(0, loading_, 0, Qt::AlignLeft);

  // What saving does: made once and kept, so an open "Before and after" stays open across
  // reviews.
  auto* review = new QWidget;
  reviewStack_ = column(review, 12);
  permission_ = new WorkflowsPermissionBanner;
  reviewStack_->addWidget(permission_);
  QFont captionFont = codeFont();
  captionFont.setPixelSize(static_cast<int>(Tokens::FontSize::label));
  reviewStack_->addWidget(plainTextLabel(QStringLiteral(".github/ci.json"), captionFont, Tokens::Colors::text));
  diff_ = new DiffView;
  reviewStack_->addWidget(diff_);
  // The callback captures the model, not the sheet, and writes the choice into the model; the
  // model's change signal then brings it back through render and renderReview.
  plan_ = new CIPlanReview([model = model_](const std::string& path, bool on) { model->setReplacing(path, on); });
  reviewStack_->addWidget(plan_);
  reviewSection_ = new PageSection(QStringLiteral("What saving does"),
                                   QStringLiteral("One pull request from quorvalent/ci: ci.json, the files it renders, "
                                                  "and the lock."),
                                   nullptr, review);
  column_->insertWidget(1, reviewSection_);
  stack->addWidget(area_);

  const CIViewParts::BottomBar bar = CIViewParts::bottomBar(
      QStringLiteral("Start again"), QStringLiteral("Takes the file as it is on the default branch"),
      QStringLiteral("Review the change"));
  startAgain_ = bar.secondary;
  progress_ = bar.progress;
  primary_ = bar.primary;
  stack->addWidget(bar.bar);
  setFooter(bar.bar);
  setDefaultButton(primary_);

  // Start again reloads; if the load moves the model's load count, the next render remakes the
  // form so every field shows the file's value.
  connect(startAgain_, &QPushButton::clicked, this,
          [this] { startDetached(model_, [](CIConfigModel& model) { return model.load(); }); });
  connect(primary_, &QPushButton::clicked, this, [this] { primary(); });
  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  // The repository model carries the working state and the notice, so its changes also need a
  // redraw.
  connect(model_->repository().get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

void CIConfigSheet::primary() {
  // The button is enabled only when its step's operation may run; the model checks again.
  if (model_->review()) {
    startDetached(model_, [](CIConfigModel& model) { return model.write(); });
  } else {
    startDetached(model_, [](CIConfigModel& model) { return model.reviewChanges(); });
  }
}

void CIConfigSheet::render() {
  const CIConfigModel& model = *model_;
  const CIRepositoryModel& repository = *model.repository();
  // A model loaded before keeps its edits: the load runs only until the first one has ended.
  loadingTask(*this, repository.id(), [model = model_]() -> QCoro::Task<void> {
    if (!model->isLoaded()) co_await model->load();
  });
  setWorking(repository.isWorking());
  notice_->setNotice(repository.notice());
  loading_->setVisible(!model.isLoaded());

  const bool unreadable = model.isLoaded() && model.unreadable().has_value();
  // The banner is replaced only when the message differs, so a redraw with the same message keeps
  // the widget; it sits right below the loading indicator.
  if (unreadable && (unreadable_ == nullptr || unreadable_->text() != qtext(*model.unreadable()))) {
    retire(unreadable_);
    unreadable_ = new Banner(qtext(*model.unreadable()), Tone::danger);
    column_->insertWidget(column_->indexOf(loading_) + 1, unreadable_);
  } else if (!unreadable && unreadable_ != nullptr) {
    retire(unreadable_);
    unreadable_ = nullptr;
  }

  const bool showsForm = model.isLoaded() && !unreadable;
  // Every load makes the form anew, so each field takes the loaded value.
  if (fields_ != nullptr && (!showsForm || formLoads_ != model.loads())) {
    retire(fields_);
    fields_ = nullptr;
  }
  if (showsForm && fields_ == nullptr) {
    // formLoads_ records the load count this form was made from. For example, a form made at count
    // 1 survives every edit; once Start again brings the count to 2, the check above retires it
    // and a new one is made here.
    fields_ = new CIConfigFields(model_);
    formLoads_ = model.loads();
    // Inserting at the review section's index puts the form just above it, giving loading,
    // unreadable banner, form, review.
    column_->insertWidget(column_->indexOf(reviewSection_), fields_);
  }
  // This must follow the form step, because renderReview hides the review while fields_ is null.
  renderReview();

  startAgain_->setEnabled(!repository.isWorking());
  progress_->setVisible(repository.isWorking());
  if (model.review()) {
    primary_->setText(QStringLiteral("Open a pull request"));
    primary_->setEnabled(!model.planEntries().empty() && !repository.isWorking());
  } else {
    primary_->setText(QStringLiteral("Review the change"));
    // For example, a shown form with one edit, no listed problems and an idle repository enables
    // the button; any problem the model lists disables it.
    primary_->setEnabled(showsForm && model.hasChanges() && model.problems().empty() && !repository.isWorking());
  }
}

void CIConfigSheet::renderReview() {
  const CIConfigModel& model = *model_;
  // The review needs the form too, so an unreadable file hides it even when the model still holds
  // a review.
  const bool shown = model.review().has_value() && fields_ != nullptr;
  reviewSection_->setVisible(shown);
  if (!shown) return;
  permission_->setVisible(model.repository()->lacksWorkflowsPermission());
  const std::optional<std::string> note = model.printWidthNote();
  // The banner is remade only when the note's text changes or its presence disagrees with the
  // banner, so an unchanged note keeps its widget; it goes just below the permission banner.
  if (note != drawnPrintWidth_ || (note.has_value() != (printWidth_ != nullptr))) {
    drawnPrintWidth_ = note;
    retire(printWidth_);
    printWidth_ = nullptr;
    if (note) {
      printWidth_ = new Banner(qtext(*note), Tone::warning);
      reviewStack_->insertWidget(reviewStack_->indexOf(permission_) + 1, printWidth_);
    }
  }
  diff_->setDiff(model.textDiff());
  // CIPlanReview skips the redraw when these inputs are unchanged, which keeps open disclosures
  // and check boxes as they are.
  plan_->setInputs({model.review(), model.replacing(), model.repository()->isWorking()});
  refit();
}

void CIConfigSheet::refit() {
  // The review's texts wrap: their heights are known only once laid out at the column's width,
  // after the scroll area sized the column. Measured again, the column takes its whole height.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  column_->invalidate();
  QWidget* inside = area_->widget();
  const int width = area_->viewport()->width();
  // The height is the larger of the viewport's and the measured one: with a viewport 512 high,
  // content needing 300 is stretched to 512, while content needing 700 keeps 700 and scrolls.
  inside->resize(width, std::max(area_->viewport()->height(), inside->heightForWidth(width)));
}

}  // namespace qv
