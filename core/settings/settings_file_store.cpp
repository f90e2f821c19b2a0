#include "settings/settings_file_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <deque>
#include <random>
#include <tuple>

#include "posix/file_descriptor.hpp"
#include "settings/content_fingerprint.hpp"
#include "text/unicode_text.hpp"
#include "text/utf8.hpp"

namespace qv {

namespace fs = std::filesystem;

namespace {

using Error = SettingsFileStoreError;

std::error_code lastError() { return {errno, std::generic_category()}; }
std::error_code errorCode(std::errc error) { return std::make_error_code(error); }

std::unexpected<Error> fileSystemError(std::error_code error, const fs::path& path) {
  return std::unexpected(Error::fileSystem(error, path));
}

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  return text::canonicallyEqual(*a, *b);
}

// The POSIX permission bits of the file, or none when it cannot be examined.
std::optional<std::uint32_t> permissionsOf(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(info.st_mode & 07777);
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(generator()));
  return buffer;
}

// The backup name's stamp: the ISO 8601 date with every ":" replaced by "-".
std::string backupStamp(SystemTime date) {
  std::string stamp = iso8601Milliseconds(date);
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  return stamp;
}

std::string backupName(const std::string& stamp, int number, const std::string& fileName) {
  if (number < 2) return stamp + "-" + fileName;
  return stamp + "-" + std::to_string(number) + "-" + fileName;
}

// Orders backups newest first: by when they were made, which is their modification time (the
// store keeps it increasing, see `markAsNewest`); where times are equal, by stamp, then by the
// number that tells apart backups of one millisecond (none counts as 1). Names of another form
// sort by their text.
struct BackupOrder {
  std::string stamp;
  long number = 0;
  std::string name;
  std::pair<std::int64_t, long> made{};  // seconds and nanoseconds

  static BackupOrder of(const std::string& name, const std::string& fileName) {
    static constexpr std::size_t stampLength = 24;  // 2025-03-04T05-06-07.089Z
    if (name.size() > stampLength + 1 && name[stampLength] == '-' && name.ends_with(fileName)) {
      const std::string stamp = name.substr(0, stampLength);
      const std::string_view rest(name.data() + stampLength + 1, name.size() - stampLength - 1);
      if (rest == fileName) return {stamp, 1, name};
      if (rest.size() > fileName.size() + 1 && rest[rest.size() - fileName.size() - 1] == '-') {
        const std::string_view digits = rest.substr(0, rest.size() - fileName.size() - 1);
        long number = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error == std::errc() && end == digits.data() + digits.size() && number >= 2) {
          return {stamp, number, name};
        }
      }
    }
    return {name, 0, name};
  }

  friend bool operator>(const BackupOrder& a, const BackupOrder& b) {
    return std::tie(a.made, a.stamp, a.number, a.name) > std::tie(b.made, b.stamp, b.number, b.name);
  }
};

std::pair<std::int64_t, long> timeOf(const timespec& time) { return {time.tv_sec, time.tv_nsec}; }

