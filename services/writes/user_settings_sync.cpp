#include "writes/user_settings_sync.hpp"

#include <algorithm>
#include <map>
#include <stop_token>
#include <system_error>
#include <utility>

#include "catalog/statusline.hpp"
#include "platform/read_group.hpp"
#include "posix/home_folder.hpp"
#include "review/review_drift.hpp"
#include "settings/device_report.hpp"
#include "settings/layer_merge.hpp"

namespace qv {

namespace fs = std::filesystem;

// ---- The review's derived values ----

bool UserSettingsSync::Review::hasChanges() const {
  if (!review.plan.empty()) return true;
  return statusline && statusline->hasChanges();
}

std::size_t UserSettingsSync::Review::changeCount() const {
  return review.plan.size() + (statusline ? statusline->changeCount() : 0);
}

std::vector<DriftChange> UserSettingsSync::Review::allDrift() const { return ReviewDrift::all(review, statusline); }

std::vector<DriftChange> UserSettingsSync::Review::drift(SettingsKind kind) const {
  return ReviewDrift::of(kind, review, statusline);
}

const JSONObject& UserSettingsSync::Review::override(SettingsKind kind) const {
  return kind == SettingsKind::settings ? deviceOverride : statuslineOverride;
}

fs::path UserSettingsSync::Review::statuslineFolder() const { return UserSettingsSync::statuslineFolder(file); }

fs::path UserSettingsSync::Review::statuslineConfigurationFile() const {
  return statuslineFolder() / Statusline::configurationName;
}

fs::path UserSettingsSync::Review::statuslineScriptFile() const { return statuslineFolder() / Statusline::scriptName; }

// ---- Paths ----

fs::path UserSettingsSync::defaultFile() { return fs::path(homeFolder()) / ".claude" / "settings.json"; }

fs::path UserSettingsSync::statuslineFolder(const fs::path& settingsFile) {
  return settingsFile.parent_path() / Statusline::folder;
}

std::expected<std::optional<UserSettingsSync::FolderEntries>, SettingsFileStoreError> UserSettingsSync::folderEntries(
    const fs::path& folder) {
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  if (error) return std::unexpected(SettingsFileStoreError::fileSystem(error, folder));
  if (!fs::is_directory(status)) return std::nullopt;

  FolderEntries entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    // The settings file store's lock files are its own, not entries of the statusline.
    if (SettingsFileStore::isLockFileName(name)) continue;
    const fs::file_status entry = it->symlink_status(error);
    if (error) return std::unexpected(SettingsFileStoreError::fileSystem(error, it->path()));
    (fs::is_regular_file(entry) ? entries.files : entries.others).push_back(std::move(name));
  }
  if (error) return std::unexpected(SettingsFileStoreError::fileSystem(error, folder));
  std::sort(entries.files.begin(), entries.files.end());
  std::sort(entries.others.begin(), entries.others.end());
  return entries;
}

UserSyncResult<fs::path> UserSettingsSync::resolvedFile(const fs::path& path) const {
  auto resolved = resolveSymbolicLinks(path);
  if (!resolved) return userSyncFailure(SettingsFileStoreError::fileSystem(resolved.error(), path));
  return std::move(*resolved);
}

JSONObject UserSettingsSync::mergedStatusline(const SettingsLayer& statuslineLayer,
                                              const JSONObject& statuslineOverride) {
  // This computer's override goes over the account's layer.
  const JSONObject contents[] = {statuslineLayer.content, statuslineOverride};
  return Layers::merge(contents, Statusline::mergeRules());
}

// ---- This computer ----

UserSyncResult<UUID> UserSettingsSync::deviceID() const {
  auto id = device.loadDeviceID();
  if (!id) return userSyncFailure(std::move(id.error()));
  return *id;
}

UserSyncResult<void> UserSettingsSync::registerThisDevice() const {
  const auto id = deviceID();
  if (!id) return std::unexpected(id.error());
  const DeviceRegistration registration{*id, thisDevice.name, std::string(DeviceRegistration::thisPlatform),
                                        thisDevice.appVersion};
  if (auto registered = backend->registerDevice(registration); !registered) return userSyncFailure(registered.error());

  const std::pair<fs::path, SettingsKind> reported[] = {
      {file, SettingsKind::settings},
      {statuslineFolder(file) / Statusline::configurationName, SettingsKind::statusline},
  };
  for (const auto& [path, kind] : reported) {
    const auto text = files.read(path);
    if (!text) return userSyncFailure(text.error());
    if (auto sent = backend->reportDeviceFile(DeviceReport::fromText(*text), kind, *id); !sent) {
      return userSyncFailure(sent.error());
    }
  }
  return {};
}

// ---- Review ----

