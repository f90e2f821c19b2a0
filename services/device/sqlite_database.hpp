#pragma once
// A small wrapper over SQLite's C interface: one connection that callers hold one at a time
// (others wait on its mutex), statements whose values are always bound to their parameters and
// never spliced into the SQL, and transactions that commit only when all of their work succeeded.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

// SQLite's result code (SQLITE_NOTADB, SQLITE_CONSTRAINT, ...) and its message.
struct SQLiteError {
  int code = 0;
  std::string message;

  // Another connection, of this process or another, held the database locked past the busy
  // time-out.
  bool isLockHeldElsewhere() const;

  friend bool operator==(const SQLiteError&, const SQLiteError&) = default;
};

template <class T>
using SQLiteResult = std::expected<T, SQLiteError>;

// A value for a statement's parameter: NULL, an integer or a text.
using SQLiteValue = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

// The text, or NULL when there is none.
inline SQLiteValue textOrNull(const std::optional<std::string>& text) {
  return text ? SQLiteValue(std::string_view(*text)) : SQLiteValue(nullptr);
}

// A prepared statement, finalized when it goes out of scope. Used only while its connection is
// held.
class SQLiteStatement {
 public:
  SQLiteStatement(sqlite3* database, sqlite3_stmt* statement) : database_(database), statement_(statement) {}
  SQLiteStatement(SQLiteStatement&& other) noexcept;
  SQLiteStatement& operator=(SQLiteStatement&&) = delete;
  ~SQLiteStatement();

  // Steps once: true when a row is ready, false when the statement is done.
  SQLiteResult<bool> step();
  // Steps until the statement is done, for statements that return no rows.
  SQLiteResult<void> run();

  int columnCount() const;
  // The columns of the current row. A NULL reads as none (or as "" and 0 where a value is
  // required).
  std::optional<std::string> optionalText(int column) const;
  std::string text(int column) const { return optionalText(column).value_or(""); }
  std::optional<std::int64_t> optionalInteger(int column) const;
  std::int64_t integer(int column) const { return optionalInteger(column).value_or(0); }

 private:
  sqlite3* database_;
  sqlite3_stmt* statement_;
};

class SQLiteConnection {
 public:
  // Opens (or creates) the database file; ":memory:" opens a private, empty in-memory database.
  static SQLiteResult<std::shared_ptr<SQLiteConnection>> open(const std::string& fileName);
  SQLiteConnection(const SQLiteConnection&) = delete;
  SQLiteConnection& operator=(const SQLiteConnection&) = delete;
  ~SQLiteConnection();

  // The connection held by one caller until this goes out of scope.
  class Access {
   public:
    // Prepares one statement and binds `values` to its parameters in order.
    SQLiteResult<SQLiteStatement> prepare(std::string_view sql, std::initializer_list<SQLiteValue> values = {});
    // Prepares and binds a query and steps to its first row: the statement on that row, or none
    // when the query gives no rows.
    SQLiteResult<std::optional<SQLiteStatement>> firstRow(std::string_view sql,
                                                         std::initializer_list<SQLiteValue> values = {});
    // Prepares, binds and runs one statement that returns no rows.
    SQLiteResult<void> run(std::string_view sql, std::initializer_list<SQLiteValue> values = {});
    // Runs SQL text of any number of statements, without values.
    SQLiteResult<void> execute(const std::string& sql);

    // Copies this whole database, schema and rows, over the one `target` holds, with SQLite's
    // online backup.
    SQLiteResult<void> copyInto(Access& target);

    // Closing the connection leaves the write-ahead log and shared memory at their names and the
    // log not taken back into the file: for a file that was moved, where those names may belong
    // to the file now in its place.
    SQLiteResult<void> leaveSideFilesAtClose();

    // Runs `body` in one transaction: committed when it returns a value, else rolled back. Its
    // result is a `std::expected` whose error can be made from an `SQLiteError`.
    template <class Body>
    auto transaction(Body&& body) -> decltype(body()) {
      using Error = typename decltype(body())::error_type;
      if (auto begun = execute("begin immediate"); !begun) return std::unexpected(Error(begun.error()));
      auto result = body();
      if (result) {
        auto committed = execute("commit");
        if (committed) return result;
        result = std::unexpected(Error(committed.error()));
      }
      (void)execute("rollback");
      return result;
    }

   private:
    friend class SQLiteConnection;
    Access(std::mutex& mutex, sqlite3* database) : lock_(mutex), database_(database) {}
    SQLiteError lastError() const;

    std::unique_lock<std::mutex> lock_;
    sqlite3* database_;
  };

  // Waits until no other caller holds the connection.
  Access access() { return Access(mutex_, database_); }

 private:
  explicit SQLiteConnection(sqlite3* database) : database_(database) {}

  std::mutex mutex_;
  sqlite3* database_;
};

}  // namespace qv
