#pragma once
// What the next write does to a managed statusline folder: a header naming the folder (with
// "No lines" when the statusline shows nothing), the configuration's changes made by hand with a
// choice for each, then either the files removed once the statusline is switched off (and those
// that stay), or the runner to add or replace, the configuration's planned changes and
// statusline.json before and after. The only action is the choice per change, handed to the
// page as in `DriftList`.
//
// `StatuslineFilesView` is the widget over a drift list of any choice type;
// `StatuslineFilesReview<Choice>` gives it the page's.

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "review/diff_view.hpp"
#include "review/drift_list.hpp"
#include "review/review_views.hpp"
#include "review/statusline_review.hpp"
#include "text/text_diff.hpp"

namespace qv {

class StatuslineFilesView : public QWidget {
 public:
  // Draws the parts again unless the place, review and diff equal those shown. The drift list
  // is set by the caller.
  void setReview(std::string place, StatuslineReview statusline, std::optional<TextDiff> diff);

  // The parts shown now; null where a part is not shown.
  WrappingText* placeView() const { return place_; }
  Badge* noLinesBadge() const { return noLines_; }
  PageSection* driftSection() const;
  PageSection* changesSection() const { return changes_; }
  PageSection* diffSection() const { return diffSection_; }
  // In the changes section: the removal lines, the kept names (with the sentence above them),
  // the runner sentence and the plan.
  const std::vector<WrappingText*>& removalLines() const { return removals_; }
  Card* leftCard() const { return left_; }
  WrappingText* runnerView() const { return runner_; }
  PlanList* planList() const { return plan_; }
  DiffView* diffView() const { return diff_; }
  DriftListView* driftView() const { return drift_; }

 protected:
  StatuslineFilesView(DriftListView* drift, QWidget* parent);

 private:
  void build();
  void buildChanges();

  std::string placeText_;
  std::optional<StatuslineReview> statusline_;
  std::optional<TextDiff> diffInput_;

  DriftListView* drift_;
  PageSection* driftSection_;
  QWidget* header_ = nullptr;
  WrappingText* place_ = nullptr;
  Badge* noLines_ = nullptr;
  PageSection* changes_ = nullptr;
  PageSection* diffSection_ = nullptr;
  std::vector<WrappingText*> removals_;
  Card* left_ = nullptr;
  WrappingText* runner_ = nullptr;
  PlanList* plan_ = nullptr;
  DiffView* diff_ = nullptr;
};

template <typename Choice>
class StatuslineFilesReview final : public StatuslineFilesView {
 public:
  using Resolve = typename DriftList<Choice>::Resolve;

  explicit StatuslineFilesReview(Resolve resolve, QWidget* parent = nullptr)
      : StatuslineFilesView(new DriftList<Choice>(std::move(resolve)), parent) {}

  // `place` names the folder as the page words it; `resolve` gets each choice pressed.
  void set(std::string place, StatuslineReview statusline, std::optional<TextDiff> diff,
           const DriftDecisions<Choice>& decisions, std::vector<DriftOption<Choice>> options, bool isWorking) {
    static_cast<DriftList<Choice>*>(driftView())
        ->set(statusline.configuration.drift, decisions, std::move(options), isWorking);
    setReview(std::move(place), std::move(statusline), std::move(diff));
  }
};

}  // namespace qv
