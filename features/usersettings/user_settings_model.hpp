#pragma once
// The person's own settings on this computer, as the "My settings" page shows them: what a write
// would change in ~/.claude/settings.json and in the managed statusline beside it, what the
// person chose for each value changed by hand since the last write (keep it on this computer,
// save it to the account, let it go), the values this computer keeps for itself and the
// settings of the file the account does not hold. The page writes the files, undoes the last
// write, takes file values and an own statusline command into the account, edits the account's
// two layers and compares the person's computers.
//
// The model does no file, store or backend work of its own: every such step is a call of the
// person's `UserSettingsSync`. One model per signed-in person, made with `create` and held by
// `std::shared_ptr`; read and changed on the user-interface thread only. Operations never fail
// to their caller: a failure becomes the one problem notice. No operation waits for another or
// refuses to start while one runs; the busy flag and the notice belong to whichever step set
// them last. Operations that need a review (or an own statusline) return at once without one,
// with no notice. Worked-out values are computed on every read.

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "backend/backend.hpp"
#include "editor/layer_editor_model.hpp"
#include "json/json_value.hpp"
#include "repository/drift_decisions.hpp"
#include "runtime/observable_model.hpp"
#include "runtime/tasks.hpp"
#include "settings/settings_file.hpp"
#include "settings/settings_file_store.hpp"
#include "statusline/statusline_builder_model.hpp"
#include "text/text_diff.hpp"
#include "usersettings/devices_comparison_model.hpp"
#include "wording/notice.hpp"
#include "writes/user_settings_sync.hpp"

namespace qv {

// What happens to a value changed by hand in the person's own file: this computer keeps it for
// itself, the account takes it (so every computer gets it), or the next write puts the
// account's value back.
enum class DriftChoice { keepOnThisDevice, saveToAccount, discard };

// One value of this computer's settings or statusline override.
struct KeptValue {
  KeyPath path;  // from the top of the override
  JSONValue value;
  SettingsKind kind = SettingsKind::settings;

  // The kind's raw name, NUL, then the path's keys joined by NUL: a path and a kind name one
  // value, and the same path under two kinds two.
  std::string id() const;

  friend bool operator==(const KeptValue&, const KeptValue&) = default;
};

class UserSettingsModel final : public ObservableModel, public std::enable_shared_from_this<UserSettingsModel> {
  Q_OBJECT

  struct Private {};
  // What the busy frame gives for an outcome (a `std::expected`): whether it failed, when it
  // has no value; else the value or none.
  template <typename Outcome>
  using Performed = std::conditional_t<std::is_void_v<typename Outcome::value_type>, bool,
                                       std::optional<typename Outcome::value_type>>;

 public:
  using Review = UserSettingsSync::Review;
  using OwnStatusline = UserSettingsSync::OwnStatusline;
  using Decisions = DriftDecisions<DriftChoice>;

  static constexpr std::string_view upToDateText = "The files are up to date.";
  static constexpr std::string_view writtenStatuslineText = "Written the statusline.";
  static constexpr std::string_view undoneFileText = "The file is as it was before the last write.";
  static constexpr std::string_view undoneFilesText = "The files are as they were before the last write.";
  static constexpr std::string_view adoptedStatuslineText =
      "Your statusline is in your account. Write the files to use it here.";
  static constexpr std::string_view keptStatuslineText = "Your statusline stays below your lines, on this computer.";

  // `target` is the signed-in person's (scope `user`). Reads nothing: the first `runReview` loads
  // everything. `tasks` must outlive the model.
  static std::shared_ptr<UserSettingsModel> create(LayerTarget target, std::shared_ptr<Backend> backend,
                                                   UserSettingsSync sync, Tasks& tasks);
  UserSettingsModel(Private, LayerTarget target, std::shared_ptr<Backend> backend, UserSettingsSync sync,
                    Tasks& tasks);

  // The editors of the account's settings and statusline layers, the builder over the second,
  // and the comparison of the person's computers (over the settings editor).
  const std::shared_ptr<LayerEditorModel>& editor() const { return editor_; }
  const std::shared_ptr<LayerEditorModel>& statuslineEditor() const { return statuslineEditor_; }
  const std::shared_ptr<StatuslineBuilderModel>& statuslineBuilder() const { return statuslineBuilder_; }
  const std::shared_ptr<DevicesComparisonModel>& devices() const { return devices_; }
  // None until the first review succeeds; a failed review keeps the last one.
  const std::optional<Review>& review() const { return review_; }
  const std::optional<WriteReceipt>& lastWrite() const { return lastWrite_; }
  // The settings file as last read; empty when it is missing or blank.
  const JSONObject& fileContent() const { return fileContent_; }
  const Decisions& decisions() const { return decisions_; }
  const Decisions& statuslineDecisions() const { return statuslineDecisions_; }
  bool isWorking() const { return isWorking_; }
  const std::optional<Notice>& notice() const { return notice_; }
  // A statusline command of the person's own that the file runs.
  const std::optional<OwnStatusline>& ownStatusline() const { return ownStatusline_; }
  const UserSettingsSync& sync() const { return sync_; }

