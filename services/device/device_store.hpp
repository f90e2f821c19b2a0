#pragma once
// What the application remembers about this computer, in one SQLite file (device.sqlite in the
// folder .quorvalent of the home folder): the settings files it manages and what it last wrote
// into them, a receipt of every write so that the last one can be undone, this computer's own
// overrides of the person's settings, the local checkouts of managed repositories, and named
// preferences, among them this computer's id.
//
// A `DeviceStore` is a small value; its copies share one connection, which one call at a time
// uses (calls from other threads wait for it). Each change is one transaction, so none is ever
// half done; nothing is cached. Every value is bound to its statement, never spliced into it.
// Stored forms: dates as ISO 8601 texts in UTC with milliseconds, ids as upper-case UUID texts
// (read in either case), JSON objects in the writer's default style, paths as plain texts.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "backend/settings_records.hpp"
#include "backend/uuid.hpp"
#include "device/device_store_file.hpp"
#include "device/sqlite_database.hpp"
#include "json/json_error.hpp"
#include "json/json_value.hpp"
#include "migrations/migration_scripts.hpp"
#include "settings/settings_file_store.hpp"

namespace qv {

// The version of each layer that managed values came from.
using LayerVersions = std::map<SettingsScope, std::int64_t>;

// A file that the application manages on this computer.
struct ManagedFile {
  std::filesystem::path file;
  SettingsKind kind = SettingsKind::settings;
  JSONObject managed;  // the values the application manages in it, as last written
  LayerVersions layerVersions;
  SystemTime writtenAt;  // stored to the millisecond

  friend bool operator==(const ManagedFile&, const ManagedFile&) = default;
};

// A local git checkout of a managed repository.
struct LocalCheckout {
  UUID repositoryID;
  std::filesystem::path path;

  friend bool operator==(const LocalCheckout&, const LocalCheckout&) = default;
};

class DeviceStore {
 public:
  template <class T>
  using Result = std::expected<T, DeviceStoreError>;

  // The write receipts kept per file: the newest.
  static constexpr std::size_t receiptsPerFile = 20;

  // Opens (or creates) the database file and brings its schema up to date with the shipped
  // migrations, or the given ones. Where the file may lie, and how it is made the person's alone
  // first, is `readyStoreFile`'s.
  static Result<DeviceStore> open(const std::filesystem::path& file);
  static Result<DeviceStore> open(const std::filesystem::path& file, std::span<const MigrationScript> migrations);
  // A private, empty in-memory database with the migrations applied; nothing reaches the disk.
  static Result<DeviceStore> inMemory();
  static Result<DeviceStore> inMemory(std::span<const MigrationScript> migrations);

  // Managed files, found by the path as given (symbolic links are not resolved) and kind.
  Result<std::optional<ManagedFile>> managedFile(const std::filesystem::path& file, SettingsKind kind) const;
  // Inserts the record or replaces the row of its path whole, kind included.
  Result<void> saveManagedFile(const ManagedFile& record) const;
  Result<void> removeManagedFile(const std::filesystem::path& file) const;

  // This computer's override of the account's settings of that kind; empty when none is stored.
  Result<JSONObject> deviceOverride(const UUID& accountID, SettingsKind kind) const;
  Result<void> saveDeviceOverride(const UUID& accountID, SettingsKind kind, const JSONObject& content,
                                  SystemTime date) const;

  // Stores the receipt with the file's record before the write (none when there was none) and
  // keeps the file's newest `receiptsPerFile` receipts.
  Result<void> recordReceipt(const WriteReceipt& receipt, const std::optional<ManagedFile>& before) const;
  // Stores the receipt with the record the file had before, then saves the new record.
  Result<void> recordWrite(const WriteReceipt& receipt, const ManagedFile& record) const;
  // The newest receipt of the file, found by its path with symbolic links resolved.
  Result<std::optional<WriteReceipt>> lastReceipt(const std::filesystem::path& file) const;
  Result<void> removeLastReceipt(const std::filesystem::path& file) const;
  // Puts the file's record back as it was before its newest write (removing it when there was
  // none) and drops that write's receipt; nothing happens when the file has no receipt. The
  // file itself is put back by the settings file store first.
  Result<void> undoWrite(const std::filesystem::path& file, SettingsKind kind) const;

  // The checkouts of one repository, or of all with none, ordered by path. Rows whose
  // repository id is not a UUID are left out.
  Result<std::vector<LocalCheckout>> localCheckouts(const std::optional<UUID>& repositoryID) const;
  // Adding a stored checkout again changes nothing.
  Result<void> addCheckout(const LocalCheckout& checkout, SystemTime date) const;
  Result<void> removeCheckout(const LocalCheckout& checkout) const;

  Result<std::optional<std::string>> preference(std::string_view name) const;
  // Sets the value, or with none removes the preference.
  Result<void> setPreference(std::string_view name, const std::optional<std::string>& value) const;

  // This computer's id: made once per database and stored under "device_id"; a stored text that
  // is not a UUID is replaced by a new id.
  Result<UUID> loadDeviceID() const;

  // ISO 8601 in UTC with milliseconds: 2025-03-04T05:06:07.089Z.
  static std::string dateText(SystemTime date);
  // Reads `dateText`'s form exactly; any other text is the distant past, 0001-01-01T00:00:00Z.
  static SystemTime parseDate(std::string_view text);
  // A JSON object of the scopes present, in scope order, each with its version.
  static std::string layerVersionsText(const LayerVersions& versions);
  // Members with another key, and values that are not integer numbers, are passed over.
  static std::expected<LayerVersions, JSONFileError> parseLayerVersions(std::string_view text);

 private:
  explicit DeviceStore(std::shared_ptr<SQLiteConnection> database) : database_(std::move(database)) {}

  static Result<DeviceStore> openConnection(const std::string& fileName, std::span<const MigrationScript> migrations);
  // Runs the scripts not yet applied, in bytewise order of their names, each in a transaction of
  // its own together with the record that it ran.
  static Result<void> migrate(SQLiteConnection& database, std::span<const MigrationScript> migrations);

  std::shared_ptr<SQLiteConnection> database_;
};

}  // namespace qv

template <>
struct std::hash<qv::LocalCheckout> {
  std::size_t operator()(const qv::LocalCheckout& checkout) const noexcept {
    return std::hash<qv::UUID>()(checkout.repositoryID) ^ (std::filesystem::hash_value(checkout.path) * 31);
  }
};