// Gives a staged backup a modification time later than that of the newest backup, so that the
// order of backups is the order in which they were made even when the clock that dates their
// names stood still or went back. The step grows until the file system keeps the difference.
void markAsNewest(const fs::path& staged, std::optional<std::pair<std::int64_t, long>> newest) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (!newest || timeOf(now) > *newest) {
    ::utimensat(AT_FDCWD, staged.c_str(), std::array<timespec, 2>{now, now}.data(), 0);
    return;
  }
  for (std::int64_t step = 1; step <= 1'000'000'000; step *= 1000) {
    const std::int64_t nanoseconds = newest->second + step;
    const timespec later{static_cast<time_t>(newest->first + nanoseconds / 1'000'000'000),
                         static_cast<long>(nanoseconds % 1'000'000'000)};
    struct stat info {};
    if (::utimensat(AT_FDCWD, staged.c_str(), std::array<timespec, 2>{now, later}.data(), 0) != 0 ||
        ::stat(staged.c_str(), &info) != 0 || timeOf(info.st_mtim) > *newest) {
      return;
    }
  }
}

std::optional<SystemTime> parseISO8601(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.fraction]Z
  if (text.size() < 20 || text.back() != 'Z') return std::nullopt;
  auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + length, value);
    if (error != std::errc() || end != text.data() + at + length) return std::nullopt;
    return value;
  };
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  std::int64_t nanoseconds = 0;
  const std::string_view fraction = text.substr(19, text.size() - 20);
  if (!fraction.empty()) {
    if (fraction[0] != '.' || fraction.size() < 2 || fraction.size() > 10) return std::nullopt;
    for (std::size_t i = 1; i < 10; ++i) {
      const char c = i < fraction.size() ? fraction[i] : '0';
      if (c < '0' || c > '9') return std::nullopt;
      nanoseconds = nanoseconds * 10 + (c - '0');
    }
  }
  // A date the clock cannot hold does not read.
  const std::int64_t limit = std::chrono::duration_cast<std::chrono::seconds>(SystemTime::duration::max()).count() - 1;
  std::tm parts{};
  parts.tm_year = *year - 1900;
  parts.tm_mon = *month - 1;
  parts.tm_mday = *day;
  parts.tm_hour = *hour;
  parts.tm_min = *minute;
  parts.tm_sec = *second;
  const std::time_t seconds = ::timegm(&parts);
  if (seconds > limit || seconds < -limit) return std::nullopt;
  return SystemTime(std::chrono::seconds(seconds)) +
         std::chrono::floor<SystemTime::duration>(std::chrono::nanoseconds(nanoseconds));
}

std::string iso8601(SystemTime date, int fractionDigits) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(date);
  const auto nanoseconds = duration_cast<std::chrono::nanoseconds>(date - seconds).count();
  const std::time_t time = seconds.time_since_epoch().count();
  std::tm parts{};
  ::gmtime_r(&time, &parts);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%09lld", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<long long>(nanoseconds));
  std::string out(buffer);
  out.resize(out.size() - static_cast<std::size_t>(9 - fractionDigits));
  return out + "Z";
}

}  // namespace

std::string iso8601Milliseconds(SystemTime date) { return iso8601(date, 3); }

std::string SettingsFileStoreError::message() const {
  switch (kind) {
    case Case::changedSinceRead:
      return "The file changed in the meantime. Review the changes again.";
    case Case::changedSinceWrite:
      return "The file was changed after the last write. Undoing would lose that change.";
    case Case::notText:
      return "The file is not text and was left as it is.";
    case Case::fileSystem:
      break;
  }
  return path.string() + ": " + error.message();
}

// ---- Receipts ----

JSONObject WriteReceipt::toJSON() const {
  const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
  const int digits = microseconds % 1'000 == 0 ? 3 : 6;
  JSONObject object;
  object.setValue(JSONValue(file.string()), "file");
  if (backup) object.setValue(JSONValue(backup->string()), "backup");
  if (written) object.setValue(JSONValue(*written), "written");
  object.setValue(JSONValue(iso8601(date, digits)), "date");
  if (permissions) object.setValue(JSONValue(static_cast<std::int64_t>(*permissions)), "permissions");
  return object;
}

std::optional<WriteReceipt> WriteReceipt::fromJSON(const JSONValue& value) {
  const JSONObject* object = value.ifObject();
  if (!object) return std::nullopt;
  const JSONValue* file = object->getValue("file");
  const JSONValue* date = object->getValue("date");
  if (!file || !file->ifString() || !date || !date->ifString()) return std::nullopt;
  WriteReceipt receipt;
  receipt.file = *file->ifString();
  const auto parsedDate = parseISO8601(*date->ifString());
  if (!parsedDate) return std::nullopt;
  receipt.date = *parsedDate;
  if (const JSONValue* backup = object->getValue("backup")) {
    if (!backup->ifString()) return std::nullopt;
    receipt.backup = fs::path(*backup->ifString());
  }
  if (const JSONValue* written = object->getValue("written")) {
    if (!written->ifString()) return std::nullopt;
    receipt.written = *written->ifString();
  }
  if (const JSONValue* permissions = object->getValue("permissions")) {
    const JSONNumber* number = permissions->ifNumber();
    std::uint32_t bits = 0;
    if (!number) return std::nullopt;
    const auto [end, error] = std::from_chars(number->text.data(), number->text.data() + number->text.size(), bits);
    if (error != std::errc() || end != number->text.data() + number->text.size() || bits > 07777) {
      return std::nullopt;
    }
    receipt.permissions = bits;
  }
  return receipt;
}

