/*
 * Keeps this computer's records in one SQLite database through a connection that every copy of the
 * store shares. Opening first readies the file, then opens a connection on the path that
 * `readyStoreFile` returns, and runs the migrations before any `DeviceStore` exists. Each later
 * call takes its own `access()` to the connection and binds every value to its statement. A write
 * receipt carries the file's managed record from before the write, which is what lets `undoWrite`
 * restore that record and then drop the receipt. Dates, layer versions and ids are turned into
 * stored texts and back by the static helpers at the end.
 */
#include "device/device_store.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>

#include "text/integer_text.hpp"
#include "text/utf8.hpp"

namespace qv {

namespace fs = std::filesystem;

namespace {

using Error = DeviceStoreError;

// Ids are written upper case.
std::string idText(const UUID& id) {
  // `UUID::text` writes lower case, so each letter is raised: 'f' becomes 'F' and digits and
  // hyphens stay. `UUID::parse` reads either case, so stored ids read back unchanged.
  std::string text = id.text();
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string_view kindText(SettingsKind kind) { return rawValue(kind); }

// The path with its symbolic links resolved, also where its last parts do not exist.
DeviceStore::Result<fs::path> resolved(const fs::path& file) {
  // `weakly_canonical` resolves links in the part of the path that exists and appends the rest
  // lexically. Any error is reported against the path as it was given.
  std::error_code error;
  fs::path path = fs::weakly_canonical(file, error);
  if (error) return std::unexpected(Error(DeviceFileError{error, file}));
  return path;
}

}  // namespace

// ---- Opening and migrating ----

DeviceStore::Result<DeviceStore> DeviceStore::open(const fs::path& file) { return open(file, shippedMigrations()); }

DeviceStore::Result<DeviceStore> DeviceStore::open(const fs::path& file, std::span<const MigrationScript> migrations) {
  // The store may lie behind links, so the connection opens the path that `readyStoreFile`
  // returns, which need not be `file`.
  const auto store = readyStoreFile(file);
  if (!store) return std::unexpected(store.error());
  return openConnection(store->string(), migrations);
}

DeviceStore::Result<DeviceStore> DeviceStore::inMemory() { return inMemory(shippedMigrations()); }

DeviceStore::Result<DeviceStore> DeviceStore::inMemory(std::span<const MigrationScript> migrations) {
  // ":memory:" is SQLite's name for a database that belongs to its one connection and is never
  // written to disk.
  return openConnection(":memory:", migrations);
}

DeviceStore::Result<DeviceStore> DeviceStore::openConnection(const std::string& fileName,
                                                             std::span<const MigrationScript> migrations) {
  auto database = SQLiteConnection::open(fileName);
  if (!database) return std::unexpected(database.error());
  // A failed migration returns before a store is built, so the opened connection is released with
  // `database`.
  if (auto migrated = migrate(**database, migrations); !migrated) return std::unexpected(migrated.error());
  return DeviceStore(std::move(*database));
}

DeviceStore::Result<void> DeviceStore::migrate(SQLiteConnection& database, std::span<const MigrationScript> migrations) {
  std::vector<const MigrationScript*> ordered;
  for (const auto& script : migrations) {
    // Every script is checked before any of them runs, so one script that is not UTF-8 stops the
    // whole call with nothing applied. The error names that script as "<name>.sql".
    if (!text::isValidUtf8(script.text)) {
      return std::unexpected(
          Error(DeviceFileError{std::make_error_code(std::errc::illegal_byte_sequence), script.name + ".sql"}));
    }
    ordered.push_back(&script);
  }
  // Bytewise: "10_b" runs before "2_a".
  std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->name < b->name; });

