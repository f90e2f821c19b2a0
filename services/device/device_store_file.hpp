#pragma once
// Where the device store's file may lie and how it is made ready for SQLite to open: the folders
// on the way to it, links, owners, the files SQLite keeps beside it, and the move of a store
// others could reach into a new file of the person's alone. The store's records are in
// device_store.hpp.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>
#include <variant>

#include "device/sqlite_database.hpp"
#include "json/json_error.hpp"

namespace qv {

// A file system failure of the store, with the path it concerns.
struct DeviceFileError {
  std::error_code error;
  std::filesystem::path path;

  friend bool operator==(const DeviceFileError&, const DeviceFileError&) = default;
};

// The store's folder, database file, a link leading to it or a file SQLite keeps beside it (its
// journal, write-ahead log or shared memory) belongs to another user, who could change or remove
// what it holds, or have SQLite take their data into the store: the store is not opened there and
// nothing in it is changed.
struct DeviceStoreNotOwned {
  std::filesystem::path path;  // the folder, the database file, a link or a file beside it
  std::uint32_t owner = 0;     // the user id it belongs to

  friend bool operator==(const DeviceStoreNotOwned&, const DeviceStoreNotOwned&) = default;
};

// A link on the way to the store (at its place, at its folder or above it) that leads into a
// folder another user can change, who could then read, replace or remove the store there, or
// re-point the way: it is not followed.
struct DeviceStoreLinkNotPrivate {
  std::filesystem::path link;

  friend bool operator==(const DeviceStoreLinkNotPrivate&, const DeviceStoreLinkNotPrivate&) = default;
};

// A folder where another user could add files or change what it holds: the store's folder, a
// folder above it, or where a link at the store leads. SQLite would take their journal for the
// store's, or they could lead the path elsewhere, so no store is made, opened or changed there.
struct DeviceStoreFolderNotPrivate {
  std::filesystem::path folder;

  friend bool operator==(const DeviceStoreFolderNotPrivate&, const DeviceStoreFolderNotPrivate&) = default;
};

// The store's folder was open to other users, and is now the person's alone, but held no store:
// another user may have removed it, so no empty one takes its place without a word. The next
// open, finding the folder private, makes a new store.
struct DeviceStoreMissing {
  std::filesystem::path folder;

  friend bool operator==(const DeviceStoreMissing&, const DeviceStoreMissing&) = default;
};

// SQLite's error, the file system's, the JSON reader's for a stored text that is no object, a
// folder or file of someone else's where the store should be, a link into a folder others can
// change, a store missing from a folder that was open to others, or a folder others can add to.
using DeviceStoreError = std::variant<SQLiteError, DeviceFileError, JSONFileError, DeviceStoreNotOwned,
                                      DeviceStoreLinkNotPrivate, DeviceStoreMissing, DeviceStoreFolderNotPrivate>;

// Makes the store at `file` ready to open and gives the path SQLite opens: `file`, or where the
// person's links from it lead.
//
// Nothing is made, opened or changed where another user could change the folders above the
// store's or lead the way elsewhere (`DeviceStoreFolderNotPrivate`, or `DeviceStoreLinkNotPrivate`
// for a link). The file's folder is created with mode 0700 where missing, and an existing one of
// the person's is made 0700: no one else may remove the store and so have the next start begin
// with an empty one; a folder reached through a link keeps its mode. Only then is the file looked
// at. A link there is followed only when it is the person's and leads into folders no one else
// can change; the folder the store lies in must be one no one else can add to, and the store,
// and its journal, write-ahead log and shared memory beside it, must be the person's. A file is
// made 0600 only once it is known to be the store: one made here, or one that reads as an SQLite
// database (or is empty); any other file is left as it is for SQLite to refuse. Another user's
// folder, file or link is refused (`DeviceStoreNotOwned`), never replaced, and so is a store
// missing from a folder that was open to others (`DeviceStoreMissing`).
//
// A store others could reach (open to them, in a folder that was, or with another hard link) is
// copied into a new file of the person's alone that takes its place, together with what its
// write-ahead log holds; no file of the old store stays beside the new one, so what others
// opened before keeps only the old files. Until that move succeeds a record beside `file` says
// it is owed, so a start that fails or is cut off after narrowing the modes leaves the move to
// the next one, and the copies such starts left are removed.
std::expected<std::filesystem::path, DeviceStoreError> readyStoreFile(const std::filesystem::path& file);

}  // namespace qv