// ---- Paths ----

std::expected<fs::path, std::error_code> resolveSymbolicLinks(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) return std::unexpected(error);
  std::deque<fs::path> pending(absolute.begin(), absolute.end());
  fs::path resolved = "/";
  int links = 0;
  while (!pending.empty()) {
    const fs::path part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == "/" || part == ".") continue;
    if (part == "..") {
      resolved = resolved.parent_path();
      continue;
    }
    const fs::path candidate = resolved / part;
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      resolved = candidate;
      continue;
    }
    if (++links > 40) return std::unexpected(std::error_code(ELOOP, std::generic_category()));
    const fs::path target = fs::read_symlink(candidate, error);
    if (error) return std::unexpected(error);
    if (target.is_absolute()) resolved = "/";
    pending.insert(pending.begin(), target.begin(), target.end());
  }
  return resolved;
}

// ---- The store ----

SettingsFileStore::SettingsFileStore(fs::path backupDirectory, Clock now, StepFault fault)
    : backupDirectory_(std::move(backupDirectory)), now_(std::move(now)), fault_(std::move(fault)) {}

std::error_code SettingsFileStore::check(SettingsFileStep step, const fs::path& path) const {
  return fault_ ? fault_(step, path) : std::error_code();
}

namespace {

// Why the file at `info` is not read as a settings file: only regular files within the size
// limit are (a FIFO or a device would block or never end).
std::error_code unreadable(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return errorCode(std::errc::is_a_directory);
  if (!S_ISREG(info.st_mode)) return errorCode(std::errc::not_supported);
  if (static_cast<std::uintmax_t>(info.st_size) > SettingsFileStore::maximumFileSize) {
    return errorCode(std::errc::file_too_large);
  }
  return {};
}

}  // namespace

SettingsFileStore::Result<std::optional<std::string>> SettingsFileStore::read(const fs::path& file) const {
  const auto resolved = resolveSymbolicLinks(file);
  if (!resolved) return fileSystemError(resolved.error(), file);
  // Examined before it is opened, since opening a device can have effects of its own; and
  // again once open, in case it was replaced meanwhile.
  struct stat info {};
  if (::stat(resolved->c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return fileSystemError(lastError(), *resolved);
  }
  if (const auto error = unreadable(info)) return fileSystemError(error, *resolved);
  FileDescriptor fd(::open(resolved->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return fileSystemError(lastError(), *resolved);
  }
  if (::fstat(fd.get(), &info) != 0) return fileSystemError(lastError(), *resolved);
  if (const auto error = unreadable(info)) return fileSystemError(error, *resolved);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fileSystemError(lastError(), *resolved);
    }
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
    if (bytes.size() > maximumFileSize) return fileSystemError(errorCode(std::errc::file_too_large), *resolved);
  }
  if (!text::isValidUtf8(bytes)) return std::unexpected(Error::notText());
  return std::optional<std::string>(std::move(bytes));
}