  auto access = database.access();
  // The bookkeeping table is made outside any transaction. "if not exists" lets every later open
  // pass this step.
  if (auto made = access.execute("create table if not exists applied_migration (id text primary key)"); !made) {
    return std::unexpected(made.error());
  }
  std::set<std::string> applied;
  auto query = access.prepare("select id from applied_migration");
  if (!query) return std::unexpected(query.error());
  // `step` yields an error, true for a row, or false once the rows run out.
  for (;;) {
    const auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    applied.insert(query->text(0));
  }
  for (const MigrationScript* script : ordered) {
    // A name already recorded is skipped even when its text has changed. A second script with the
    // same name in this call is not in `applied`, so it runs, and its record's insert then fails
    // on the primary key.
    if (applied.contains(script->name)) continue;
    // The script and its record commit together. A script that fails partway is left unrecorded
    // and is tried again on the next open.
    auto ran = access.transaction([&]() -> SQLiteResult<void> {
      if (auto executed = access.execute(script->text); !executed) return executed;
      return access.run("insert into applied_migration (id) values (?)", {script->name});
    });
    if (!ran) return std::unexpected(ran.error());
  }
  return {};
}

// ---- Managed files ----

DeviceStore::Result<std::optional<ManagedFile>> DeviceStore::managedFile(const fs::path& file, SettingsKind kind) const {
  auto access = database_->access();
  // The path is matched as the caller gives it, without resolving links.
  const auto row = access.firstRow(
      "select managed, layer_versions, written_at from managed_file where path = ? and kind = ?",
      {file.string(), kindText(kind)});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<ManagedFile>();
  auto managed = JSONObject::parse((*row)->text(0));
  if (!managed) return std::unexpected(managed.error());
  auto versions = parseLayerVersions((*row)->text(1));
  if (!versions) return std::unexpected(versions.error());
  // A `written_at` text that cannot be read becomes the distant past instead of an error.
  return ManagedFile{file, kind, std::move(*managed), std::move(*versions), parseDate((*row)->text(2))};
}

DeviceStore::Result<void> DeviceStore::saveManagedFile(const ManagedFile& record) const {
  const std::string managed = record.managed.formatDefault();
  const std::string versions = layerVersionsText(record.layerVersions);
  const std::string date = dateText(record.writtenAt);
  auto access = database_->access();
  // The conflict target is the path alone. Saving kind B over a row of kind A therefore replaces
  // the row, and `managedFile(path, A)` then finds nothing.
  return access.run(
      "insert into managed_file (path, kind, managed, layer_versions, written_at) values (?, ?, ?, ?, ?) "
      "on conflict (path) do update set kind = excluded.kind, managed = excluded.managed, "
      "layer_versions = excluded.layer_versions, written_at = excluded.written_at",
      {record.file.string(), kindText(record.kind), managed, versions, date});
}

DeviceStore::Result<void> DeviceStore::removeManagedFile(const fs::path& file) const {
  auto access = database_->access();
  // Deletes the path's row whatever its kind.
  return access.run("delete from managed_file where path = ?", {file.string()});
}

// ---- Device overrides ----

DeviceStore::Result<JSONObject> DeviceStore::deviceOverride(const UUID& accountID, SettingsKind kind) const {
  auto access = database_->access();
  const auto row = access.firstRow("select content from device_override where user_id = ? and kind = ?",
                                   {idText(accountID), kindText(kind)});
  if (!row) return std::unexpected(row.error());
  // A missing row and a row whose content is NULL both give an empty object.
  const std::optional<std::string> content = *row ? (*row)->optionalText(0) : std::nullopt;
  if (!content) return JSONObject();
  auto object = JSONObject::parse(*content);
  if (!object) return std::unexpected(object.error());
  return std::move(*object);
}

DeviceStore::Result<void> DeviceStore::saveDeviceOverride(const UUID& accountID, SettingsKind kind,
                                                          const JSONObject& content, SystemTime date) const {
  const std::string text = content.formatDefault();
  auto access = database_->access();
  return access.run(
      "insert into device_override (user_id, kind, content, updated_at) values (?, ?, ?, ?) "
      "on conflict (user_id, kind) do update set content = excluded.content, updated_at = excluded.updated_at",
      {idText(accountID), kindText(kind), text, dateText(date)});
}

