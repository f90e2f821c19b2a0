#pragma once
// The service that keeps the signed-in person's own Claude Code settings file on this computer,
// ~/.claude/settings.json, in line with the account. The account holds two user-level layers,
// one of kind settings and one of kind statusline; this computer may add its own values above
// each, kept in the device store as this computer's overrides. The managed statusline lives in
// the folder "quorvalent" beside the settings file: the runner statusline.sh, the configuration
// statusline.json and the scripts the configuration lists.
//
// A plain value built once at start-up and copied into the models that use it; it keeps no
// state of its own, and any call may come from any thread. The settings file is the path as
// given; the device store's records are kept under its path with symbolic links resolved.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "backend/backend.hpp"
#include "backend/backend_error.hpp"
#include "catalog/statusline_adoption.hpp"
#include "device/device_store.hpp"
#include "json/json_value.hpp"
#include "review/settings_review.hpp"
#include "review/statusline_review.hpp"
#include "review/sync_error.hpp"
#include "settings/settings_catalog.hpp"
#include "settings/settings_file.hpp"
#include "settings/settings_file_store.hpp"
#include "writes/statusline_reach.hpp"

namespace qv {

// This computer as it registers itself; start-up fills it, tests pass their own.
struct ThisDevice {
  std::string name;
  std::string appVersion;

  // This computer: the pretty name of `machineInfo` (PRETTY_HOSTNAME, what hostnamectl sets),
  // else the host name `hostName` gives (gethostname() when none), else "Computer"; the version
  // is the build information's CFBundleShortVersionString when it is text, else "0.0.0".
  static ThisDevice current(const JSONObject& info, const std::filesystem::path& machineInfo = "/etc/machine-info",
                            const std::function<std::string()>& hostName = {});

  friend bool operator==(const ThisDevice&, const ThisDevice&) = default;
};

// The failure of the user settings sync: its own refusal, or the error of the backend, the
// settings file store (the file system's included) or the device store, handed on unchanged.
using UserSyncError = std::variant<SyncError, BackendError, SettingsFileStoreError, DeviceStoreError>;

template <class T>
using UserSyncResult = std::expected<T, UserSyncError>;

// A collaborator's error as the sync's failure.
template <class E>
std::unexpected<UserSyncError> userSyncFailure(E&& error) {
  return std::unexpected(UserSyncError(std::forward<E>(error)));
}

struct UserSettingsSync {
  // The review of the settings file and of the statusline folder beside it.
  struct Review {
    std::filesystem::path file;  // as the service holds it: links are not resolved here
    SettingsLayer layer;         // the account's settings layer
    JSONObject deviceOverride;   // this computer's settings override; empty when none
    SettingsReview review;
    SettingsLayer statuslineLayer;
    JSONObject statuslineOverride;
    std::optional<StatuslineReview> statusline;  // none when the statusline does not concern the file

    // Whether a write changes anything: the settings plan, else the statusline folder.
    bool hasChanges() const;
    // The settings plan's entries and the statusline's changes; removals of the statusline
    // stand in for its other changes, they are not added to them.
    std::size_t changeCount() const;
    // The settings file's drift, then the statusline configuration's.
    std::vector<DriftChange> allDrift() const;
    // The settings file's drift for `settings`, the statusline configuration's for
    // `statusline`, nothing for the other kinds.
    std::vector<DriftChange> drift(SettingsKind kind) const;
    // This computer's override of the settings kind, or of the statusline for every other kind.
    const JSONObject& override(SettingsKind kind) const;
    // The statusline folder "quorvalent" beside the reviewed file, and its two fixed files.
    std::filesystem::path statuslineFolder() const;
    std::filesystem::path statuslineConfigurationFile() const;
    std::filesystem::path statuslineScriptFile() const;

    friend bool operator==(const Review&, const Review&) = default;
  };

  // The entries of the statusline folder, each list in name order: its regular files, and
  // everything else (symbolic links included). The settings file store's lock files are left
  // out.
  struct FolderEntries {
    std::vector<std::string> files;
    std::vector<std::string> others;

    friend bool operator==(const FolderEntries&, const FolderEntries&) = default;
  };

  // The name of the person's own file among the files a statusline layer reaches.
  static constexpr std::string_view ownFileName = "your settings file on this computer";

  // ~/.claude/settings.json of the current user.
  static std::filesystem::path defaultFile();
  // The statusline folder beside a settings file.
  static std::filesystem::path statuslineFolder(const std::filesystem::path& settingsFile);
  // None when the path is missing or not a folder; the file system's error when the folder or
  // one of its entries cannot be examined.
  static std::expected<std::optional<FolderEntries>, SettingsFileStoreError> folderEntries(
      const std::filesystem::path& folder);

  std::shared_ptr<Backend> backend;
  SettingsFileStore files;
  DeviceStore device;
  SettingsCatalog catalog;
  std::filesystem::path file;  // normally `defaultFile()`
  ThisDevice thisDevice;
  SettingsFileStore::Clock now;

  // This computer's id, made and stored on first use.
  UserSyncResult<UUID> deviceID() const;
  // Registers this computer, then reports what the settings file and statusline.json hold
  // (secret-looking values left out): three backend calls, the first failure ending it.
  UserSyncResult<void> registerThisDevice() const;
  // Reads the account's two layers at the same time and reviews the files against them.
  // Signed out: `notSignedIn` before anything is read.
  UserSyncResult<Review> review() const;
  // The review of the files from the two layers already read.
  UserSyncResult<Review> computeReview(const SettingsLayer& layer, const SettingsLayer& statuslineLayer,
                                       const Account& account) const;
  // The person's own file as a file the statusline layer reaches, with the statusline this
  // computer uses: the account's layer under this computer's override.
  UserSyncResult<ReachedFile> statuslineReach() const;