SettingsFileStore::Result<void> SettingsFileStore::createFolders(const fs::path& folder,
                                                                std::optional<std::uint32_t> mode) const {
  if (const auto error = check(SettingsFileStep::createFolder, folder)) return fileSystemError(error, folder);
  // Create from the top down so that every folder made here gets the asked permissions.
  fs::path current;
  for (const auto& part : folder) {
    current /= part;
    if (::mkdir(current.c_str(), mode.value_or(0777)) == 0) {
      if (mode && ::chmod(current.c_str(), *mode) != 0) return fileSystemError(lastError(), current);
    } else if (errno != EEXIST) {
      return fileSystemError(lastError(), current);
    }
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return fileSystemError(lastError(), folder);
  if (!S_ISDIR(info.st_mode)) return fileSystemError(std::error_code(ENOTDIR, std::generic_category()), folder);
  return {};
}

namespace {

// A fully written and flushed temporary file next to its destination, removed unless it is
// published under its final name.
class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const fs::path& path() const { return path_; }
  void published() { path_.clear(); }
  void adopt(fs::path path) { path_ = std::move(path); }

 private:
  fs::path path_;
};

void syncFolder(const fs::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

// Writes the bytes into a new temporary file in the destination's folder, sets `mode` on it
// when given and flushes it. With a mode, the file is 0600 until its bytes are in, so a private
// file's new text is never readable by others; without one it gets the usual 0666 less the
// umask from the start, as the new file will. Failures name `reported`, the file the person
// knows of, never the temporary one.
SettingsFileStore::Result<void> stage(StagedFile& staged, const fs::path& destination, const std::string& text,
                                      std::optional<std::uint32_t> mode,
                                      const std::function<std::error_code(SettingsFileStep)>& check,
                                      const fs::path& reported) {
  const fs::path folder = destination.parent_path();
  int fd = -1;
  fs::path temporary;
  for (int attempt = 0; fd < 0; ++attempt) {
    std::string name = ".";
    name.append(destination.filename().string()).append(".").append(randomSuffix()).append(".tmp");
    temporary = folder / name;
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666);
    if (fd < 0 && (errno != EEXIST || attempt > 16)) return fileSystemError(lastError(), reported);
  }
  FileDescriptor descriptor(fd);
  staged.adopt(temporary);
  if (const auto error = check(SettingsFileStep::writeTemporary)) return fileSystemError(error, reported);
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t count = ::write(descriptor.get(), text.data() + done, text.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fileSystemError(lastError(), reported);
    }
    done += static_cast<std::size_t>(count);
  }
  if (mode) {
    if (const auto error = check(SettingsFileStep::setPermissions)) return fileSystemError(error, reported);
    if (::fchmod(descriptor.get(), *mode) != 0) return fileSystemError(lastError(), reported);
  }
  if (const auto error = check(SettingsFileStep::syncFile)) return fileSystemError(error, reported);
  if (::fsync(descriptor.get()) != 0) return fileSystemError(lastError(), reported);
  if (!descriptor.close()) return fileSystemError(lastError(), reported);
  return {};
}

// Keeps other writers of one settings file out, in this process and in others, from the check
// that the file still holds what was read until it is replaced. The lock is an advisory lock on
// a file of its own beside the settings file, which stays there: removing it would let two
// writers hold locks on different files.
class WriterLock {
 public:
  static SettingsFileStore::Result<WriterLock> acquire(const fs::path& target) {
    const fs::path lockFile = SettingsFileStore::lockFile(target);
    WriterLock lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.fd_ < 0) return fileSystemError(lastError(), target);
    while (::flock(lock.fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return fileSystemError(lastError(), target);
    }
    return lock;
  }
  WriterLock(WriterLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  WriterLock& operator=(WriterLock&&) = delete;
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }

 private:
  explicit WriterLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace

SettingsFileStore::Result<void> SettingsFileStore::writeAtomically(const fs::path& target, const std::string& text,
                                                                   std::optional<std::uint32_t> mode) const {
  StagedFile staged;
  const auto checkStep = [&](SettingsFileStep step) { return check(step, target); };
  if (auto staging = stage(staged, target, text, mode, checkStep, target); !staging) return staging;
  if (const auto error = check(SettingsFileStep::rename, target)) return fileSystemError(error, target);
  if (::rename(staged.path().c_str(), target.c_str()) != 0) return fileSystemError(lastError(), target);
  staged.published();
  // The new text is in place from here on, so a failure to flush the folder is not reported:
  // the caller must get the receipt of a write that happened.
  if (!check(SettingsFileStep::syncFolder, target)) syncFolder(target.parent_path());
  return {};
}

fs::path SettingsFileStore::lockFile(const fs::path& file) {
  return file.parent_path() / ("." + file.filename().string() + ".lock");
}

bool SettingsFileStore::isLockFileName(std::string_view name) {
  return name.size() > 6 && name.starts_with('.') && name.ends_with(".lock");
}

fs::path SettingsFileStore::backupFolder(const fs::path& file) const {
  const auto resolved = resolveSymbolicLinks(file);
  const fs::path& path = resolved ? *resolved : file;
  const SHA256Digest digest = sha256(path.string());
  return backupDirectory_ / (path.filename().string() + "-" + lowercaseHex(digest.data(), 6));
}

std::vector<fs::path> SettingsFileStore::backups(const fs::path& file) const {
  const auto resolved = resolveSymbolicLinks(file);
  const fs::path folder = backupFolder(file);
  const std::string fileName = (resolved ? *resolved : file).filename().string();
  std::vector<BackupOrder> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // Hidden entries are files being staged, never backups.
    const std::string name = it->path().filename().string();
    if (name.starts_with(".")) continue;
    BackupOrder& entry = entries.emplace_back(BackupOrder::of(name, fileName));
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) == 0) entry.made = timeOf(info.st_mtim);
  }
  std::sort(entries.begin(), entries.end(), std::greater<>());
  std::vector<fs::path> paths;
  paths.reserve(entries.size());
  for (const auto& entry : entries) paths.push_back(folder / entry.name);
  return paths;
}