// ---- Write receipts ----

DeviceStore::Result<void> DeviceStore::recordReceipt(const WriteReceipt& receipt,
                                                     const std::optional<ManagedFile>& before) const {
  // Every bound value is built before the transaction starts. The optionals become SQL NULL
  // through `textOrNull`.
  const std::string file = receipt.file.string();
  const std::optional<std::string> backup = receipt.backup ? std::optional(receipt.backup->string()) : std::nullopt;
  const std::string date = dateText(receipt.date);
  const std::optional<std::string> managedBefore = before ? std::optional(before->managed.formatDefault()) : std::nullopt;
  const std::optional<std::string> versionsBefore =
      before ? std::optional(layerVersionsText(before->layerVersions)) : std::nullopt;
  // A removal stores the empty text with `removed` 1, which tells it from a write of "".
  const SQLiteValue written = receipt.written ? std::string_view(*receipt.written) : std::string_view("");
  const SQLiteValue removed = std::int64_t{receipt.written ? 0 : 1};
  const SQLiteValue permissions =
      receipt.permissions ? SQLiteValue(std::int64_t{*receipt.permissions}) : SQLiteValue(nullptr);
  auto access = database_->access();
  // The insert and the trim share one transaction, so the file never keeps more than
  // `receiptsPerFile` receipts after a commit.
  return access.transaction([&]() -> Result<void> {
    auto inserted = access.run(
        "insert into write_receipt (file, backup, written, date, managed_before, layer_versions_before, removed, "
        "permissions) values (?, ?, ?, ?, ?, ?, ?, ?)",
        {file, textOrNull(backup), written, date, textOrNull(managedBefore), textOrNull(versionsBefore), removed,
         permissions});
    if (!inserted) return std::unexpected(inserted.error());
    // Keeps the file's rows with the 20 highest ids. The 21st receipt of a file deletes the one
    // with the lowest id.
    return access.run(
        "delete from write_receipt where file = ? and id not in "
        "(select id from write_receipt where file = ? order by id desc limit ?)",
        {file, file, static_cast<std::int64_t>(receiptsPerFile)});
  });
}

DeviceStore::Result<void> DeviceStore::recordWrite(const WriteReceipt& receipt, const ManagedFile& record) const {
  // The earlier record has to be read before `saveManagedFile` overwrites it; in the other order,
  // the receipt would store the new record as its "before".
  const auto before = managedFile(record.file, record.kind);
  if (!before) return std::unexpected(before.error());
  if (auto recorded = recordReceipt(receipt, *before); !recorded) return recorded;
  return saveManagedFile(record);
}

DeviceStore::Result<std::optional<WriteReceipt>> DeviceStore::lastReceipt(const fs::path& file) const {
  const auto path = resolved(file);
  if (!path) return std::unexpected(path.error());
  auto access = database_->access();
  const auto row = access.firstRow(
      "select file, backup, written, date, removed, permissions from write_receipt "
      "where file = ? order by id desc limit 1",
      {path->string()});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<WriteReceipt>();
  const SQLiteStatement& query = **row;
  WriteReceipt receipt;
  // `file` and the other columns are read back as stored. The written text counts only when
  // `removed` is 0, so a removal leaves `written` empty.
  receipt.file = query.text(0);
  if (const auto backup = query.optionalText(1)) receipt.backup = fs::path(*backup);
  if (query.integer(4) == 0) receipt.written = query.text(2);
  receipt.date = parseDate(query.text(3));
  // A NULL permissions column leaves `permissions` unset.
  if (const auto permissions = query.optionalInteger(5)) receipt.permissions = static_cast<std::uint32_t>(*permissions);
  return receipt;
}

