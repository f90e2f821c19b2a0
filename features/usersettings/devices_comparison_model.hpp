#pragma once
// The person's computers side by side: what each last told of its settings file and of its
// statusline configuration, grouped by the values they share and marked where the account's
// layers hold them already. Values can be taken into the account's settings layer, and a
// computer can be taken off the account (it registers again the next time the application runs
// on it).
//
// Held by `std::shared_ptr`; read and changed on the user-interface thread only. Operations
// never fail to their caller: a failure becomes the problem notice. No operation refuses to
// start while another runs. Comparisons and names are worked out on every read.

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/backend.hpp"
#include "editor/layer_editor_model.hpp"
#include "runtime/observable_model.hpp"
#include "runtime/tasks.hpp"
#include "settings/repository_comparison.hpp"
#include "settings/settings_catalog.hpp"
#include "wording/notice.hpp"
#include "writes/user_settings_sync.hpp"

namespace qv {

class DevicesComparisonModel final : public ObservableModel,
                                     public std::enable_shared_from_this<DevicesComparisonModel> {
  Q_OBJECT

 public:
  // The owner's reaction to values saved to the account; runs on the user-interface thread.
  using Changed = std::function<QCoro::Task<void>()>;
  // A device's display name and the key paths of the values it kept back as secret-looking.
  using LeftOut = std::pair<std::string, std::vector<KeyPath>>;

  static constexpr std::string_view unsavedChangesText =
      "Your settings have changes that are not saved. Save them or put them back first.";

  // `target` is the signed-in person's; `editor` edits the account's settings layer there.
  // `tasks` must outlive the model.
  DevicesComparisonModel(LayerTarget target, std::shared_ptr<LayerEditorModel> editor, std::shared_ptr<Backend> backend,
                         UserSettingsSync sync, SettingsCatalog catalog, Tasks& tasks);

  const LayerTarget& target() const { return target_; }
  const std::shared_ptr<LayerEditorModel>& editor() const { return editor_; }
  // None until the first successful listing.
  const std::optional<std::vector<Device>>& devices() const { return devices_; }
  const std::optional<UUID>& thisDevice() const { return thisDevice_; }
  // The account's layers' contents; none until read.
  const std::optional<JSONObject>& settingsLayer() const { return settingsLayer_; }
  const std::optional<JSONObject>& statuslineLayer() const { return statuslineLayer_; }
  bool isWorking() const { return isWorking_; }
  const std::optional<Notice>& notice() const { return notice_; }

  void setChanged(Changed changed) { changed_ = std::move(changed); }
  // Each stores its value and emits changed() only when it differs from the stored one.
  void setIsWorking(bool working) { set(isWorking_, working); }
  void setNotice(std::optional<Notice> notice) { replace(notice_, std::move(notice)); }

  // ---- Worked out on every read ----
  // Devices in list order; the second of a name reads "<name> (2)", the third "<name> (3)".
  std::unordered_map<UUID, std::string> deviceNames() const;
  std::optional<std::string> thisDeviceName() const;
  // The devices that told of the kind and whose file read (a missing file takes part).
  std::vector<std::string> comparedDeviceNames(SettingsKind kind) const;
  // The settings files without "statusLine"; only "statusLine"; the statusline configurations.
  std::optional<RepositoryComparison> settingsComparison() const;
  std::optional<RepositoryComparison> statusLineSettingComparison() const;
  std::optional<RepositoryComparison> statuslineComparison() const;
  // Only where the kept-back values are: their values never reach the account.
  std::vector<LeftOut> leftOutByDevice(SettingsKind kind) const;

  // Registers this computer, then lists the devices and reads both layers at once. A failed
  // registration is reported and the rest goes on; what was read before a failed read stays.
  QCoro::Task<void> refresh();
  // Takes the entries the account does not hold yet into its settings layer, then reloads the
  // editor and tells the owner (or refreshes). Refused while the editor holds unsaved text.
  QCoro::Task<bool> saveToAccount(std::vector<RepositoryComparison::Entry> entries);
  // Takes the device off the account and off the list, the list also when the backend refused.
  QCoro::Task<void> removeDevice(UUID id);

 private:
  std::optional<RepositoryComparison> comparison(SettingsKind kind, const std::optional<JSONObject>& layer,
                                                 const MergeRules& rules) const;
  // The busy frame around a blocking call: `perform` gives the call's value or none; `attempt`
  // whether it failed. Callers keep `call` alive until the task ends.
  template <typename Call>
  QCoro::Task<std::optional<typename std::invoke_result_t<Call&>::value_type>> perform(Call& call);
  template <typename Call>
  QCoro::Task<bool> attempt(Call& call);

  LayerTarget target_;
  std::shared_ptr<LayerEditorModel> editor_;
  std::optional<std::vector<Device>> devices_;
  std::optional<UUID> thisDevice_;
  std::optional<JSONObject> settingsLayer_;
  std::optional<JSONObject> statuslineLayer_;
  bool isWorking_ = false;
  std::optional<Notice> notice_;
  std::shared_ptr<Backend> backend_;
  UserSettingsSync sync_;
  SettingsCatalog catalog_;
  Changed changed_;
  Tasks& tasks_;
};

}  // namespace qv
