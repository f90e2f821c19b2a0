#pragma once
// The review of one managed repository, in one column: the model's notice, the failure that
// stands, then what a write would do and what stands in its way (a pull request that waits, a
// repository that cannot be written, the file's own statusline and keys, MCP servers to take
// in, values changed by hand with a choice each, the planned changes with the file before and
// after, the findings, and the statusline, skills, agents, hooks, rules, MCP and plugins files),
// the actions with one sentence on what writing does, the checkouts on this computer and, for
// editors, how changes reach the repository.
//
// The review keeps two things of its own: the command of the repository's own statusline the
// person chose to let the lines replace (kept for as long as the widget lives, across new
// models of its page), and the confirmation of the write mode section. Every part is kept and
// given its new input on each redraw; a part whose input did not change is not drawn again, so
// a busy flag flipping keeps the diff, the ticks and the scroll position.

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "kit/busy_indicator.hpp"
#include "kit/buttons.hpp"
#include "kit/notices.hpp"
#include "kit/open_address.hpp"
#include "kit/queued_render.hpp"
#include "kit/running_actions.hpp"
#include "repository/checkouts_section.hpp"
#include "repository/own_keys.hpp"
#include "repository/write_mode_section.hpp"
#include "review/catalog_files_review.hpp"
#include "review/diff_view.hpp"
#include "review/drift_list.hpp"
#include "review/mcp_files_review.hpp"
#include "review/review_views.hpp"
#include "review/statusline_files_review.hpp"
#include "shell/app_model.hpp"
#include "shell/navigation.hpp"

namespace qv {

class RepositoryReview : public QWidget {
  Q_OBJECT

 public:
  RepositoryReview(std::shared_ptr<AppModel> app, Navigation& navigation, OpenAddress open,
                   std::shared_ptr<RepositorySyncModel> model, bool canEdit, QWidget* parent = nullptr);

  // The page's latest model and whether the person may edit; the parts follow at the next turn.
  void set(std::shared_ptr<RepositorySyncModel> model, bool canEdit);
  const std::shared_ptr<RepositorySyncModel>& model() const { return model_; }
  void renderNow() { render_->now(); }

  // The summary's sentence for a review the model holds now.
  static QString summaryText(const RepositorySyncModel& model);

  // The parts; null (or hidden) where a part is not shown now.
  NoticeBanner* noticeBanner() const { return notice_; }
  Banner* failureBanner() const { return failure_; }
  BusyIndicator* firstReviewBusy() const { return firstBusy_; }
  ActionButton* firstLookButton() const { return firstLook_; }
  // The parts of a review, shown while the model has one.
  QWidget* reviewParts() const { return reviewParts_; }
  Banner* waitingBanner() const { return waiting_; }
  ActionButton* openButton() const { return open_; }
  Banner* blockedBanner() const { return blocked_; }
  RepositoryOwnStatuslineCard* ownStatusline() const { return ownStatusline_; }
  RepositoryOwnKeys* ownKeys() const { return ownKeys_; }
  McpOffersCard* offersCard() const { return offers_; }
  PageSection* driftSection() const { return driftSection_; }
  DriftList<RepositoryDriftChoice>* driftList() const { return drift_; }
  PageSection* planSection() const { return planSection_; }
  PlanList* planList() const { return plan_; }
  PageSection* diffSection() const { return diffSection_; }
  DiffView* diffView() const { return diff_; }
  PageSection* findingsSection() const { return findingsSection_; }
  StatuslineFilesReview<RepositoryDriftChoice>* statuslineReview() const { return statusline_; }
  // Skills, agents, hooks and rules.
  CatalogFilesReview* filesReview(int kind) const { return files_.at(static_cast<std::size_t>(kind)); }
  McpFilesReview* mcpReview() const { return mcp_; }
  PluginsFilesReview* pluginsReview() const { return plugins_; }
  ActionButton* writeButton() const { return write_; }
  ActionButton* lookButton() const { return look_; }
  BusyIndicator* busyIndicator() const { return busy_; }
  WrappingText* summaryView() const { return summary_; }
  CheckoutsSection* checkouts() const { return checkouts_; }
  // Null for a person who may not edit.
  RepositoryWriteModeSection* writeMode() const { return writeMode_; }
  const std::optional<std::string>& replacedStatusline() const { return replacedStatusline_; }

 private:
  void render();
  void renderReview(const RepositorySyncModel::Review& review, bool locked);
  void renderWaiting(const RepositorySyncModel::Review& review);
  void renderBlocked(const RepositorySyncModel::Review& review);
  void renderOwn(const RepositorySyncModel::Review& review, bool locked);
  void refresh();

  std::shared_ptr<AppModel> app_;
  Navigation& navigation_;
  OpenAddress openAddress_;
  std::shared_ptr<RepositorySyncModel> model_;
  bool canEdit_;
  std::optional<std::string> replacedStatusline_;
  QMetaObject::Connection following_;
  QueuedRender* render_;
  RunningActions* running_;
  QVBoxLayout* stack_;

  NoticeBanner* notice_;
  QWidget* failureSlot_;
  QPointer<Banner> failure_;
  BusyIndicator* firstBusy_;
  ActionButton* firstLook_;
  QWidget* reviewParts_;
  QWidget* waitingSlot_;
  QPointer<Banner> waiting_;
  QPointer<ActionButton> open_;
  std::optional<std::pair<std::int64_t, std::string>> waitingShown_;
  QWidget* blockedSlot_;
  QPointer<Banner> blocked_;
  QWidget* ownStatuslineSlot_;
  QPointer<RepositoryOwnStatuslineCard> ownStatusline_;
  QWidget* ownKeysSlot_;
  QPointer<RepositoryOwnKeys> ownKeys_;
  McpOffersCard* offers_;
  PageSection* driftSection_;
  DriftList<RepositoryDriftChoice>* drift_;
  PageSection* planSection_;
  PlanList* plan_;
  TrustNote* trust_;
  PageSection* diffSection_;
  DiffView* diff_;
  PageSection* findingsSection_;
  ReviewFindings* findings_;
  StatuslineFilesReview<RepositoryDriftChoice>* statusline_;
  std::array<CatalogFilesReview*, 4> files_{};
  McpFilesReview* mcp_;
  PluginsFilesReview* plugins_;
  ActionButton* write_;
  ActionButton* look_;
  BusyIndicator* busy_;
  WrappingText* summary_;
  CheckoutsSection* checkouts_;
  RepositoryWriteModeSection* writeMode_ = nullptr;
};

}  // namespace qv