DeviceStore::Result<void> DeviceStore::removeLastReceipt(const fs::path& file) const {
  const auto path = resolved(file);
  if (!path) return std::unexpected(path.error());
  auto access = database_->access();
  // The subquery picks the file's highest id. With no receipt it yields NULL, and no row is
  // deleted.
  return access.run(
      "delete from write_receipt where id = (select id from write_receipt where file = ? order by id desc limit 1)",
      {path->string()});
}

DeviceStore::Result<void> DeviceStore::undoWrite(const fs::path& file, SettingsKind kind) const {
  const auto path = resolved(file);
  if (!path) return std::unexpected(path.error());
  std::optional<ManagedFile> before;
  {
    auto access = database_->access();
    const auto row = access.firstRow(
        "select managed_before, layer_versions_before, date from write_receipt where file = ? order by id desc limit 1",
        {path->string()});
    if (!row) return std::unexpected(row.error());
    // A file without a receipt is not an error, and nothing is changed.
    if (!*row) return {};
    const SQLiteStatement& query = **row;
    // A NULL `managed_before` means the file had no record before the write, so the record is
    // removed below.
    if (const auto managedText = query.optionalText(0)) {
      auto managed = JSONObject::parse(*managedText);
      if (!managed) return std::unexpected(managed.error());
      // A NULL version text reads as "{}", an empty map.
      auto versions = parseLayerVersions(query.optionalText(1).value_or("{}"));
      if (!versions) return std::unexpected(versions.error());
      // The record is rebuilt with the resolved path and the caller's kind. `writtenAt` takes the
      // receipt's date, the only date the receipt row holds.
      before = ManagedFile{*path, kind, std::move(*managed), std::move(*versions), parseDate(query.text(2))};
    }
  }
  // The record is restored before the receipt is dropped. If restoring fails, the receipt stays,
  // and the same undo can be tried again.
  auto restored = before ? saveManagedFile(*before) : removeManagedFile(*path);
  if (!restored) return restored;
  return removeLastReceipt(*path);
}

// ---- Local checkouts ----

DeviceStore::Result<std::vector<LocalCheckout>> DeviceStore::localCheckouts(const std::optional<UUID>& repositoryID) const {
  auto access = database_->access();
  // A given id is bound in upper case, the form `idText` stores.
  auto query = repositoryID ? access.prepare("select repository_id, path from local_checkout where repository_id = ? "
                                             "order by path",
                                             {idText(*repositoryID)})
                            : access.prepare("select repository_id, path from local_checkout order by path");
  if (!query) return std::unexpected(query.error());
  std::vector<LocalCheckout> checkouts;
  for (;;) {
    const auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    // A row whose id text does not parse as a UUID is skipped without an error.
    if (const auto id = UUID::parse(query->text(0))) checkouts.push_back({*id, query->text(1)});
  }
  return checkouts;
}

DeviceStore::Result<void> DeviceStore::addCheckout(const LocalCheckout& checkout, SystemTime date) const {
  auto access = database_->access();
  // A checkout that is already stored keeps its first `added_at`.
  return access.run(
      "insert into local_checkout (repository_id, path, added_at) values (?, ?, ?) on conflict do nothing",
      {idText(checkout.repositoryID), checkout.path.string(), dateText(date)});
}

DeviceStore::Result<void> DeviceStore::removeCheckout(const LocalCheckout& checkout) const {
  auto access = database_->access();
  return access.run("delete from local_checkout where repository_id = ? and path = ?",
                    {idText(checkout.repositoryID), checkout.path.string()});
}

// ---- Preferences ----

DeviceStore::Result<std::optional<std::string>> DeviceStore::preference(std::string_view name) const {
  auto access = database_->access();
  const auto row = access.firstRow("select value from preference where name = ?", {name});
  if (!row) return std::unexpected(row.error());
  // A missing row and a NULL value both read as no preference.
  return *row ? (*row)->optionalText(0) : std::nullopt;
}

