#include "usersettings/user_settings_model.hpp"

#include <fmt/format.h>

#include "platform/process_runner.hpp"
#include "wording/busy_frame.hpp"
#include "wording/wording.hpp"

namespace qv {

namespace {

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// The file the person's statusline reaches, for the settings editor. The sync is a copy of the
// model's, so the editor never holds the model.
QCoro::Task<std::optional<std::vector<ReachedFile>>> reachOwnFile(UserSettingsSync sync, Tasks& tasks) {
  const UserSettingsSync* held = &sync;
  auto reaching = tasks.run([held] { return held->statuslineReach(); });
  auto reached = co_await reaching;
  if (!reached) co_return std::nullopt;
  co_return std::vector<ReachedFile>{std::move(*reached)};
}

// What the devices comparison runs after it saved values to the account: a reload, while the
// model still exists.
QCoro::Task<void> reloadWhileAlive(std::weak_ptr<UserSettingsModel> weak) {
  const auto model = weak.lock();
  if (!model) co_return;
  co_await model->reload();
}

void flatten(const JSONObject& object, KeyPath& prefix, SettingsKind kind, std::vector<KeptValue>& kept) {
  for (const auto& member : object.members) {
    prefix.push_back(member.key);
    const JSONObject* nested = member.value.ifObject();
    if (nested && !nested->isEmpty()) {
      flatten(*nested, prefix, kind, kept);
    } else {
      kept.push_back({prefix, member.value, kind});
    }
    prefix.pop_back();
  }
}

}  // namespace

std::string KeptValue::id() const {
  std::string text(rawValue(kind));
  for (const auto& key : path) {
    text += '\0';
    text += key;
  }
  return text;
}

std::shared_ptr<UserSettingsModel> UserSettingsModel::create(LayerTarget target, std::shared_ptr<Backend> backend,
                                                             UserSettingsSync sync, Tasks& tasks) {
  auto model = std::make_shared<UserSettingsModel>(Private{}, target, std::move(backend), std::move(sync), tasks);
  // Held weakly: the devices model lives inside this one.
  model->devices_->setChanged([weak = std::weak_ptr<UserSettingsModel>(model)] { return reloadWhileAlive(weak); });
  return model;
}

UserSettingsModel::UserSettingsModel(Private, LayerTarget target, std::shared_ptr<Backend> backend,
                                     UserSettingsSync sync, Tasks& tasks)
    : sync_(std::move(sync)), tasks_(tasks) {
  const SettingsCatalog& catalog = SettingsCatalog::shared();
  LayerEditorModel::Reach reach = [sync = sync_, &tasks] { return reachOwnFile(sync, tasks); };
  editor_ = std::make_shared<LayerEditorModel>(target, SettingsKind::settings, backend, tasks, catalog, std::move(reach));
  statuslineEditor_ = std::make_shared<LayerEditorModel>(target, SettingsKind::statusline, backend, tasks, catalog);
  statuslineBuilder_ = std::make_shared<StatuslineBuilderModel>(
      statuslineEditor_, Statusline::Target::user, StatuslinePreview(std::make_shared<ProcessRunner>()), tasks);
  devices_ = std::make_shared<DevicesComparisonModel>(target, editor_, std::move(backend), sync_, catalog, tasks);
}

// ---- Busy frame and review ----

template <typename Step>
QCoro::Task<UserSettingsModel::Performed<WorkingOutcome<Step>>> UserSettingsModel::perform(bool keepNotice,
                                                                                            Step& step) {
  auto self = shared_from_this();
  auto outcome = co_await runBusy(*this, step, keepNotice);
  if constexpr (std::is_void_v<typename decltype(outcome)::value_type>) {
    co_return !outcome.has_value();
  } else {
    if (!outcome) co_return std::nullopt;
    co_return std::move(*outcome);
  }
}

template <typename Call>
QCoro::Task<UserSettingsModel::Performed<std::invoke_result_t<Call&>>> UserSettingsModel::performCall(Call& call) {
  auto self = shared_from_this();
  auto step = [this, &call] { return tasks_.run(call); };
  co_return co_await perform(false, step);
}

QCoro::Task<UserSyncResult<void>> UserSettingsModel::loadReview() {
  auto self = shared_from_this();
  const UserSettingsSync* sync = &sync_;
  auto reviewing = tasks_.run([sync] { return sync->review(); });
  auto reviewed = co_await reviewing;
  if (!reviewed) co_return std::unexpected(std::move(reviewed.error()));
  // The own statusline is asked for this review, whatever another operation stores meanwhile.
  const Review review = *reviewed;
  Decisions settings = decisions_;
  settings.prune(review.drift(SettingsKind::settings));
  Decisions statusline = statuslineDecisions_;
  statusline.prune(review.drift(SettingsKind::statusline));
  setReview(std::move(*reviewed));
  setDecisions(std::move(settings));
  setStatuslineDecisions(std::move(statusline));

  auto readingLastWrite = tasks_.run([sync] { return sync->lastWrite(); });
  auto last = co_await readingLastWrite;
  if (!last) co_return std::unexpected(std::move(last.error()));
  setLastWrite(std::move(*last));

  auto readingFile = tasks_.run([sync] { return sync->readSettingsFile(); });
  auto file = co_await readingFile;
  if (!file) co_return std::unexpected(std::move(file.error()));
  setFileContent(std::move(*file));

  const Review* asked = &review;
  auto readingOwn = tasks_.run([sync, asked] { return sync->ownStatusline(*asked); });
  auto own = co_await readingOwn;
  if (!own) co_return std::unexpected(std::move(own.error()));
  setOwnStatusline(std::move(*own));
  co_return UserSyncResult<void>();
}

// ---- Worked out on every read ----

std::optional<TextDiff> UserSettingsModel::settingsDiff() const {
  if (!review_) return std::nullopt;
  const SettingsReview& settings = review_->review;
  return TextDiff(view(settings.current), settings.result);
}

std::optional<TextDiff> UserSettingsModel::statuslineDiff() const {
  if (!review_ || !review_->statusline) return std::nullopt;
  const SettingsReview& configuration = review_->statusline->configuration;
  return TextDiff(view(configuration.current), configuration.result);
}

std::vector<std::string> UserSettingsModel::fileOnlyKeys() const {
  const auto& layer = editor_->layer();
  if (!layer) return {};
  static const JSONObject nothingManaged;
  const JSONObject& previous = review_ ? review_->review.previous : nothingManaged;
  std::vector<std::string> keys;
  for (const auto& member : fileContent_.members) {
    if (!layer->content.getValue(member.key) && !previous.getValue(member.key)) keys.push_back(member.key);
  }
  return keys;
}

std::vector<KeptValue> UserSettingsModel::keptValues() const {
  std::vector<KeptValue> kept;
  if (!review_) return kept;
  KeyPath prefix;
  flatten(review_->deviceOverride, prefix, SettingsKind::settings, kept);
  flatten(review_->statuslineOverride, prefix, SettingsKind::statusline, kept);
  return kept;
}

std::vector<DriftChange> UserSettingsModel::openSettingsDecisions() const {
  if (!review_) return {};
  return decisions_.open(review_->drift(SettingsKind::settings));
}

std::vector<DriftChange> UserSettingsModel::openStatuslineDecisions() const {
  if (!review_) return {};
  return statuslineDecisions_.open(review_->drift(SettingsKind::statusline));
}

const UserSettingsModel::Decisions& UserSettingsModel::decisions(SettingsKind kind) const {
  return kind == SettingsKind::settings ? decisions_ : statuslineDecisions_;
}

bool UserSettingsModel::canWrite() const {
  return review_ && review_->hasChanges() && openSettingsDecisions().empty() && openStatuslineDecisions().empty();
}

// ---- Operations ----

QCoro::Task<void> UserSettingsModel::runReview() {
  auto self = shared_from_this();
  // Each editor's failure stays its own notice.
  co_await editor_->load();
  co_await statuslineEditor_->load();
  co_await reload();
}

QCoro::Task<void> UserSettingsModel::reload() {
  auto self = shared_from_this();
  auto step = [this] { return loadReview(); };
  co_await perform(true, step);
  co_await devices_->refresh();
}

QCoro::Task<void> UserSettingsModel::saveEditor() {
  auto self = shared_from_this();
  const bool saved = co_await editor_->save();
  if (saved) co_await reload();
}

QCoro::Task<void> UserSettingsModel::saveStatuslineEditor() {
  auto self = shared_from_this();
  const bool saved = co_await statuslineEditor_->save();
  if (saved) co_await reload();
}

QCoro::Task<void> UserSettingsModel::write() {
  auto self = shared_from_this();
  // Whether anything is to change is not asked here: a decision that settled the last change
  // writes through this, and a write of nothing says the files are up to date.
  if (!review_ || !openSettingsDecisions().empty() || !openStatuslineDecisions().empty()) co_return;
  const Review review = *review_;
  auto call = [this, &review] { return sync_.write(review); };
  const auto written = co_await performCall(call);
  if (written) {
    const std::optional<WriteReceipt>& receipt = *written;
    if (!receipt) {
      setNotice(Notice::success(std::string(upToDateText)));
    } else if (!review.review.plan.empty()) {
      // The file is named as the page names it: under the home folder as "~/…".
      setNotice(Notice::success("Written to " + Wording::describePath(review.file.string(), Wording::homeFolder()) +
                                "."));
    } else {
      setNotice(Notice::success(std::string(writtenStatuslineText)));
    }
  }
  co_await reload();
}

QCoro::Task<void> UserSettingsModel::undo() {
  auto self = shared_from_this();
  auto call = [this] { return sync_.undoLastWrite(); };
  const bool failed = co_await performCall(call);
  // Said of the review shown when the undo ended, before the next one is taken.
  if (!failed) {
    const bool withStatusline = review_ && review_->statusline;
    setNotice(Notice::success(std::string(withStatusline ? undoneFilesText : undoneFileText)));
  }
  co_await reload();
}

QCoro::Task<void> UserSettingsModel::resolve(DriftChange change, DriftChoice choice, SettingsKind kind) {
  auto self = shared_from_this();
  if (!review_) co_return;
  const Review review = *review_;
  auto call = [this, &change, &review, choice, kind]() -> UserSyncResult<void> {
    switch (choice) {
      case DriftChoice::keepOnThisDevice: return sync_.setDeviceOverrideValue(change, review, kind);
      case DriftChoice::saveToAccount: {
        // The saved layer is read again by the editor below.
        auto saved = sync_.saveValueToAccount(change, review, kind);
        if (!saved) return std::unexpected(std::move(saved.error()));
        return {};
      }
      case DriftChoice::discard: return sync_.removeDeviceOverrideValue(change.path, review, kind);
    }
    return {};
  };
  const bool failed = co_await performCall(call);
  if (!failed && (kind == SettingsKind::settings || kind == SettingsKind::statusline)) {
    Decisions made = decisions(kind);
    made.decide(choice, change);
    kind == SettingsKind::settings ? setDecisions(std::move(made)) : setStatuslineDecisions(std::move(made));
  }
  if (choice == DriftChoice::saveToAccount) {
    co_await (kind == SettingsKind::settings ? editor_ : statuslineEditor_)->load();
  }
  co_await reload();
  // A kept or saved change that was the last thing in the way is written at once; a discarded
  // one waits for the person to write.
  if (choice != DriftChoice::discard && review_ && !review_->hasChanges()) co_await write();
}

QCoro::Task<void> UserSettingsModel::useAccountValue(KeptValue kept) {
  auto self = shared_from_this();
  if (!review_) co_return;
  const Review review = *review_;
  auto call = [this, &kept, &review] { return sync_.removeDeviceOverrideValue(kept.path, review, kept.kind); };
  co_await performCall(call);
  co_await reload();
}

QCoro::Task<void> UserSettingsModel::adoptOwnStatusline() {
  auto self = shared_from_this();
  if (!review_ || !ownStatusline_) co_return;
  const Review review = *review_;
  const OwnStatusline own = *ownStatusline_;
  auto call = [this, &own, &review] { return sync_.adoptOwnStatusline(own, review); };
  const auto adopted = co_await performCall(call);
  if (adopted) setNotice(Notice::success(std::string(adoptedStatuslineText)));
  co_await statuslineEditor_->load();
  co_await reload();
}

QCoro::Task<void> UserSettingsModel::keepOwnStatusline() {
  auto self = shared_from_this();
  if (!review_ || !ownStatusline_) co_return;
  const Review review = *review_;
  const OwnStatusline own = *ownStatusline_;
  auto call = [this, &own, &review] { return sync_.keepOwnStatuslineOnThisDevice(own, review); };
  const bool failed = co_await performCall(call);
  if (!failed) setNotice(Notice::success(std::string(keptStatuslineText)));
  co_await reload();
}

QCoro::Task<void> UserSettingsModel::replaceOwnStatusline() {
  auto self = shared_from_this();
  if (!ownStatusline_) co_return;
  const std::string command = ownStatusline_->command;
  auto call = [this, &command] { return sync_.rememberReplacedStatusline(command); };
  co_await performCall(call);
  co_await reload();
}

QCoro::Task<void> UserSettingsModel::takeFileValues(std::vector<std::string> keys) {
  auto self = shared_from_this();
  auto call = [this, &keys] { return sync_.adoptSettingsFile(keys); };
  const auto adopted = co_await performCall(call);
  if (adopted) {
    setNotice(Notice::success(keys.size() == 1 ? std::string("1 setting is in your account now.")
                                               : fmt::format("{} settings are in your account now.", keys.size())));
  }
  co_await editor_->load();
  co_await reload();
}

}  // namespace qv