SettingsFileStore::Result<fs::path> SettingsFileStore::backup(const std::string& text, const fs::path& file,
                                                              SystemTime date) const {
  const auto resolved = resolveSymbolicLinks(file);
  if (!resolved) return fileSystemError(resolved.error(), file);
  const fs::path folder = backupFolder(*resolved);
  if (const auto error = check(SettingsFileStep::backup, folder)) return fileSystemError(error, folder);
  if (auto created = createFolders(folder, 0700); !created) return std::unexpected(created.error());

  const std::string stamp = backupStamp(date);
  const std::string fileName = resolved->filename().string();
  StagedFile staged;
  const auto checkStep = [&](SettingsFileStep step) { return check(step, folder); };
  if (auto staging = stage(staged, folder / fileName, text, 0600, checkStep, folder); !staging) {
    return std::unexpected(staging.error());
  }
  std::optional<std::pair<std::int64_t, long>> newest;
  if (const auto existing = backups(*resolved); !existing.empty()) {
    struct stat info {};
    if (::lstat(existing.front().c_str(), &info) == 0) newest = timeOf(info.st_mtim);
  }
  markAsNewest(staged.path(), newest);
  // Publishing by a hard link never replaces a backup of the same name made meanwhile.
  fs::path published;
  for (int number = 1;; ++number) {
    const fs::path candidate = folder / backupName(stamp, number, fileName);
    if (const auto error = check(SettingsFileStep::rename, candidate)) return fileSystemError(error, candidate);
    if (::link(staged.path().c_str(), candidate.c_str()) == 0) {
      published = candidate;
      break;
    }
    if (errno != EEXIST) return fileSystemError(lastError(), candidate);
  }
  ::unlink(staged.path().c_str());
  staged.published();
  if (!check(SettingsFileStep::syncFolder, folder)) syncFolder(folder);

  // The backup just made stays whatever its name and time say: its receipt must stay undoable.
  auto all = backups(*resolved);
  std::erase(all, published);
  for (std::size_t i = maximumBackups - 1; i < all.size(); ++i) {
    if (check(SettingsFileStep::prune, all[i])) continue;
    std::error_code ignored;
    fs::remove(all[i], ignored);
  }
  return published;
}

namespace {

// The writers' lock of a target, held together with the target's text.
struct LockedText {
  WriterLock lock;
  std::optional<std::string> text;
};

// Checks that the target still holds `expected` (else fails with `changed`) once before anything
// is made, and again once the writers' lock is held, so that no other writer comes between the
// check and the replace. `prepare`, when given, makes the target's folder for the lock file.
SettingsFileStore::Result<LockedText> lockUnchanged(const SettingsFileStore& store, const fs::path& target,
                                                    const std::optional<std::string>& expected, const Error& changed,
                                                    const std::function<SettingsFileStore::Result<void>()>& prepare) {
  const auto unchanged = [&]() -> SettingsFileStore::Result<std::optional<std::string>> {
    auto current = store.read(target);
    if (current && !sameText(*current, expected)) return std::unexpected(changed);
    return current;
  };
  if (const auto early = unchanged(); !early) return std::unexpected(early.error());
  if (prepare) {
    if (auto prepared = prepare(); !prepared) return std::unexpected(prepared.error());
  }
  auto lock = WriterLock::acquire(target);
  if (!lock) return std::unexpected(lock.error());
  auto current = unchanged();
  if (!current) return std::unexpected(current.error());
  return LockedText{std::move(*lock), std::move(*current)};
}

}  // namespace

