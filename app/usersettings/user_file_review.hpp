#pragma once
// What the person's account would make of ~/.claude/settings.json on this computer, before
// anything is written: the keys only the file has (ticked and taken into the account), values
// changed by hand since the last write with a choice each, what writing does and the file
// before and after, what the validation found, the statusline folder, the write, "Look again"
// and the undo of the last write, and the values this computer keeps for itself.
//
// Everything shown comes from the person's `UserSettingsModel`; the view keeps only the keys
// ticked for taking in (`chosen`), for as long as it lives. It draws in one queued render per
// turn of the event loop and keeps every part whose input did not change, so ticks, focus and
// selections survive the model's other changes. Keys, paths and values are outside text: they
// show as typed, in the code font, on one line.

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/busy_indicator.hpp"
#include "kit/buttons.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/queued_render.hpp"
#include "kit/running_actions.hpp"
#include "review/diff_view.hpp"
#include "review/drift_list.hpp"
#include "review/review_views.hpp"
#include "review/statusline_files_review.hpp"
#include "usersettings/user_settings_model.hpp"

namespace qv {

// One value this computer keeps for itself, with the button that gives it back to the account.
class KeptValueRow final : public QWidget {
  Q_OBJECT

 public:
  KeptValueRow(const KeptValue& kept, QWidget* parent = nullptr);

  QLabel* pathView() const { return path_; }
  QLabel* valueView() const { return value_; }
  ActionButton* useAccountButton() const { return button_; }

 private:
  QLabel* path_;
  QLabel* value_;
  ActionButton* button_;
};

class UserFileReview final : public QWidget {
  Q_OBJECT

 public:
  explicit UserFileReview(std::shared_ptr<UserSettingsModel> model, QWidget* parent = nullptr);

  const std::shared_ptr<UserSettingsModel>& model() const { return model_; }
  // The ticked keys, also those no longer in the file.
  const std::set<std::string>& chosen() const { return chosen_; }

  NoticeBanner* noticeBanner() const { return notice_; }
  // Before the first review: the indicator while the model works, else "Look again".
  BusyIndicator* firstReviewIndicator() const { return firstBusy_; }
  ActionButton* firstLookAgainButton() const { return firstLookAgain_; }
  // The parts of a review; hidden while there is none.
  QWidget* reviewView() const { return review_; }

  WrappingText* fileView() const { return file_; }
  // Null when not shown.
  Badge* notThereBadge() const { return notThere_; }
  Badge* keptBadge() const { return keptBadge_; }

  PageSection* fileOnlySection() const { return fileOnly_; }
  // One per key only the file has, in the file's order; each box's text is its key.
  const std::vector<QCheckBox*>& keyBoxes() const { return boxes_; }
  const std::vector<QLabel*>& keyValueViews() const { return boxValues_; }
  ActionButton* takeInButton() const { return takeIn_; }
  TextLinkButton* chooseButton() const { return choose_; }

  PageSection* driftSection() const { return driftSection_; }
  DriftList<DriftChoice>* driftList() const { return drift_; }
  PageSection* planSection() const { return planSection_; }
  PlanList* planList() const { return plan_; }
  PageSection* diffSection() const { return diffSection_; }
  DiffView* diffView() const { return diff_; }
  PageSection* findingsSection() const { return findingsSection_; }
  ReviewFindings* findingsView() const { return findings_; }
  StatuslineFilesReview<DriftChoice>* statuslineView() const { return statusline_; }

  ActionButton* writeButton() const { return write_; }
  ActionButton* lookAgainButton() const { return lookAgain_; }
  BusyIndicator* workingIndicator() const { return busy_; }
  ActionButton* undoButton() const { return undo_; }
  QLabel* writeNote() const { return writeNote_; }

  PageSection* keptSection() const { return keptSection_; }
  std::vector<KeptValueRow*> keptRows() const;

 private:
  // The operations of the buttons, one running at a time each.
  enum class Action { reload, takeIn, resolve, write, undo, useAccount };

  void render();
  void renderFileLine(const UserSettingsModel::Review& review);
  void renderFileOnly(bool locked);
  void renderWriteRow(const UserSettingsModel::Review& review, bool locked);
  void renderKept(bool locked);
  void startAction(Action action, LoadingAction operation);
  void startTakeIn();
  void chooseAllOrNone();
  // The ticked keys that the file still has alone, in its order.
  std::vector<std::string> chosenFileOnlyKeys(const std::vector<std::string>& keys) const;

  std::shared_ptr<UserSettingsModel> model_;
  std::set<std::string> chosen_;
  RunningActions actions_;
  QueuedRender* redraw_ = nullptr;

  NoticeBanner* notice_;
  BusyIndicator* firstBusy_;
  ActionButton* firstLookAgain_;
  QWidget* review_;

  WrappingText* file_;
  QWidget* fileLine_;
  Badge* notThere_ = nullptr;
  Badge* keptBadge_ = nullptr;

  PageSection* fileOnly_;
  QWidget* boxList_;
  std::vector<std::pair<std::string, std::string>> shownKeys_;  // key, value text
  std::vector<QCheckBox*> boxes_;
  std::vector<QLabel*> boxValues_;
  ActionButton* takeIn_;
  TextLinkButton* choose_;

  PageSection* driftSection_;
  DriftList<DriftChoice>* drift_;
  PageSection* planSection_;
  PlanList* plan_;
  PageSection* diffSection_;
  DiffView* diff_;
  PageSection* findingsSection_;
  ReviewFindings* findings_;
  StatuslineFilesReview<DriftChoice>* statusline_;

  ActionButton* write_;
  ActionButton* lookAgain_;
  BusyIndicator* busy_;
  ActionButton* undo_;
  QLabel* writeNote_;

  PageSection* keptSection_;
  RowsBase* keptRows_;
};

}  // namespace qv
