#include "device/device_store_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/private_folders.hpp"
#include "posix/file_descriptor.hpp"

namespace qv {

namespace fs = std::filesystem;

namespace {

using Error = DeviceStoreError;
template <class T>
using Result = std::expected<T, Error>;

std::error_code lastError() { return {errno, std::generic_category()}; }

std::unexpected<Error> fileError(std::error_code error, const fs::path& path) {
  return std::unexpected(Error(DeviceFileError{error, path}));
}

fs::path besideStore(const fs::path& store, std::string_view suffix) {
  fs::path path = store;
  path += suffix;
  return path;
}

// The files SQLite keeps beside a store; it rolls a journal or write-ahead log it finds there into
// the store when it opens it.
constexpr std::string_view sideFileSuffixes[] = {"-journal", "-wal", "-shm"};

// The record that the store at `file` is still to be moved into a new file. It lies in the
// folder that is made private, so once that is done no one else can remove it; one planted
// earlier costs only a move.
fs::path moveOwedRecord(const fs::path& file) { return besideStore(file, ".move-owed"); }

Result<void> recordMoveOwed(const fs::path& record) {
  const FileDescriptor made(::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (made.get() < 0 && errno != EEXIST) return fileError(lastError(), record);
  return {};
}

bool isThere(const fs::path& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

// Whether the entry at `path`, and what it leads to when it is a link, are the person's; a
// missing entry is no one's and passes.
Result<void> ownedByTheUser(const fs::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return fileError(lastError(), path);
  }
  if (info.st_uid == ::geteuid() && S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return fileError(lastError(), path);
  }
  if (info.st_uid != ::geteuid()) return std::unexpected(Error(DeviceStoreNotOwned{path, info.st_uid}));
  return {};
}

// Where the store lies: `file`, or where the person's links from it lead, each followed only
// when it leads into folders no one else can change. More than 40 links lead nowhere, as for
// the system.
Result<fs::path> storeBehindLinks(const fs::path& file) {
  fs::path path = file;
  for (int links = 0;; ++links) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return path;
      return fileError(lastError(), path);
    }
    if (!S_ISLNK(info.st_mode)) return path;
    if (info.st_uid != ::geteuid()) return std::unexpected(Error(DeviceStoreNotOwned{path, info.st_uid}));
    if (links == 40) return fileError(std::make_error_code(std::errc::too_many_symbolic_link_levels), file);
    std::error_code error;
    const fs::path target = fs::read_symlink(path, error);
    if (error) return fileError(error, path);
    const fs::path next = path.parent_path() / target;  // an absolute target replaces the folder
    if (!isChangeableOnlyByTheUser(next.parent_path())) return std::unexpected(Error(DeviceStoreLinkNotPrivate{path}));
    path = next;
  }
}

// The first folder or link on the way to `path` that another user could change, or that leads
// where they could: none when the whole way is the person's (or root's) alone. A part that is
// missing or no folder is left to those who make or open it.
std::optional<fs::path> firstChangeableByOthers(const fs::path& path) {
  fs::path way;
  for (const auto& part : path) {
    way /= part;
    if (isChangeableOnlyByTheUser(way)) continue;
    struct stat info{};
    if (::lstat(way.c_str(), &info) != 0 || !(S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode))) return std::nullopt;
    return way;
  }
  return std::nullopt;
}