DeviceStore::Result<void> DeviceStore::setPreference(std::string_view name,
                                                     const std::optional<std::string>& value) const {
  auto access = database_->access();
  // Only `nullopt` removes the preference; an empty string is stored as a value.
  if (!value) return access.run("delete from preference where name = ?", {name});
  return access.run("insert into preference (name, value) values (?, ?) on conflict (name) do update set value = excluded.value",
                    {name, *value});
}

DeviceStore::Result<UUID> DeviceStore::loadDeviceID() const {
  static constexpr std::string_view name = "device_id";
  const auto stored = preference(name);
  if (!stored) return std::unexpected(stored.error());
  if (*stored) {
    // A stored text that does not parse falls through and is overwritten by a new id.
    if (const auto id = UUID::parse(**stored)) return *id;
  }
  const UUID id = UUID::random();
  // The new id counts only once it is saved. If saving fails, the error is returned and the id is
  // discarded.
  if (auto saved = setPreference(name, idText(id)); !saved) return std::unexpected(saved.error());
  return id;
}

// ---- Stored forms ----

std::string DeviceStore::dateText(SystemTime date) { return iso8601Milliseconds(date); }

SystemTime DeviceStore::parseDate(std::string_view text) {
  using namespace std::chrono;
  // Year 1 serves as the result for any text that cannot be read.
  const SystemTime distantPast = sys_days(year(1) / January / 1);
  // 2025-03-04T05:06:07.089Z
  static constexpr std::string_view shape = "0000-00-00T00:00:00.000Z";
  // Every '0' in `shape` needs a digit, and every other character must match exactly.
  // "2025-3-04T05:06:07.089Z" is 23 characters long and fails at once.
  if (text.size() != shape.size()) return distantPast;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == '0' ? !digit : text[i] != shape[i]) return distantPast;
  }
  // Reads a fixed run of digits that the shape check has already verified. Runs are at most four
  // digits long, so `int` cannot overflow.
  const auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const year_month_day day{year(number(0, 4)), month(static_cast<unsigned>(number(5, 2))),
                           std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  const int h = number(11, 2), mi = number(14, 2), s = number(17, 2);
  // `ok()` rejects dates such as month 13 or 02-30, and the hour, minute and second are checked by
  // hand.
  if (!day.ok() || h > 23 || mi > 59 || s > 59) return distantPast;
  // The text ends in Z and `sys_days` counts UTC, so no offset is applied. For "…T05:06:07.089Z",
  // the day gets 5 h, 6 min, 7 s and 89 ms added.
  return sys_days(day) + hours(h) + minutes(mi) + seconds(s) + milliseconds(number(20, 3));
}

std::string DeviceStore::layerVersionsText(const LayerVersions& versions) {
  JSONObject object;
  // Walking `allSettingsScopes` instead of the map fixes the member order. Only scopes in that
  // list are written.
  for (const SettingsScope scope : allSettingsScopes) {
    if (const auto found = versions.find(scope); found != versions.end()) {
      object.setValue(JSONValue(JSONNumber::fromInteger(found->second)), rawValue(scope));
    }
  }
  return object.formatDefault();
}

std::expected<LayerVersions, JSONFileError> DeviceStore::parseLayerVersions(std::string_view text) {
  // Text that does not parse as a JSON object is returned as a `JSONFileError`.
  auto object = JSONObject::parse(text);
  if (!object) return std::unexpected(object.error());
  LayerVersions versions;
  for (const auto& member : object->members) {
    // Unknown keys and values that are not numbers are skipped. When a key repeats, the later
    // member overwrites the earlier one in `versions`.
    const auto scope = fromRaw<SettingsScope>(member.key);
    const JSONNumber* number = member.value.ifNumber();
    if (!scope || !number) continue;
    // Only a decimal integer in the 64-bit range: a fraction or an exponent leaves the scope out.
    if (const auto version = text::signedDecimal(number->text)) versions[*scope] = *version;
  }
  return versions;
}

}  // namespace qv
