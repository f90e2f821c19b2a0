#pragma once
// The person's own settings files on this computer, read and written safely: nothing is
// written over a file that changed since the caller read it, the replaced text is first
// copied into a dated backup (at most 20 per settings file), every write is atomic and keeps
// the file's permissions, and every write or removal returns a receipt from which it can be
// undone while the file still holds what was written. Writers of one file, in this process
// or another, take turns through an advisory lock on a file beside it (".settings.json.lock"),
// held from the check of what the file holds until it is replaced.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "json/json_value.hpp"

namespace qv {

// A date to the microsecond: wide enough for every date from the year 1 to 9999, which the
// system clock's nanoseconds are not (callers floor `system_clock::now()`).
using SystemTime = std::chrono::sys_time<std::chrono::microseconds>;

// What one write or removal did.
struct WriteReceipt {
  std::filesystem::path file;                   // absolute, symbolic links resolved
  std::optional<std::filesystem::path> backup;  // absent when the file did not exist before
  std::optional<std::string> written;           // absent for a removal
  SystemTime date;
  std::optional<std::uint32_t> permissions;     // a removal's removed file; absent for a write

  // {"file", "backup", "written", "date", "permissions"}; absent fields are left out. The date
  // is ISO 8601 in UTC with as many fractional digits as it needs (at least three).
  JSONObject toJSON() const;
  // None unless "file" and "date" are present and every member has its form.
  static std::optional<WriteReceipt> fromJSON(const JSONValue& value);

  friend bool operator==(const WriteReceipt&, const WriteReceipt&) = default;
};

struct SettingsFileStoreError {
  enum class Case {
    changedSinceRead,   // the file no longer holds (or no longer lacks) what the caller read
    changedSinceWrite,  // an undo found that the file no longer holds what was written
    notText,            // the file's bytes are not valid UTF-8
    fileSystem,         // the file system's own error, with the path it concerns
  };

  Case kind = Case::fileSystem;
  std::error_code error;        // fileSystem only
  std::filesystem::path path;   // fileSystem only

  static SettingsFileStoreError changedSinceRead() { return {Case::changedSinceRead, {}, {}}; }
  static SettingsFileStoreError changedSinceWrite() { return {Case::changedSinceWrite, {}, {}}; }
  static SettingsFileStoreError notText() { return {Case::notText, {}, {}}; }
  static SettingsFileStoreError fileSystem(std::error_code error, std::filesystem::path path) {
    return {Case::fileSystem, error, std::move(path)};
  }

  // The text shown to the person; a file system error names its path and the system's words.
  std::string message() const;

  friend bool operator==(const SettingsFileStoreError&, const SettingsFileStoreError&) = default;
};

// The steps of the store that touch the disk, named so that tests can make each one fail.
enum class SettingsFileStep {
  backup,          // before a backup copy is made
  createFolder,    // before missing folders are created
  writeTemporary,  // before the bytes go into the temporary file
  setPermissions,  // before the kept permissions are set on the temporary file
  syncFile,        // before the temporary file is flushed to the disk
  rename,          // before the temporary file replaces the target
  syncFolder,      // before the folder of the replaced file is flushed
  remove,          // before a settings file is removed
  prune,           // before each old backup is removed
};

class SettingsFileStore {
 public:
  using Clock = std::function<SystemTime()>;
  // Returns an error to make the step fail as if the file system had reported it.
  using StepFault = std::function<std::error_code(SettingsFileStep, const std::filesystem::path&)>;
  template <class T>
  using Result = std::expected<T, SettingsFileStoreError>;

  static constexpr std::size_t maximumBackups = 20;
  // No settings file comes near this size; a larger file is refused instead of read.
  static constexpr std::uintmax_t maximumFileSize = 64 * 1024 * 1024;

  SettingsFileStore(std::filesystem::path backupDirectory, Clock now, StepFault fault = {});

  const std::filesystem::path& backupDirectory() const { return backupDirectory_; }

  // The file's text, or none when no file exists there. Only a regular file of at most
  // `maximumFileSize` bytes is read; anything else is a file system error naming its path.
  Result<std::optional<std::string>> read(const std::filesystem::path& file) const;
  // Writes `text` over the file when it still holds `readText` (none: when it still does not
  // exist). Symbolic links are followed, never replaced. A file the write creates gets
  // `newFileMode` when given, set before it takes its name, so that it never appears without
  // it; an existing file keeps its own permissions.
  Result<WriteReceipt> write(const std::string& text, const std::filesystem::path& file,
                             const std::optional<std::string>& readText,
                             std::optional<std::uint32_t> newFileMode = std::nullopt) const;
  // Removes the file when it still holds `readText`; its text goes into a backup first.
  Result<WriteReceipt> remove(const std::filesystem::path& file, const std::string& readText) const;
  // Restores what the file held before the receipt's write or removal, provided the file still
  // holds what the receipt says was written. The file keeps its current permissions unless
  // the receipt carries the permissions of a removed file.
  Result<void> undo(const WriteReceipt& receipt) const;

  // Copies `text` into a new dated backup of the file and prunes the oldest beyond 20.
  Result<std::filesystem::path> backup(const std::string& text, const std::filesystem::path& file,
                                       SystemTime date) const;
  // The writers' lock file beside a settings file: "." + its name + ".lock". It stays when the
  // file is removed; whoever removes the file's folder removes it first.
  static std::filesystem::path lockFile(const std::filesystem::path& file);
  // Whether a name in a folder has the form of a writers' lock file.
  static bool isLockFileName(std::string_view name);
  // The file's own backup sub-folder: its name, "-", and 12 hexadecimal digits of its path.
  std::filesystem::path backupFolder(const std::filesystem::path& file) const;
  // The file's backups, newest first in the order they were made (whatever the clock put into
  // their names); files being staged in the folder are not backups.
  std::vector<std::filesystem::path> backups(const std::filesystem::path& file) const;

 private:
  std::filesystem::path backupDirectory_;
  Clock now_;
  StepFault fault_;

  std::error_code check(SettingsFileStep step, const std::filesystem::path& path) const;
  Result<void> createFolders(const std::filesystem::path& folder, std::optional<std::uint32_t> mode) const;
  Result<void> writeAtomically(const std::filesystem::path& target, const std::string& text,
                               std::optional<std::uint32_t> mode) const;
};

// The path made absolute with every symbolic link resolved, also one whose target is missing.
std::expected<std::filesystem::path, std::error_code> resolveSymbolicLinks(const std::filesystem::path& path);

// ISO 8601 in UTC with milliseconds: 2025-03-04T05:06:07.089Z.
std::string iso8601Milliseconds(SystemTime date);

}  // namespace qv