std::unexpected<Error> notPrivate(const fs::path& folderOrLink) {
  struct stat info{};
  if (::lstat(folderOrLink.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return std::unexpected(Error(DeviceStoreLinkNotPrivate{folderOrLink}));
  }
  return std::unexpected(Error(DeviceStoreFolderNotPrivate{folderOrLink}));
}

struct StoreFolder {
  fs::path path;
  bool wasOpenToOthers = false;  // others could add to it before it was made private
};

// The store's folder, made where missing, and used only where no one else can change it or
// anything above it, whichever way its path leads. The person's own folder that was open to
// others is made private before anything in it is looked at, so nothing in it can change
// between the look and the use; the move that this owes is recorded first, so a start that
// ends before the move leaves it to the next. A folder reached through a link keeps its mode,
// since the link may lead to any folder of the person's.
Result<StoreFolder> privateStoreFolder(const fs::path& folder, const fs::path& moveRecord) {
  std::error_code error;
  const fs::path absolute = fs::absolute(folder, error);
  if (error) return fileError(error, folder);
  if (const auto culprit = firstChangeableByOthers(absolute.parent_path())) return notPrivate(*culprit);
  struct stat info{};
  const bool isLink = ::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  if (isLink && !isChangeableOnlyByTheUser(folder)) {
    if (::stat(folder.c_str(), &info) != 0 && errno == ENOENT) return fileError(lastError(), folder);
    return notPrivate(folder);
  }
  if (auto made = createPrivateFolders(folder); !made) return fileError(made.error().error, made.error().path);
  if (::stat(folder.c_str(), &info) != 0) return fileError(lastError(), folder);
  if (info.st_uid != ::geteuid()) return std::unexpected(Error(DeviceStoreNotOwned{folder, info.st_uid}));
  const bool openToOthers = anotherUserCanWriteInto(folder, info);
  if (isLink) {
    // Only a sticky folder open to others passes the walk.
    if (openToOthers) return std::unexpected(Error(DeviceStoreFolderNotPrivate{fs::canonical(folder, error)}));
    return StoreFolder{folder, false};
  }
  if (openToOthers) {
    if (auto recorded = recordMoveOwed(moveRecord); !recorded) return std::unexpected(recorded.error());
  }
  if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return fileError(lastError(), folder);
  return StoreFolder{folder, openToOthers};
}

// A copy that a start ended during the move left beside the store: "<store>.new-" and the six
// letters or digits mkostemp chose, or a file SQLite kept beside such a copy.
bool isCopyOfACutOffStart(std::string_view name, std::string_view prefix) {
  constexpr std::size_t chosen = 6;
  if (!name.starts_with(prefix) || name.size() < prefix.size() + chosen) return false;
  name.remove_prefix(prefix.size());
  if (!std::all_of(name.begin(), name.begin() + chosen, [](unsigned char c) { return std::isalnum(c) != 0; })) {
    return false;
  }
  name.remove_prefix(chosen);
  return name.empty() || std::ranges::find(sideFileSuffixes, name) != std::end(sideFileSuffixes);
}

// They hold the person's data up to that start; a folder that cannot be read keeps them.
void removeCopiesOfCutOffStarts(const fs::path& store) {
  const std::string prefix = store.filename().string() + ".new-";
  std::error_code error;
  for (fs::directory_iterator entry(store.parent_path(), error), end; !error && entry != end; entry.increment(error)) {
    if (isCopyOfACutOffStart(entry->path().filename().string(), prefix)) ::unlink(entry->path().c_str());
  }
}

// The name of a table or trigger as SQL text, whatever it holds.
std::string quotedName(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// In write-ahead log mode SQLite lets a connection that still holds the old store's files
// commit into them after the move, where no one reads it again. Every table of the old store
// refuses changes from then on, so such a writer is told its write failed instead of losing it.
// Its rows stay as they were for whoever holds another link to it.
Result<void> refuseChangesToTheOldStore(SQLiteConnection::Access& old) {
  std::vector<std::string> tables;
  {
    auto listed = old.prepare(
        "select name from sqlite_schema where type = 'table' and name not like 'sqlite^_%' escape '^' "
        "and sql not like 'create virtual table%'");
    if (!listed) return std::unexpected(listed.error());
    for (;;) {
      const auto row = listed->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      tables.push_back(listed->text(0));
    }
  }
  for (std::size_t table = 0; table < tables.size(); ++table) {
    for (const std::string change : {"insert", "update", "delete"}) {
      const std::string trigger = quotedName("moved store " + std::to_string(table) + " " + change);
      const auto made = old.execute("create trigger " + trigger + " before " + change + " on " +
                                    quotedName(tables[table]) +
                                    " begin select raise(abort, 'This database was moved into a new file; open it "
                                    "again.'); end");
      if (!made) return std::unexpected(made.error());
    }
  }
  return {};
}

// Copies the store, whose write lock the caller holds, into the new file and puts that in its
// place. SQLite's copy reads what the write-ahead log holds too. The new file is removed where it
// did not take the store's place.
Result<void> copyInPlaceOfTheStore(const fs::path& store, int fresh, const fs::path& newFile) {
  const auto copied = [&]() -> Result<void> {
    auto source = SQLiteConnection::open(store.string());
    if (!source) return std::unexpected(source.error());
    auto target = SQLiteConnection::open(newFile.string());
    if (!target) return std::unexpected(target.error());
    auto from = (*source)->access();
    auto into = (*target)->access();
    if (auto done = from.copyInto(into); !done) return std::unexpected(done.error());
    return {};
  }();
  if (!copied) {
    ::unlink(newFile.c_str());
    return copied;
  }
  if (::fsync(fresh) != 0 || ::rename(newFile.c_str(), store.c_str()) != 0) {
    const auto failure = fileError(lastError(), store);
    ::unlink(newFile.c_str());
    return failure;
  }
  // The old store's files may outlast the copy: another process that holds a lock on the old
  // store keeps SQLite from taking its write-ahead log back in and removing it. The new store
  // would take them up and write into what that process holds; what they held is in the copy.
  for (const std::string_view suffix : sideFileSuffixes) {
    const fs::path side = besideStore(store, suffix);
    if (::unlink(side.c_str()) != 0 && errno != ENOENT) return fileError(lastError(), side);
  }
  // The new name lasts once the folder reaches the disk.
  const FileDescriptor folder(::open(store.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 || ::fsync(folder.get()) != 0) return fileError(lastError(), store.parent_path());
  return {};
}

// Copies the store into a new file of the person's alone beside it and puts that in its place:
// whoever holds the old file open, or another link to it, keeps only the old file. `found` is
// the file found at `store`: where another start has put a new one there meanwhile, the move is
// made already.
//
// The old store's write lock is held from before the copy until its side files are gone, so a
// write committed to it meanwhile is in the copy, and one that waited for the lock fails: SQLite
// refuses to journal a write to a file that was moved, and in write-ahead log mode the old
// store's tables now refuse changes.
Result<void> moveIntoANewFile(const fs::path& store, const struct stat& found) {
  std::string name = store.string() + ".new-XXXXXX";
  const FileDescriptor fresh(::mkostemp(name.data(), O_CLOEXEC));
  if (fresh.get() < 0) return fileError(lastError(), store.parent_path());
  const fs::path newFile = name;
  const auto notMoved = [&](Result<void> failure) {
    ::unlink(newFile.c_str());
    return failure;
  };
  if (::fchmod(fresh.get(), 0600) != 0) return notMoved(fileError(lastError(), newFile));
  auto holder = SQLiteConnection::open(store.string());
  if (!holder) return notMoved(std::unexpected(holder.error()));
  auto old = (*holder)->access();
  // Closed after the move, the connection would take the new store's side files for its own.
  if (auto leaving = old.leaveSideFilesAtClose(); !leaving) return notMoved(std::unexpected(leaving.error()));
  if (auto held = old.execute("begin immediate"); !held) return notMoved(std::unexpected(held.error()));

  bool writeAheadLog = false;
  const auto moved = [&]() -> Result<void> {
    struct stat there{};
    if (::stat(store.c_str(), &there) != 0) return notMoved(fileError(lastError(), store));
    if (there.st_dev != found.st_dev || there.st_ino != found.st_ino) return notMoved({});
    {
      const auto mode = old.firstRow("pragma journal_mode");
      if (!mode) return notMoved(std::unexpected(mode.error()));
      writeAheadLog = *mode && (*mode)->text(0) == "wal";
    }
    if (auto copied = copyInPlaceOfTheStore(store, fresh.get(), newFile); !copied) return copied;
    if (writeAheadLog) return refuseChangesToTheOldStore(old);
    return {};
  }();
  // The refusals are all this transaction wrote.
  const auto ended = old.execute(moved && writeAheadLog ? "commit" : "rollback");
  if (!moved) return moved;
  if (!ended) return std::unexpected(ended.error());
  return {};
}

// Whether the open file is an SQLite database: it starts with SQLite's header, or is empty, as
// a store whose first open ended before anything was written is.
bool readsAsADatabase(int fd, const struct stat& info) {
  static constexpr char header[] = "SQLite format 3";  // with its closing zero: 16 bytes
  if (!S_ISREG(info.st_mode)) return false;
  if (info.st_size == 0) return true;
  char start[sizeof header] = {};
  return ::pread(fd, start, sizeof start, 0) == static_cast<ssize_t>(sizeof start) &&
         std::equal(start, start + sizeof start, header);
}

}  // namespace

std::expected<fs::path, DeviceStoreError> readyStoreFile(const fs::path& file) {
  const fs::path moveRecord = moveOwedRecord(file);
  const auto folder = privateStoreFolder(file.parent_path(), moveRecord);
  if (!folder) return std::unexpected(folder.error());

  auto store = storeBehindLinks(file);
  if (!store) return std::unexpected(store.error());
  // Where others may add entries, even a sticky folder, they could plant the store's side files.
  const fs::path storeFolder = store->parent_path();
  struct stat info{};
  if (::stat(storeFolder.c_str(), &info) != 0) return fileError(lastError(), storeFolder);
  if (anotherUserCanWriteInto(storeFolder, info)) return std::unexpected(Error(DeviceStoreFolderNotPrivate{storeFolder}));
  for (const std::string_view suffix : sideFileSuffixes) {
    if (auto owned = ownedByTheUser(besideStore(*store, suffix)); !owned) return std::unexpected(owned.error());
  }
  // Another user's store is named as theirs before the person's access to it is tried.
  if (::lstat(store->c_str(), &info) == 0 && info.st_uid != ::geteuid()) {
    return std::unexpected(Error(DeviceStoreNotOwned{*store, info.st_uid}));
  }
  removeCopiesOfCutOffStarts(*store);

  FileDescriptor existing(::open(store->c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (existing.get() < 0) {
    if (errno != ENOENT) return fileError(lastError(), *store);
    ::unlink(moveRecord.c_str());  // without a store there is nothing to move
    if (folder->wasOpenToOthers) return std::unexpected(Error(DeviceStoreMissing{folder->path}));
    // The file exists with mode 0600 before SQLite first opens it, so its data is never
    // readable by others, not even for a moment.
    const FileDescriptor created(::open(store->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (created.get() < 0 || ::fchmod(created.get(), 0600) != 0) return fileError(lastError(), *store);
    return *store;
  }
  if (::fstat(existing.get(), &info) != 0) return fileError(lastError(), *store);
  if (info.st_uid != ::geteuid()) return std::unexpected(Error(DeviceStoreNotOwned{*store, info.st_uid}));
  if (!readsAsADatabase(existing.get(), info)) return *store;
  // A new mode takes back neither a descriptor another user opened before nor another link to
  // the file: only a new file does. The mode is narrowed first all the same, so no one opens the
  // store anew while it is copied, and the record keeps the move owed until it is made.
  const bool moveOwed = folder->wasOpenToOthers || info.st_nlink > 1 ||
                        (info.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0 || isThere(moveRecord);
  if (moveOwed) {
    if (auto recorded = recordMoveOwed(moveRecord); !recorded) return std::unexpected(recorded.error());
  }
  if (::fchmod(existing.get(), 0600) != 0) return fileError(lastError(), *store);
  if (moveOwed) {
    if (auto moved = moveIntoANewFile(*store, info); !moved) return std::unexpected(moved.error());
    ::unlink(moveRecord.c_str());  // one that stays costs only another move
  }
  return *store;
}

}  // namespace qv
