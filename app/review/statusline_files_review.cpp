#include "review/statusline_files_review.hpp"

#include <QHBoxLayout>

#include "kit/code_text.hpp"
#include "kit/tokens.hpp"
#include "review/leading_symbol.hpp"
#include "review/review_parts.hpp"
#include "review/review_texts.hpp"

namespace qv {

using ReviewTexts::toQt;

StatuslineFilesView::StatuslineFilesView(DriftListView* drift, QWidget* parent)
    : QWidget(parent),
      drift_(drift),
      driftSection_(new PageSection(toQt(ReviewTexts::statuslineDriftTitle), toQt(ReviewTexts::statuslineDriftNote),
                                    nullptr, drift)) {
  ReviewParts::column(this, Tokens::Space::xl)->addWidget(driftSection_);
  build();
}

PageSection* StatuslineFilesView::driftSection() const {
  return driftSection_->isVisibleTo(this) ? driftSection_ : nullptr;
}

void StatuslineFilesView::setReview(std::string place, StatuslineReview statusline, std::optional<TextDiff> diff) {
  if (statusline_ && place == placeText_ && statusline == *statusline_ && diff == diffInput_) return;
  placeText_ = std::move(place);
  statusline_ = std::move(statusline);
  diffInput_ = std::move(diff);
  build();
}

void StatuslineFilesView::build() {
  for (QWidget* part : std::initializer_list<QWidget*>{header_, changes_, diffSection_}) ReviewParts::retire(part);
  header_ = nullptr;
  place_ = nullptr;
  noLines_ = nullptr;
  changes_ = nullptr;
  diffSection_ = nullptr;
  removals_.clear();
  left_ = nullptr;
  runner_ = nullptr;
  plan_ = nullptr;
  diff_ = nullptr;
  const StatuslineReview shown = statusline_.value_or(StatuslineReview{});

  // The header: the symbol, the place and, for a statusline with nothing to show, "No lines".
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(static_cast<int>(Tokens::Space::s));
  place_ = ReviewParts::codeLine(placeText_, true);
  row->addWidget(place_, 0);
  if (!shown.needsRunner) {
    noLines_ = new Badge(toQt(ReviewTexts::noLines), Tone::neutral);
    row->addWidget(noLines_, 0, Qt::AlignTop);
  }
  row->addStretch(1);
  header_ = new LeadingSymbol("terminal", Tokens::Colors::secondaryText, line, place_);
  auto* stack = static_cast<QVBoxLayout*>(layout());
  stack->insertWidget(0, header_);

  driftSection_->setVisible(!shown.configuration.drift.empty());
  buildChanges();
  if (changes_ != nullptr) stack->addWidget(changes_);
  if (diffSection_ != nullptr) stack->addWidget(diffSection_);
}

void StatuslineFilesView::buildChanges() {
  const StatuslineReview shown = statusline_.value_or(StatuslineReview{});
  auto* content = new QWidget;
  QVBoxLayout* parts = ReviewParts::column(content, Tokens::Space::s);
  if (!shown.removals.empty()) {
    std::vector<QWidget*> lines;
    for (const auto& removal : shown.removals) {
      removals_.push_back(ReviewParts::codeLine(ReviewTexts::changeLine("Remove", removal.name), false));
      lines.push_back(removals_.back());
    }
    parts->addWidget(ReviewParts::linesCard(lines, Tokens::Space::xxs));
    if (!shown.left.empty()) {
      WrappingText* sentence = ReviewParts::captionLine(toQt(ReviewTexts::statuslineLeft));
      sentence->setFont(Tokens::font(Tokens::FontSize::caption, QFont::Medium));
      std::vector<QWidget*> kept{sentence};
      for (const auto& name : shown.left) kept.push_back(ReviewParts::codeLine(name, true));
      left_ = ReviewParts::linesCard(kept, Tokens::Space::xxs);
      parts->addWidget(left_);
    }
    changes_ = new PageSection(toQt(ReviewTexts::statuslineChangesTitle), toQt(ReviewTexts::statuslineRemovalNote),
                               nullptr, content);
    return;
  }
  if (!shown.hasChanges()) {
    delete content;
    return;
  }
  if (shown.runnerToWrite()) {
    runner_ = ReviewParts::textLine(toQt(shown.runner ? ReviewTexts::replaceRunner : ReviewTexts::addRunner),
                                    Tokens::font(Tokens::FontSize::body), Tokens::Colors::text);
    parts->addWidget(ReviewParts::linesCard({runner_}, 0));
  }
  if (!shown.configuration.plan.empty()) {
    plan_ = new PlanList;
    plan_->setPlan(shown.configuration.plan);
    parts->addWidget(plan_);
  }
  // Only script files change: the title and note stand alone.
  if (runner_ == nullptr && plan_ == nullptr) {
    delete content;
    content = nullptr;
  }
  changes_ = new PageSection(toQt(ReviewTexts::statuslineChangesTitle), toQt(ReviewTexts::statuslineChangesNote),
                             nullptr, content);
  if (diffInput_ && (diffInput_->addedCount() > 0 || diffInput_->removedCount() > 0)) {
    diff_ = new DiffView(*diffInput_);
    diffSection_ = new PageSection(toQt(ReviewTexts::statuslineDiffTitle), std::nullopt, nullptr, diff_);
  }
}

}  // namespace qv
