/*
 * Draws what saving does: a banner for a missing workflows permission, one row per file in the
 * plan, and the review that holds those rows. CIPlanReview is fed inputs made of the review, the
 * set of replaced paths and whether the repository is busy. setInputs redraws everything when the
 * review or that set changes, but only enables or disables the replace boxes when just the busy
 * flag changes. Each CIPlanRow turns its entry's action into a symbol, a colour and a sentence,
 * offers a replace box for asked entries, and shows a "Before and after" disclosure whose open
 * state showsDiff_ keeps per path across redraws.
 */
#include "ci/ci_plan_review.hpp"

#include <QHBoxLayout>

#include <utility>

#include "ci/ci_model.hpp"
#include "ci/ci_view_parts.hpp"
#include "kit/code_text.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/symbols.hpp"
#include "review/diff_view.hpp"
#include "review/review_parts.hpp"
#include "text/text_diff.hpp"
#include "wording/explanation.hpp"

namespace qv {

using namespace CIViewParts;

// WorkflowsPermissionBanner

WorkflowsPermissionBanner::WorkflowsPermissionBanner(QWidget* parent)
    : Banner(qtext(std::string(Explanation::workflowsPermissionText)), Tone::danger, nullptr, parent) {}

// CIPlanRow

std::string CIPlanRow::symbolOf(CIPlanAction action) {
  // The none and leave actions fall through to the plain circle below, as they do for the colour.
  switch (action) {
    case CIPlanAction::add: return "plus.circle.fill";
    case CIPlanAction::update: return "pencil.circle.fill";
    case CIPlanAction::changed:
    case CIPlanAction::own: return "exclamationmark.triangle.fill";
    case CIPlanAction::remove: return "minus.circle.fill";
    case CIPlanAction::none:
    case CIPlanAction::leave: break;
  }
  return "circle";
}

const Tokens::AdaptiveColor& CIPlanRow::colourOf(CIPlanAction action) {
  switch (action) {
    case CIPlanAction::add: return Tokens::Colors::success;
    case CIPlanAction::update: return Tokens::Colors::accent;
    case CIPlanAction::changed:
    case CIPlanAction::own: return Tokens::Colors::warning;
    case CIPlanAction::remove: return Tokens::Colors::danger;
    case CIPlanAction::none:
    case CIPlanAction::leave: break;
  }
  return Tokens::Colors::secondaryText;
}

QString CIPlanRow::description(CIPlanAction action, bool isReplaced) {
  // The choice sentence is added only for the changed and own actions, whose rows ask whether to
  // replace; none gives an empty description.
  const QString choice = isReplaced ? QStringLiteral("Replaced with Quorvalent's.")
                                    : QStringLiteral("Stays as it is unless you replace it.");
  switch (action) {
    case CIPlanAction::add: return QStringLiteral("Added.");
    case CIPlanAction::update: return QStringLiteral("Updated: it holds what Quorvalent wrote last time.");
    case CIPlanAction::changed: return QStringLiteral("Changed after Quorvalent wrote it. ") + choice;
    case CIPlanAction::own: return QStringLiteral("Not written by Quorvalent. ") + choice;
    case CIPlanAction::remove: return QStringLiteral("No longer part of the CI: removed.");
    case CIPlanAction::leave:
      return QStringLiteral(
          "No longer part of the CI, and changed by hand: left as it is, no longer written by Quorvalent.");
    case CIPlanAction::none: break;
  }
  return {};
}

CIPlanRow::CIPlanRow(const CIPlanEntry& entry, bool isReplaced, bool isWorking, const CIReplace& replace,
                     bool showsDiff, std::function<void(bool)> diffShown, QWidget* parent)
    : QWidget(parent), entry_(entry), symbol_(symbolOf(entry.action)) {
  QVBoxLayout* stack = column(this, 4);
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  const Tokens::AdaptiveColor& colour = colourOf(entry.action);
  auto* mark = new QLabel;
  Symbols::show(*mark, symbol_, colour, 14);
  mark->setFixedSize(14, 16);
  mark->setAlignment(Qt::AlignCenter);
  // An empty accessible name for the symbol leaves the path and the description to carry the
  // meaning.
  mark->setAccessibleName({});
  head->addWidget(mark, 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QFont pathFont = codeFont();
  pathFont.setPixelSize(static_cast<int>(Tokens::FontSize::label));
  path_ = ReviewParts::textLine(qtext(entry.path), pathFont, Tokens::Colors::text);
  description_ = plainTextLabel(description(entry.action, isReplaced), Tokens::font(Tokens::FontSize::caption),
                                Tokens::Colors::secondaryText, true);
  texts->addWidget(path_);
  texts->addWidget(description_);
  head->addLayout(texts, 1);
  head->addSpacing(8);
  // Only asked entries get a box; for the rest replace_ stays null, which setInputs checks through
  // replaceBox().
  if (entry.isAsked()) {
    replace_ = new QCheckBox(QStringLiteral("Replace with Quorvalent's"));
    replace_->setChecked(isReplaced);
    replace_->setEnabled(!isWorking);
    // The box shows the chosen state only as the inputs give it back.
    connect(replace_, &QCheckBox::clicked, this, [this, replace, path = entry.path](bool checked) {
      // Qt has already flipped the box on click; flipping it back leaves the new state to the
      // rebuild that follows once the replacing set comes back changed, so a choice that is not
      // taken never shows.
      replace_->setChecked(!checked);
      replace(path, checked);
    });
    head->addWidget(replace_, 0, Qt::AlignTop);
  }
  stack->addLayout(head);

  // Leave entries have no disclosure.
  if (entry.action != CIPlanAction::leave) {
    diff_ = new Disclosure(QStringLiteral("Before and after"), [before = entry.before, after = entry.after] {
      // A missing old text becomes nullopt so the diff sees no earlier file, while a missing new
      // text becomes an empty view.
      const std::optional<std::string_view> old =
          before ? std::optional<std::string_view>(*before) : std::nullopt;
      return new DiffView(TextDiff(old, after ? std::string_view(*after) : std::string_view()));
    });
    diff_->button()->setFont(Tokens::font(Tokens::FontSize::caption));
    diff_->setOpen(showsDiff);
    // Each toggle goes to diffShown, which records it in showsDiff_ so the rebuilt row opens the
    // same way.
    connect(diff_->button(), &QToolButton::toggled, this, std::move(diffShown));
    stack->addWidget(diff_);
  }
}

// CIPlanReview

CIPlanReview::CIPlanReview(CIReplace replace, QWidget* parent)
    : QWidget(parent), replace_(std::move(replace)), stack_(column(this, 8)) {}

CIPlanReview::CIPlanReview(const CISync::Review& review, const CIReplacing& replacing, bool isWorking,
                           CIReplace replace, QWidget* parent)
    : CIPlanReview(std::move(replace), parent) {
  setInputs({review, replacing, isWorking});
}

// Asked entries come first, then every other entry with an action, each group in plan order; none
// entries never appear. For example, a plan of [add x, asked y, none z] gives [y, x].
std::vector<CIPlanEntry> CIPlanReview::rowEntries(const std::vector<CIPlanEntry>& plan) {
  std::vector<CIPlanEntry> rows;
  for (const CIPlanEntry& entry : plan) {
    if (entry.isAsked()) rows.push_back(entry);
  }
  for (const CIPlanEntry& entry : plan) {
    if (entry.action != CIPlanAction::none && !entry.isAsked()) rows.push_back(entry);
  }
  return rows;
}

// Returns the version to announce, or nothing when no lock would be written or the snapshot's lock
// text already equals the new lock's text.
std::optional<std::string> CIPlanReview::lockLine(const CISync::Review& review, const CIReplacing& replacing) {
  const std::optional<CILock> lock = review.lockAfterWrite(replacing);
  if (!lock) return std::nullopt;
  if (review.snapshot.lock && *review.snapshot.lock == lock->text()) return std::nullopt;
  return lock->version.value_or("");
}

void CIPlanReview::setInputs(Inputs inputs) {
  // After the first draw, equal inputs do nothing.
  if (drawn_ && inputs == inputs_) return;
  // For example, the same review and replacing set arriving with isWorking now true only disables
  // the replace boxes, leaving disclosures as they are.
  const bool onlyWorking = drawn_ && inputs.review == inputs_.review && inputs.replacing == inputs_.replacing;
  inputs_ = std::move(inputs);
  drawn_ = true;
  if (onlyWorking) {
    for (CIPlanRow* row : rows_) {
      if (row->replaceBox() != nullptr) row->replaceBox()->setEnabled(!inputs_.isWorking);
    }
    return;
  }
  render();
}

void CIPlanReview::render() {
  // Every redraw retires all four parts and forgets the rows, then builds them again from the
  // inputs; without a review the widget stays empty.
  retire(lockProblem_);
  retire(inLine_);
  retire(card_);
  retire(lockLine_);
  lockProblem_ = nullptr;
  inLine_ = nullptr;
  card_ = nullptr;
  lockLine_ = nullptr;
  rows_.clear();
  if (!inputs_.review) return;
  const CISync::Review& review = *inputs_.review;

  if (review.lockProblem) {
    lockProblem_ = new Banner(qtext(*review.lockProblem), Tone::warning);
    stack_->addWidget(lockProblem_);
  }
  const std::vector<CIPlanEntry> entries = rowEntries(review.plan);
  // The "every file holds" line appears only when no row is left and the review's configuration
  // equals the snapshot's.
  if (entries.empty() && review.snapshot.config && review.config == *review.snapshot.config) {
    inLine_ = plainTextLabel(QStringLiteral("Every file holds what packages/ci renders."),
                             Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText, true);
    stack_->addWidget(inLine_);
  }
  if (!entries.empty()) {
    auto* content = new QWidget;
    QVBoxLayout* list = column(content, 0);
    for (std::size_t index = 0; index < entries.size(); ++index) {
      const CIPlanEntry& entry = entries[index];
      if (index > 0) list->addWidget(new RowDivider);
      auto* row = new CIPlanRow(entry, inputs_.replacing.contains(entry.path), inputs_.isWorking, replace_,
                                showsDiff_[entry.path], [this, path = entry.path](bool open) { showsDiff_[path] = open; });
      auto* inset = new QWidget;
      QVBoxLayout* around = column(inset, 0);
      around->setContentsMargins(16, 8, 16, 8);
      around->addWidget(row);
      list->addWidget(inset);
      rows_.push_back(row);
    }
    card_ = card(content, 0);
    stack_->addWidget(card_);
  }
  // The lock caption comes last, below the card.
  if (const auto version = lockLine(review, inputs_.replacing)) {
    lockLine_ = ReviewParts::captionLine({});
    lockLine_->setCodeFormattedText("Records packages/ci " + *version + " in `" + std::string(CI::lockPath) + "`.");
    stack_->addWidget(lockLine_);
  }
}

}  // namespace qv
