/*
 * Wraps SQLite's C interface. `open` creates a shared connection with a busy time-out, and
 * `access()` locks its mutex and returns an Access that prepares statements with bound values,
 * steps them and reads them column by column. Failures become SQLiteError values that carry the
 * result code and the connection's message, or SQLite's generic text for the code when there is no
 * handle. A statement finalizes itself when it is destroyed and is used only while the Access that
 * produced it holds the lock; the connection closes when its last shared owner goes.
 */
#include "device/sqlite_database.hpp"

#include <sqlite3.h>

#include <utility>

namespace qv {

namespace {

// The connection's own message can be more specific than the code's generic text; when a failed
// open produced no handle, only the code's text is available.
SQLiteError errorOf(sqlite3* database, int code) {
  return {code, database ? sqlite3_errmsg(database) : sqlite3_errstr(code)};
}

}  // namespace

// Extended result codes keep the primary code in their low byte, so busy variants such as
// SQLITE_BUSY_SNAPSHOT also count as a lock held elsewhere.
bool SQLiteError::isLockHeldElsewhere() const { return (code & 0xff) == SQLITE_BUSY; }

// ---- Statements ----

SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept
    : database_(other.database_), statement_(std::exchange(other.statement_, nullptr)) {}

// A moved-from statement holds null, and finalizing null does nothing, so each prepared statement
// is finalized exactly once.
SQLiteStatement::~SQLiteStatement() { sqlite3_finalize(statement_); }

SQLiteResult<bool> SQLiteStatement::step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // Any other code, such as SQLITE_BUSY after the time-out or a constraint failure, becomes an
  // error carrying the connection's message.
  return std::unexpected(errorOf(database_, code));
}

SQLiteResult<void> SQLiteStatement::run() {
  // Any rows the statement yields are stepped over and dropped; the loop ends at done or at the
  // first error.
  for (;;) {
    const auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

int SQLiteStatement::columnCount() const { return sqlite3_column_count(statement_); }

std::optional<std::string> SQLiteStatement::optionalText(int column) const {
  // Checking the type first separates a NULL from an empty text, because both would otherwise read
  // as zero bytes.
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // The length is taken after sqlite3_column_text has converted the value, as SQLite requires, so
  // text containing zero bytes is kept whole.
  return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::optional<std::int64_t> SQLiteStatement::optionalInteger(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(statement_, column);
}

// ---- The connection ----

SQLiteResult<std::shared_ptr<SQLiteConnection>> SQLiteConnection::open(const std::string& fileName) {
  sqlite3* database = nullptr;
  // With CREATE, a missing file is created instead of failing; a file that cannot be opened
  // read-write fails.
  const int code = sqlite3_open_v2(fileName.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Even a failed open may leave a handle that must be released.
  if (code != SQLITE_OK) {
    // The message is copied before the close, while the handle still holds it.
    SQLiteError error = errorOf(database, code);
    sqlite3_close_v2(database);
    return std::unexpected(std::move(error));
  }
  // Another process using the file briefly (a second start of the application) is waited for.
  sqlite3_busy_timeout(database, 5000);
  // The constructor is private, which make_shared cannot reach, so the shared pointer is built
  // from `new`.
  return std::shared_ptr<SQLiteConnection>(new SQLiteConnection(database));
}

// close_v2 defers the close until any unfinalized statements are gone, instead of failing with
// SQLITE_BUSY.
SQLiteConnection::~SQLiteConnection() { sqlite3_close_v2(database_); }

SQLiteError SQLiteConnection::Access::lastError() const {
  return errorOf(database_, sqlite3_errcode(database_));
}

SQLiteResult<SQLiteStatement> SQLiteConnection::Access::prepare(std::string_view sql,
                                                                std::initializer_list<SQLiteValue> values) {
  sqlite3_stmt* prepared = nullptr;
  // Passing the size means the view needs no terminating zero. Because the tail pointer is null,
  // only the first statement in `sql` is prepared and the rest is ignored.
  if (sqlite3_prepare_v2(database_, sql.data(), static_cast<int>(sql.size()), &prepared, nullptr) != SQLITE_OK) {
    sqlite3_finalize(prepared);
    return std::unexpected(lastError());
  }
  // The statement is wrapped before binding, so a bind failure's early return still finalizes it.
  SQLiteStatement statement(database_, prepared);
  // SQLite numbers parameters from 1, so the values fill ?1, ?2, … in the order given.
  int index = 1;
  for (const SQLiteValue& value : values) {
    int code = SQLITE_OK;
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
      code = sqlite3_bind_int64(prepared, index, *integer);
    } else if (const auto* text = std::get_if<std::string_view>(&value)) {
      // An empty view may have no data, which SQLite would bind as NULL.
      code = sqlite3_bind_text64(prepared, index, text->empty() ? "" : text->data(), text->size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    } else {
      code = sqlite3_bind_null(prepared, index);
    }
    // A value beyond the statement's parameter count fails here with SQLITE_RANGE.
    if (code != SQLITE_OK) return std::unexpected(lastError());
    ++index;
  }
  return statement;
}

SQLiteResult<std::optional<SQLiteStatement>> SQLiteConnection::Access::firstRow(
    std::string_view sql, std::initializer_list<SQLiteValue> values) {
  auto statement = prepare(sql, values);
  if (!statement) return std::unexpected(statement.error());
  const auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<SQLiteStatement>();
  // The statement is returned positioned on its first row, so the caller reads columns at once and
  // may keep stepping.
  return std::optional<SQLiteStatement>(std::move(*statement));
}

SQLiteResult<void> SQLiteConnection::Access::run(std::string_view sql, std::initializer_list<SQLiteValue> values) {
  auto statement = prepare(sql, values);
  if (!statement) return std::unexpected(statement.error());
  return statement->run();
}

SQLiteResult<void> SQLiteConnection::Access::execute(const std::string& sql) {
  char* message = nullptr;
  // sqlite3_exec runs the statements one after another and stops at the first failure; the
  // statements before it stay done.
  const int code = sqlite3_exec(database_, sql.c_str(), nullptr, nullptr, &message);
  if (code == SQLITE_OK) return {};
  // The message is copied into the error before sqlite3_free releases it.
  SQLiteError error{code, message ? message : sqlite3_errstr(code)};
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

SQLiteResult<void> SQLiteConnection::Access::leaveSideFilesAtClose() {
  // Without the checkpoint at close, SQLite neither removes the log nor the shared memory.
  if (sqlite3_db_config(database_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK) {
    return std::unexpected(lastError());
  }
  return {};
}

SQLiteResult<void> SQLiteConnection::Access::copyInto(Access& target) {
  sqlite3_backup* backup = sqlite3_backup_init(target.database_, "main", database_, "main");
  if (backup == nullptr) return std::unexpected(target.lastError());
  // A page count of -1 copies every remaining page in one step.
  const int stepped = sqlite3_backup_step(backup, -1);
  // finish runs whatever the step returned, so the backup object is released before either result
  // is judged; a step error is reported ahead of a finish error.
  const int finished = sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE) return std::unexpected(errorOf(target.database_, stepped));
  if (finished != SQLITE_OK) return std::unexpected(errorOf(target.database_, finished));
  return {};
}

}  // namespace qv