  // Each stores its value and emits changed() only when it differs from the stored one.
  void setIsWorking(bool working) { set(isWorking_, working); }
  void setNotice(std::optional<Notice> notice) { replace(notice_, std::move(notice)); }

  // ---- Worked out on every read ----
  std::optional<TextDiff> settingsDiff() const;
  std::optional<TextDiff> statuslineDiff() const;
  // The file's top-level keys that neither the account's layer (once the editor loaded it) nor
  // the last write's managed values hold.
  std::vector<std::string> fileOnlyKeys() const;
  // The settings override's values, then the statusline override's; nested objects are entered,
  // lists and empty objects are values.
  std::vector<KeptValue> keptValues() const;
  std::vector<DriftChange> openSettingsDecisions() const;
  std::vector<DriftChange> openStatuslineDecisions() const;
  // `statuslineDecisions()` for every kind but `settings`.
  const Decisions& decisions(SettingsKind kind) const;
  // There is something to write and every value changed by hand is decided.
  bool canWrite() const;

  // ---- Operations ----
  // Both editors load their layers, then a review is taken and the computers compared: what the
  // page runs when it is shown and the periodic check runs. (`review()` is the review it keeps.)
  QCoro::Task<void> runReview();
  // A review is taken (the notice stays unless it fails) and the computers compared again.
  QCoro::Task<void> reload();
  // Saves the editor's layer; only a save is followed by `reload`.
  QCoro::Task<void> saveEditor();
  QCoro::Task<void> saveStatuslineEditor();
  // Writes what the review plans. Nothing while any value changed by hand waits for a decision.
  QCoro::Task<void> write();
  // Puts back every file of the last write.
  QCoro::Task<void> undo();
  // Decides one change of the settings file (`settings`) or of the statusline configuration
  // (`statusline`). A decision is recorded only when its step worked; a change kept or saved
  // that leaves nothing to write and nothing open is written at once, a discarded one never.
  QCoro::Task<void> resolve(DriftChange change, DriftChoice choice, SettingsKind kind);
  // This computer stops keeping the value: the next write puts the account's value back.
  QCoro::Task<void> useAccountValue(KeptValue kept);
  // The own statusline command goes under "after" of the account's statusline layer.
  QCoro::Task<void> adoptOwnStatusline();
  // The own command stays, below the managed lines, on this computer only.
  QCoro::Task<void> keepOwnStatusline();
  // The managed statusline replaces the own command, which is not offered again.
  QCoro::Task<void> replaceOwnStatusline();
  // Takes these top-level keys of the file into the account's settings layer and writes the file.
  QCoro::Task<void> takeFileValues(std::vector<std::string> keys);

 private:
  void setReview(std::optional<Review> review) { set(review_, std::move(review)); }
  void setLastWrite(std::optional<WriteReceipt> receipt) { set(lastWrite_, std::move(receipt)); }
  void setFileContent(JSONObject content) { set(fileContent_, std::move(content)); }
  void setDecisions(Decisions decisions) { set(decisions_, std::move(decisions)); }
  void setStatuslineDecisions(Decisions decisions) { set(statuslineDecisions_, std::move(decisions)); }
  void setOwnStatusline(std::optional<OwnStatusline> own) { set(ownStatusline_, std::move(own)); }

  // The busy frame of every service step: the flag is up while `step` runs, the notice is
  // cleared at the start unless `keepNotice`, and a failure becomes the problem notice. Gives
  // whether the step failed, or its value or none. Callers keep `step` alive until the task ends.
  template <typename Step>
  QCoro::Task<Performed<WorkingOutcome<Step>>> perform(bool keepNotice, Step& step);
  // `perform` of one blocking call of the sync (run through `tasks`), the notice cleared.
  template <typename Call>
  QCoro::Task<Performed<std::invoke_result_t<Call&>>> performCall(Call& call);
  // Takes a review, then the last write, the file and the own statusline, storing each as it
  // comes; the first failure ends it and keeps what was stored before.
  QCoro::Task<UserSyncResult<void>> loadReview();

  std::shared_ptr<LayerEditorModel> editor_;
  std::shared_ptr<LayerEditorModel> statuslineEditor_;
  std::shared_ptr<StatuslineBuilderModel> statuslineBuilder_;
  std::shared_ptr<DevicesComparisonModel> devices_;
  std::optional<Review> review_;
  std::optional<WriteReceipt> lastWrite_;
  JSONObject fileContent_;
  Decisions decisions_;
  Decisions statuslineDecisions_;
  bool isWorking_ = false;
  std::optional<Notice> notice_;
  std::optional<OwnStatusline> ownStatusline_;
  UserSettingsSync sync_;
  Tasks& tasks_;
};

}  // namespace qv
