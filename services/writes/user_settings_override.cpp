#include <algorithm>
#include <iterator>
#include <utility>

#include "catalog/statusline.hpp"
#include "settings/settings_validator.hpp"
#include "writes/user_settings_sync.hpp"

namespace qv {

namespace fs = std::filesystem;

UserSyncResult<Account> UserSettingsSync::signedInAccount() const {
  auto account = backend->currentAccount();
  if (!account) return userSyncFailure(BackendError::notSignedIn());
  return std::move(*account);
}

UserSyncResult<void> UserSettingsSync::setDeviceOverrideValue(const DriftChange& change, const Review& review,
                                                              SettingsKind kind) const {
  const auto account = signedInAccount();
  if (!account) return std::unexpected(account.error());
  if (!change.found) return {};  // removed from the file: nothing to keep
  JSONObject override = review.override(kind);
  override.setValueAtPath(change.path, *change.found);
  if (auto stored = device.saveDeviceOverride(account->id, kind, override, now()); !stored) {
    return userSyncFailure(std::move(stored.error()));
  }
  return {};
}

UserSyncResult<void> UserSettingsSync::removeDeviceOverrideValue(const KeyPath& path, const Review& review,
                                                                 SettingsKind kind) const {
  const auto account = signedInAccount();
  if (!account) return std::unexpected(account.error());
  JSONObject override = review.override(kind);
  if (path.empty() || !override.getValueAtPath(path)) return {};
  override.setValueAtPath(path, std::nullopt);
  if (auto stored = device.saveDeviceOverride(account->id, kind, override, now()); !stored) {
    return userSyncFailure(std::move(stored.error()));
  }
  return {};
}

UserSyncResult<SettingsLayer> UserSettingsSync::saveValueToAccount(const DriftChange& change, const Review& review,
                                                                   SettingsKind kind) const {
  SettingsLayer layer = kind == SettingsKind::settings ? review.layer : review.statuslineLayer;
  switch (change.kind) {
    case DriftChange::Kind::changed:
      layer.content.setValueAtPath(change.path, change.found);
      break;
    case DriftChange::Kind::removed:
      layer.content.setValueAtPath(change.path, std::nullopt);
      break;
    case DriftChange::Kind::itemRemoved: {
      JSONValue::Array kept;
      const auto value = layer.content.getValueAtPath(change.path);
      if (const JSONValue::Array* items = value ? value->ifArray() : nullptr) {
        std::copy_if(items->begin(), items->end(), std::back_inserter(kept),
                     [&](const JSONValue& item) { return !(item == change.written); });
      }
      layer.content.setValueAtPath(change.path, JSONValue(std::move(kept)));
      break;
    }
  }
  auto saved = backend->saveSettings(layer);
  if (!saved) return userSyncFailure(std::move(saved.error()));
  return std::move(*saved);
}

UserSyncResult<std::optional<UserSettingsSync::OwnStatusline>> UserSettingsSync::ownStatusline(
    const Review& review) const {
  using None = std::optional<OwnStatusline>;
  // The last write put the entry there: it is the managed one.
  if (review.review.previous.getValue("statusLine")) return None();
  if (!review.review.current) return None();
  const auto settings = JSONObject::parse(*review.review.current);
  if (!settings) return None();
  const JSONValue* entry = settings->getValue("statusLine");
  const JSONObject* statusLine = entry ? entry->ifObject() : nullptr;
  if (!statusLine) return None();
  const JSONValue* command = statusLine->getValue("command");
  const JSONValue* type = statusLine->getValue("type");
  if (!command || !command->ifString()) return None();
  if (type && !(type->ifString() && *type->ifString() == "command")) return None();
  if (*command->ifString() == Statusline::command(Statusline::Target::user)) return None();
  // This computer's statusline already runs a command of its own below its lines.
  const JSONObject merged = mergedStatusline(review.statuslineLayer, review.statuslineOverride);
  if (const JSONValue* after = merged.getValue("after"); after && after->ifString() && !after->ifString()->empty()) {
    return None();
  }
  const auto replaced = device.preference(replacedStatuslinePreference);
  if (!replaced) return userSyncFailure(std::move(replaced.error()));
  if (*replaced == *command->ifString()) return None();

  // The folder that holds .claude, as a plain path without a trailing "/".
  std::string home = review.file.parent_path().parent_path().string();
  while (home.size() > 1 && home.ends_with('/')) home.pop_back();
  const auto readText = [this](const std::string& path) -> std::optional<std::string> {
    auto text = files.read(path);
    return text ? std::move(*text) : std::nullopt;
  };
  return None(
      OwnStatusline{*command->ifString(),
                    StatuslineAdoption::adopt(*command->ifString(), home, StatuslineAdoption::maximumSize, readText)});
}

UserSyncResult<SettingsLayer> UserSettingsSync::adoptOwnStatusline(const OwnStatusline& own,
                                                                   const Review& review) const {
  if (!own.adoption.after) return userSyncFailure(SyncError::nothingToTake());
  SettingsLayer layer = review.statuslineLayer;
  layer.content.setValue(JSONValue(*own.adoption.after), "after");
  const JSONValue* existing = layer.content.getValue("files");
  JSONObject scripts = existing && existing->ifObject() ? *existing->ifObject() : JSONObject();
  for (const Statusline::File& script : own.adoption.files) scripts.setValue(JSONValue(script.text), script.name);
  if (!scripts.isEmpty()) layer.content.setValue(JSONValue(std::move(scripts)), "files");
  auto saved = backend->saveSettings(layer);
  if (!saved) return userSyncFailure(std::move(saved.error()));
  return std::move(*saved);
}

UserSyncResult<void> UserSettingsSync::keepOwnStatuslineOnThisDevice(const OwnStatusline& own,
                                                                     const Review& review) const {
  const auto account = signedInAccount();
  if (!account) return std::unexpected(account.error());
  JSONObject override = review.statuslineOverride;
  override.setValue(JSONValue(own.command), "after");
  if (auto stored = device.saveDeviceOverride(account->id, SettingsKind::statusline, override, now()); !stored) {
    return userSyncFailure(std::move(stored.error()));
  }
  return {};
}

UserSyncResult<void> UserSettingsSync::rememberReplacedStatusline(const std::string& command) const {
  if (auto stored = device.setPreference(replacedStatuslinePreference, command); !stored) {
    return userSyncFailure(std::move(stored.error()));
  }
  return {};
}

UserSyncResult<JSONObject> UserSettingsSync::readSettingsFile() const {
  const auto text = files.read(file);
  if (!text) return userSyncFailure(text.error());
  const std::optional<std::string_view> view = *text ? std::optional<std::string_view>(**text) : std::nullopt;
  auto settings = SettingsFile::read(view);
  if (!settings) return userSyncFailure(SyncError::unreadableFile(std::move(settings.error())));
  return settings->value_or(JSONObject());
}

UserSyncResult<SettingsLayer> UserSettingsSync::adoptSettingsFile(const std::vector<std::string>& keys) const {
  const auto account = signedInAccount();
  if (!account) return std::unexpected(account.error());
  const auto settings = readSettingsFile();
  if (!settings) return std::unexpected(settings.error());
  auto layer = backend->readSettings(LayerTarget::user(account->id), SettingsKind::settings);
  if (!layer) return userSyncFailure(std::move(layer.error()));

  for (const std::string& key : keys) {
    if (const JSONValue* value = settings->getValue(key)) layer->content.setValue(*value, key);
  }
  std::vector<Finding> errors;
  for (Finding& finding : SettingsValidator(catalog).validate(layer->content, LayerFile::user)) {
    if (finding.severity == Finding::Severity::error) errors.push_back(std::move(finding));
  }
  if (!errors.empty()) return userSyncFailure(SyncError::blocked(std::move(errors)));

  auto saved = backend->saveSettings(*layer);
  if (!saved) return userSyncFailure(std::move(saved.error()));
  auto statuslineLayer = backend->readSettings(LayerTarget::user(account->id), SettingsKind::statusline);
  if (!statuslineLayer) return userSyncFailure(std::move(statuslineLayer.error()));
  const auto reviewed = computeReview(*saved, *statuslineLayer, *account);
  if (!reviewed) return std::unexpected(reviewed.error());
  if (auto written = write(*reviewed); !written) return std::unexpected(written.error());
  return std::move(*saved);
}

}  // namespace qv