  // ---- Writing and undoing ----
  // Neither calls the backend: callers register this computer afterwards, which reports the
  // new state of the two files.

  // The files of the last write that made receipts, newest first, one path a line.
  static constexpr std::string_view lastWritePreference = "user-settings.last-write";
  // The permissions of a script file the statusline write creates.
  static constexpr std::uint32_t scriptMode = 0755;

  // Writes the review's result to the file unless it already holds it, with a receipt; the
  // file's managed record follows either way. A file that no longer holds the text the review
  // read is refused, also when nothing was to change.
  UserSyncResult<std::optional<WriteReceipt>> writeReviewedFile(const SettingsReview& review,
                                                                const std::filesystem::path& path,
                                                                SettingsKind kind) const;
  // Writes the statusline files (runner, listed scripts, statusline.json) and then the settings
  // file; or, when the statusline is taken away, the settings file and then the removals, the
  // folder going too when nothing is left in it. Gives the receipt of the last file written,
  // none when nothing needed writing. A failure ends the write where it happens; what was
  // written before stays written with its receipts.
  UserSyncResult<std::optional<WriteReceipt>> write(const Review& review) const;
  // The files of the last write, newest first; the settings file alone when none is recorded.
  UserSyncResult<std::vector<std::filesystem::path>> lastWriteFiles() const;
  // The newest receipt among the files of the last write; a receipt that cannot be read counts
  // as none.
  UserSyncResult<std::optional<WriteReceipt>> lastWrite() const;
  // Takes the last write back as a whole: every file is checked before any is touched, then
  // each is put back with its record. The list of the last write loses each file as it is
  // undone, so a retry after a failure goes on with the files not yet undone and never takes
  // one back twice.
  UserSyncResult<void> undoLastWrite() const;

  // ---- This computer's overrides, the account's layers and the own statusline ----
  // Each works on values a review has already read; an operation that takes a kind uses the
  // settings override or layer for `settings` and the statusline's for every other kind, and
  // stores under the kind it was given.

  // A statusline command the person had in the settings file before the managed one, and how
  // it would be taken into the account.
  struct OwnStatusline {
    std::string command;  // as the file has it
    StatuslineAdoption adoption;

    friend bool operator==(const OwnStatusline&, const OwnStatusline&) = default;
  };

  // The last own statusline command the person let the managed statusline replace.
  static constexpr std::string_view replacedStatuslinePreference = "statusline.replaced";

  // Keeps the value the file holds now at the change's path in this computer's override; a
  // value removed from the file keeps nothing. Signed out: `notSignedIn`.
  UserSyncResult<void> setDeviceOverrideValue(const DriftChange& change, const Review& review, SettingsKind kind) const;
  // Forgets the override's value at the path, and every object the removal leaves empty; a
  // path the override lacks stores nothing. Signed out: `notSignedIn`.
  UserSyncResult<void> removeDeviceOverrideValue(const KeyPath& path, const Review& review, SettingsKind kind) const;
  // Saves the file's change into the account's layer, based on the layer's version as the
  // review read it: a changed value is set, a removed one removed, a removed list item taken
  // out of the list (a value that is no list becomes the empty list).
  UserSyncResult<SettingsLayer> saveValueToAccount(const DriftChange& change, const Review& review,
                                                   SettingsKind kind) const;
  // The settings file's own "statusLine" command, when it is not the managed one, the last
  // write did not put it there, this computer's statusline runs no "after" command of its own
  // and the person did not let the managed statusline replace it. A file that does not read
  // has none; a failing read of the preference is returned.
  UserSyncResult<std::optional<OwnStatusline>> ownStatusline(const Review& review) const;
  // Saves the adopted command as the statusline layer's "after", with the scripts it runs
  // under "files". Without an adopted command: `nothingToTake`, and nothing is saved.
  UserSyncResult<SettingsLayer> adoptOwnStatusline(const OwnStatusline& own, const Review& review) const;
  // Keeps the command, exactly as the file has it, as the "after" of this computer's statusline
  // override. Signed out: `notSignedIn`.
  UserSyncResult<void> keepOwnStatuslineOnThisDevice(const OwnStatusline& own, const Review& review) const;
  // Remembers the command as replaced for good: it is not offered again.
  UserSyncResult<void> rememberReplacedStatusline(const std::string& command) const;
  // The settings file as an object; empty when it is missing or blank.
  UserSyncResult<JSONObject> readSettingsFile() const;
  // Takes the file's values of these top-level keys into the account's settings layer (keys the
  // file lacks change nothing), refuses values with error findings, saves the layer and then
  // reviews and writes the file against it. A file that does not read fails before any backend
  // call; a failure after the save leaves the layer saved.
  UserSyncResult<SettingsLayer> adoptSettingsFile(const std::vector<std::string>& keys) const;

 private:
  // The settings file with symbolic links resolved, as the device store's records name it.
  UserSyncResult<std::filesystem::path> resolvedFile(const std::filesystem::path& path) const;
  // The signed-in account, or `notSignedIn`.
  UserSyncResult<Account> signedInAccount() const;
  // The merged statusline configuration this computer uses.
  static JSONObject mergedStatusline(const SettingsLayer& statuslineLayer, const JSONObject& statuslineOverride);
};

}  // namespace qv