UserSyncResult<UserSettingsSync::Review> UserSettingsSync::review() const {
  const auto account = signedInAccount();
  if (!account) return std::unexpected(account.error());
  ReadGroup<BackendError> group;
  const auto read = [this, &account](SettingsKind kind) {
    return [backend = backend, target = LayerTarget::user(account->id), kind](std::stop_token) {
      return backend->readSettings(target, kind);
    };
  };
  const auto settings = group.start(read(SettingsKind::settings));
  const auto statusline = group.start(read(SettingsKind::statusline));
  auto layer = group.await(settings);
  if (!layer) return userSyncFailure(std::move(layer.error()));
  auto statuslineLayer = group.await(statusline);
  if (!statuslineLayer) return userSyncFailure(std::move(statuslineLayer.error()));
  return computeReview(*layer, *statuslineLayer, *account);
}

UserSyncResult<UserSettingsSync::Review> UserSettingsSync::computeReview(const SettingsLayer& layer,
                                                                         const SettingsLayer& statuslineLayer,
                                                                         const Account& account) const {
  auto deviceOverride = device.deviceOverride(account.id, SettingsKind::settings);
  if (!deviceOverride) return userSyncFailure(std::move(deviceOverride.error()));
  auto statuslineOverride = device.deviceOverride(account.id, SettingsKind::statusline);
  if (!statuslineOverride) return userSyncFailure(std::move(statuslineOverride.error()));
  const JSONObject merged = mergedStatusline(statuslineLayer, *statuslineOverride);

  const auto managedFile = [this](const fs::path& path, SettingsKind kind) -> UserSyncResult<JSONObject> {
    const auto resolved = resolvedFile(path);
    if (!resolved) return std::unexpected(resolved.error());
    auto record = device.managedFile(*resolved, kind);
    if (!record) return userSyncFailure(std::move(record.error()));
    return *record ? std::move((*record)->managed) : JSONObject();
  };
  const auto readText = [this](const fs::path& path) -> UserSyncResult<std::optional<std::string>> {
    auto text = files.read(path);
    if (!text) return userSyncFailure(std::move(text.error()));
    return std::move(*text);
  };

  auto previous = managedFile(file, SettingsKind::settings);
  if (!previous) return std::unexpected(std::move(previous.error()));
  const Statusline::Output output = Statusline::output(Statusline::Target::user, JSONObject(), merged);

  const fs::path folder = statuslineFolder(file);
  std::map<std::string, std::string> listedTexts;
  for (const Statusline::File& listed : Statusline::files(merged)) {
    auto text = readText(folder / listed.name);
    if (!text) return std::unexpected(std::move(text.error()));
    if (*text) listedTexts.emplace(listed.name, std::move(**text));
  }

  auto current = readText(file);
  if (!current) return std::unexpected(std::move(current.error()));
  const SettingsReview::Layer layers[] = {{layer, LayerFile::user}};
  auto settingsReview = SettingsReview::compute(layers, *deviceOverride, JSONObject(), merged, Statusline::Target::user,
                                                std::nullopt, *previous, *current, catalog);
  if (!settingsReview) return userSyncFailure(std::move(settingsReview.error()));

  auto previousConfiguration = managedFile(folder / Statusline::configurationName, SettingsKind::statusline);
  if (!previousConfiguration) return std::unexpected(std::move(previousConfiguration.error()));
  auto configurationText = readText(folder / Statusline::configurationName);
  if (!configurationText) return std::unexpected(std::move(configurationText.error()));
  auto runnerText = readText(folder / Statusline::scriptName);
  if (!runnerText) return std::unexpected(std::move(runnerText.error()));
  auto entries = folderEntries(folder);
  if (!entries) return userSyncFailure(std::move(entries.error()));

  const SettingsLayer statuslineLayers[] = {statuslineLayer};
  std::optional<std::vector<std::string>> found;
  std::vector<std::string> others;
  if (*entries) {
    found = std::move((*entries)->files);
    others = std::move((*entries)->others);
  }
  auto statusline = StatuslineReview::compute(Statusline::Target::user, output, merged, settingsReview->result,
                                              *previousConfiguration, *configurationText, *runnerText, listedTexts,
                                              found, others, layerVersions(statuslineLayers));
  if (!statusline) return userSyncFailure(std::move(statusline.error()));

  return Review{file,
                layer,
                std::move(*deviceOverride),
                std::move(*settingsReview),
                statuslineLayer,
                std::move(*statuslineOverride),
                std::move(*statusline)};
}

UserSyncResult<ReachedFile> UserSettingsSync::statuslineReach() const {
  const auto account = signedInAccount();
  if (!account) return std::unexpected(account.error());
  auto layer = backend->readSettings(LayerTarget::user(account->id), SettingsKind::statusline);
  if (!layer) return userSyncFailure(std::move(layer.error()));
  auto statuslineOverride = device.deviceOverride(account->id, SettingsKind::statusline);
  if (!statuslineOverride) return userSyncFailure(std::move(statuslineOverride.error()));
  return ReachedFile{std::string(ownFileName), mergedStatusline(*layer, *statuslineOverride)};
}

}  // namespace qv
