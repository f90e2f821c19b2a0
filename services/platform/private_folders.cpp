#include "platform/private_folders.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>

namespace qv {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// Calls `read(buffer, size)` (a reentrant lookup that gives ERANGE for a buffer too small) with
// larger buffers until one is large enough; gives its result.
template <typename Read>
int withLargeEnoughBuffer(std::vector<char>& buffer, Read read) {
  for (;;) {
    const int result = read(buffer.data(), buffer.size());
    if (result != ERANGE || buffer.size() >= (std::size_t{1} << 24)) return result;
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<uid_t> userNamed(const char* name) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  const int result = withLargeEnoughBuffer(
      buffer, [&](char* data, std::size_t size) { return ::getpwnam_r(name, &entry, data, size, &found); });
  if (result != 0 || found == nullptr) return std::nullopt;
  return entry.pw_uid;
}

std::optional<std::vector<uid_t>> systemMembersOf(gid_t group) {
  std::vector<char> buffer(4096);
  struct group entry{};
  struct group* found = nullptr;
  const int result = withLargeEnoughBuffer(
      buffer, [&](char* data, std::size_t size) { return ::getgrgid_r(group, &entry, data, size, &found); });
  if (result != 0 || found == nullptr) return std::nullopt;
  std::vector<uid_t> members;
  for (char** name = entry.gr_mem; *name != nullptr; ++name) {
    const auto user = userNamed(*name);
    if (!user) return std::nullopt;
    members.push_back(*user);
  }

  // Whose primary group it is shows only in the users' own entries, so all are read. The walk
  // through the user database has one position per process: one walk at a time.
  static std::mutex walking;
  const std::lock_guard one(walking);
  ::setpwent();
  passwd user{};
  passwd* next = nullptr;
  int read = 0;
  while ((read = withLargeEnoughBuffer(
              buffer, [&](char* data, std::size_t size) { return ::getpwent_r(&user, data, size, &next); })) == 0 &&
         next != nullptr) {
    if (user.pw_gid == group) members.push_back(user.pw_uid);
  }
  ::endpwent();
  if (read != 0 && read != ENOENT) return std::nullopt;  // the walk broke off: not every user was seen
  return members;
}

}  // namespace

GroupMembers systemGroupMembers() { return systemMembersOf; }

bool anotherUserCanWriteInto(const struct stat& folder, uid_t user, const GroupMembers& members) {
  const auto someoneElse = [user](uid_t id) { return id != user && id != 0; };
  if (someoneElse(folder.st_uid) || (folder.st_mode & S_IWOTH) != 0) return true;
  if ((folder.st_mode & S_IWGRP) == 0) return false;
  const auto inGroup = members(folder.st_gid);
  return !inGroup || inGroup->empty() || std::ranges::any_of(*inGroup, someoneElse);
}

bool anotherUserCanWriteInto(const struct stat& folder) {
  return anotherUserCanWriteInto(folder, ::geteuid(), systemGroupMembers());
}

std::expected<void, std::error_code> makePrivateFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);
  if (error) return std::unexpected(error);
  // mkdir's mode passes through the umask, which may take bits away but never adds any; chmod
  // sets exactly 0700.
  if (::mkdir(folder.c_str(), 0700) != 0 || ::chmod(folder.c_str(), 0700) != 0) return std::unexpected(lastError());
  return {};
}

std::expected<void, FolderFailure> createPrivateFolders(const fs::path& folder) {
  fs::path current;
  for (const auto& part : folder) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) == 0) {
      if (::chmod(current.c_str(), 0700) != 0) return std::unexpected(FolderFailure{lastError(), current});
    } else if (errno != EEXIST) {
      return std::unexpected(FolderFailure{lastError(), current});
    }
  }
  if (folder.empty()) return {};
  struct stat info{};
  if (::stat(folder.c_str(), &info) != 0) return std::unexpected(FolderFailure{lastError(), folder});
  if (!S_ISDIR(info.st_mode)) {
    return std::unexpected(FolderFailure{std::make_error_code(std::errc::not_a_directory), folder});
  }
  return {};
}

bool isChangeableOnlyByTheUser(const fs::path& folder, const GroupMembers& members) {
  const uid_t user = ::geteuid();
  const auto ownedByUserOrRoot = [user](const struct stat& info) { return info.st_uid == user || info.st_uid == 0; };
  // Others may add entries of their own to a sticky folder (as /tmp is), but never move or
  // remove the user's.
  const auto closedToOthers = [&](const struct stat& info) {
    return S_ISDIR(info.st_mode) && ownedByUserOrRoot(info) &&
           ((info.st_mode & S_ISVTX) != 0 || !anotherUserCanWriteInto(info, user, members));
  };
  std::error_code error;
  const fs::path absolute = fs::absolute(folder, error);  // the working folder's path holds no link
  if (error) return false;

  // The path is followed here as the system follows it, part by part: every folder it passes
  // through is checked as it is entered, and a link may stand only in such a folder and belong
  // to the user or root, so no one else can re-point the path once it has been checked.
  std::deque<fs::path> rest(absolute.begin(), absolute.end());
  fs::path current = "/";
  struct stat info{};
  if (::lstat(current.c_str(), &info) != 0 || !closedToOthers(info)) return false;
  int linksFollowed = 0;
  while (!rest.empty()) {
    const fs::path part = std::move(rest.front());
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "/" || part == "..") {
      current = part == "/" ? fs::path("/") : current.parent_path();  // entered, and so checked, before
      continue;
    }
    const fs::path next = current / part;
    if (::lstat(next.c_str(), &info) != 0) return false;
    if (S_ISLNK(info.st_mode)) {
      // As the system does, a chain of more than 40 links leads nowhere.
      if (!ownedByUserOrRoot(info) || ++linksFollowed > 40) return false;
      const fs::path target = fs::read_symlink(next, error);
      if (error) return false;
      rest.insert(rest.begin(), target.begin(), target.end());
      continue;
    }
    if (!closedToOthers(info)) return false;
    current = next;
  }
  return true;
}

}  // namespace qv
