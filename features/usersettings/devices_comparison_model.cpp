#include "usersettings/devices_comparison_model.hpp"

#include <fmt/format.h>

#include <map>

#include "catalog/statusline.hpp"
#include "repository/layer_take.hpp"
#include "wording/busy_frame.hpp"

namespace qv {

namespace {

constexpr std::string_view statusLineKey = "statusLine";

bool underStatusLine(const RepositoryComparison::Entry& entry) {
  return !entry.path.empty() && entry.path.front() == statusLineKey;
}

}  // namespace

DevicesComparisonModel::DevicesComparisonModel(LayerTarget target, std::shared_ptr<LayerEditorModel> editor,
                                               std::shared_ptr<Backend> backend, UserSettingsSync sync,
                                               SettingsCatalog catalog, Tasks& tasks)
    : target_(target),
      editor_(std::move(editor)),
      backend_(std::move(backend)),
      sync_(std::move(sync)),
      catalog_(std::move(catalog)),
      tasks_(tasks) {}

template <typename Call>
QCoro::Task<std::optional<typename std::invoke_result_t<Call&>::value_type>> DevicesComparisonModel::perform(
    Call& call) {
  auto self = shared_from_this();
  auto operation = [this, &call] { return tasks_.run(call); };
  auto outcome = co_await runBusy(*this, operation);
  if (!outcome) co_return std::nullopt;
  co_return std::move(*outcome);
}

template <typename Call>
QCoro::Task<bool> DevicesComparisonModel::attempt(Call& call) {
  auto self = shared_from_this();
  auto operation = [this, &call] { return tasks_.run(call); };
  const auto outcome = co_await runBusy(*this, operation);
  co_return !outcome.has_value();
}

// ---- Names and comparisons ----

std::unordered_map<UUID, std::string> DevicesComparisonModel::deviceNames() const {
  std::unordered_map<UUID, std::string> names;
  if (!devices_) return names;
  std::map<std::string, int> seen;
  for (const Device& device : *devices_) {
    const int count = ++seen[device.name];
    names[device.id] = count == 1 ? device.name : fmt::format("{} ({})", device.name, count);
  }
  return names;
}

std::optional<std::string> DevicesComparisonModel::thisDeviceName() const {
  if (!thisDevice_) return std::nullopt;
  auto names = deviceNames();
  const auto found = names.find(*thisDevice_);
  if (found == names.end()) return std::nullopt;
  return std::move(found->second);
}

std::vector<std::string> DevicesComparisonModel::comparedDeviceNames(SettingsKind kind) const {
  std::vector<std::string> compared;
  if (!devices_) return compared;
  const auto names = deviceNames();
  for (const Device& device : *devices_) {
    const auto told = device.told.find(kind);
    if (told == device.told.end() || told->second.report.state == DeviceReport::State::unread) continue;
    compared.push_back(names.at(device.id));
  }
  return compared;
}

std::optional<RepositoryComparison> DevicesComparisonModel::comparison(SettingsKind kind,
                                                                       const std::optional<JSONObject>& layer,
                                                                       const MergeRules& rules) const {
  if (!devices_ || !layer) return std::nullopt;
  const auto names = deviceNames();
  std::vector<RepositoryComparison::NamedObject> compared;
  std::vector<std::string> unread;
  for (const Device& device : *devices_) {
    const auto told = device.told.find(kind);
    if (told == device.told.end()) continue;
    const DeviceReport& report = told->second.report;
    const std::string& name = names.at(device.id);
    switch (report.state) {
      case DeviceReport::State::missing:
        compared.push_back({name, std::nullopt});
        break;
      case DeviceReport::State::unread:
        unread.push_back(name);
        break;
      case DeviceReport::State::read:
        compared.push_back({name, report.content});
        break;
    }
  }
  return RepositoryComparison::fromObjects(compared, std::move(unread), *layer, rules);
}

std::optional<RepositoryComparison> DevicesComparisonModel::settingsComparison() const {
  const auto all = comparison(SettingsKind::settings, settingsLayer_, catalog_.mergeRules());
  if (!all) return std::nullopt;
  return all->filtered([](const RepositoryComparison::Entry& entry) { return !underStatusLine(entry); });
}

std::optional<RepositoryComparison> DevicesComparisonModel::statusLineSettingComparison() const {
  const auto all = comparison(SettingsKind::settings, settingsLayer_, catalog_.mergeRules());
  if (!all) return std::nullopt;
  return all->filtered(underStatusLine);
}

std::optional<RepositoryComparison> DevicesComparisonModel::statuslineComparison() const {
  return comparison(SettingsKind::statusline, statuslineLayer_, Statusline::mergeRules());
}

std::vector<DevicesComparisonModel::LeftOut> DevicesComparisonModel::leftOutByDevice(SettingsKind kind) const {
  std::vector<LeftOut> leftOut;
  if (!devices_) return leftOut;
  const auto names = deviceNames();
  for (const Device& device : *devices_) {
    const auto told = device.told.find(kind);
    if (told == device.told.end() || told->second.report.leftOut.empty()) continue;
    leftOut.emplace_back(names.at(device.id), told->second.report.leftOut);
  }
  return leftOut;
}

// ---- Operations ----

QCoro::Task<void> DevicesComparisonModel::refresh() {
  auto self = shared_from_this();
  setIsWorking(true);
  // The notice stays as it is unless something fails; the last failure is the one shown.
  std::optional<Notice> problem;
  const UserSettingsSync* sync = &sync_;
  auto registering = tasks_.run([sync] { return sync->registerThisDevice(); });
  const auto registered = co_await registering;
  if (!registered) problem = Notice::fromError(registered.error());

  auto readingID = tasks_.run([sync] { return sync->deviceID(); });
  const auto id = co_await readingID;
  if (!id) {
    problem = Notice::fromError(id.error());
  } else {
    set(thisDevice_, *id);
    // The three reads run at once and are taken in this order; after a failure the others are
    // still awaited (a backend call cannot be stopped midway) and their results dropped.
    Backend* backend = backend_.get();
    const LayerTarget target = target_;
    auto devicesRead = tasks_.run([backend] { return backend->listDevices(); });
    auto settingsRead = tasks_.run([backend, &target] { return backend->readSettings(target, SettingsKind::settings); });
    auto statuslineRead =
        tasks_.run([backend, &target] { return backend->readSettings(target, SettingsKind::statusline); });
    bool failed = false;
    auto devices = co_await devicesRead;
    if (!devices) {
      problem = Notice::fromError(devices.error());
      failed = true;
    } else {
      set(devices_, std::move(*devices));
    }
    auto settings = co_await settingsRead;
    if (!failed && !settings) {
      problem = Notice::fromError(settings.error());
      failed = true;
    } else if (!failed) {
      set(settingsLayer_, std::move(settings->content));
    }
    auto statusline = co_await statuslineRead;
    if (!failed && !statusline) {
      problem = Notice::fromError(statusline.error());
    } else if (!failed) {
      set(statuslineLayer_, std::move(statusline->content));
    }
  }
  if (problem) setNotice(std::move(problem));
  setIsWorking(false);
}

QCoro::Task<bool> DevicesComparisonModel::saveToAccount(std::vector<RepositoryComparison::Entry> entries) {
  auto self = shared_from_this();
  std::erase_if(entries, [](const RepositoryComparison::Entry& entry) { return entry.inLayers; });
  if (entries.empty()) co_return false;
  if (editor_->hasChanges()) {
    setNotice(Notice::problem(std::string(unsavedChangesText)));
    co_return false;
  }
  // The layer is read afresh here: the one cached for the comparison may be stale.
  auto take = [this, &entries] {
    return takeEntriesIntoLayer(*backend_, target_, LayerFile::user, entries, catalog_);
  };
  const auto saved = co_await perform(take);
  if (!saved) co_return false;
  co_await editor_->load();
  if (changed_) {
    // A copy: the owner may set another callback while this one runs.
    const Changed changed = changed_;
    co_await changed();
  } else {
    co_await refresh();
  }
  setNotice(Notice::success(entries.size() == 1
                                ? fmt::format("{} is in your account now.", fmt::join(entries.front().path, "."))
                                : fmt::format("{} settings are in your account now.", entries.size())));
  co_return true;
}

QCoro::Task<void> DevicesComparisonModel::removeDevice(UUID id) {
  auto self = shared_from_this();
  Backend* backend = backend_.get();
  auto remove = [backend, id] { return backend->removeDevice(id); };
  co_await attempt(remove);
  // Off the list either way; after a failed removal the next refresh lists it again.
  if (devices_) {
    change(devices_, [&id](std::optional<std::vector<Device>>& devices) {
      std::erase_if(*devices, [&id](const Device& device) { return device.id == id; });
    });
  }
}

}  // namespace qv