SettingsFileStore::Result<WriteReceipt> SettingsFileStore::write(const std::string& text, const fs::path& file,
                                                                 const std::optional<std::string>& readText,
                                                                 std::optional<std::uint32_t> newFileMode) const {
  const auto target = resolveSymbolicLinks(file);
  if (!target) return fileSystemError(target.error(), file);
  const auto locked = lockUnchanged(*this, *target, readText, Error::changedSinceRead(),
                                    [&] { return createFolders(target->parent_path(), std::nullopt); });
  if (!locked) return std::unexpected(locked.error());
  const std::optional<std::string>& current = locked->text;

  const SystemTime date = now_();
  std::optional<fs::path> backupPath;
  if (current) {
    // The backup keeps the file's own bytes, which may differ from the caller's canonically
    // equal text.
    auto made = backup(*current, *target, date);
    if (!made) return std::unexpected(made.error());
    backupPath = std::move(*made);
  }
  const std::optional<std::uint32_t> mode = current ? permissionsOf(*target) : newFileMode;
  if (auto written = writeAtomically(*target, text, mode); !written) return std::unexpected(written.error());
  return WriteReceipt{*target, std::move(backupPath), text, date, std::nullopt};
}

SettingsFileStore::Result<WriteReceipt> SettingsFileStore::remove(const fs::path& file,
                                                                  const std::string& readText) const {
  const auto target = resolveSymbolicLinks(file);
  if (!target) return fileSystemError(target.error(), file);
  const auto locked = lockUnchanged(*this, *target, readText, Error::changedSinceRead(), {});
  if (!locked) return std::unexpected(locked.error());
  const SystemTime date = now_();
  auto backupPath = backup(*locked->text, *target, date);
  if (!backupPath) return std::unexpected(backupPath.error());
  const std::optional<std::uint32_t> permissions = permissionsOf(*target);
  if (const auto error = check(SettingsFileStep::remove, *target)) return fileSystemError(error, *target);
  if (::unlink(target->c_str()) != 0) return fileSystemError(lastError(), *target);
  if (!check(SettingsFileStep::syncFolder, *target)) syncFolder(target->parent_path());
  return WriteReceipt{*target, std::move(*backupPath), std::nullopt, date, permissions};
}

SettingsFileStore::Result<void> SettingsFileStore::undo(const WriteReceipt& receipt) const {
  const auto target = resolveSymbolicLinks(receipt.file);
  if (!target) return fileSystemError(target.error(), receipt.file);
  const auto locked = lockUnchanged(*this, *target, receipt.written, Error::changedSinceWrite(),
                                    [&] { return createFolders(target->parent_path(), std::nullopt); });
  if (!locked) return std::unexpected(locked.error());

  if (!receipt.backup) {
    if (const auto error = check(SettingsFileStep::remove, *target)) return fileSystemError(error, *target);
    if (::unlink(target->c_str()) != 0) return fileSystemError(lastError(), *target);
    if (!check(SettingsFileStep::syncFolder, *target)) syncFolder(target->parent_path());
    return {};
  }
  const auto backupPath = resolveSymbolicLinks(*receipt.backup);
  if (!backupPath) return fileSystemError(backupPath.error(), *receipt.backup);
  const auto saved = read(*backupPath);
  if (!saved) return std::unexpected(saved.error());
  if (!*saved) return fileSystemError(std::error_code(ENOENT, std::generic_category()), *receipt.backup);

  // A restored file keeps the permissions it has now, so the temporary file's mode never
  // leaks onto it; a removal's receipt brings back the removed file's own permissions.
  const std::optional<std::uint32_t> mode = receipt.permissions ? receipt.permissions : permissionsOf(*target);
  return writeAtomically(*target, **saved, mode);
}

}  // namespace qv
