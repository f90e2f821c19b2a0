#include "platform/private_folders.hpp"

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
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

std::optional<AccessList> accessListOf(const fs::path& folder) {
  const std::unique_ptr<void, int (*)(void*)> acl(::acl_get_file(folder.c_str(), ACL_TYPE_ACCESS), ::acl_free);
  if (!acl) {
    if (errno == ENOTSUP) return std::nullopt;  // a file system without ACLs
    return AccessList{.unreadable = true};
  }
  AccessList list;
  bool hasMask = false;
  bool maskMayWrite = false;
  acl_entry_t entry = nullptr;
  int got = ::acl_get_entry(static_cast<acl_t>(acl.get()), ACL_FIRST_ENTRY, &entry);
  for (; got == 1; got = ::acl_get_entry(static_cast<acl_t>(acl.get()), ACL_NEXT_ENTRY, &entry)) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    acl_permset_t permissions = nullptr;
    if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permissions) != 0) break;
    const int write = ::acl_get_perm(permissions, ACL_WRITE);
    if (write < 0) break;
    if (tag == ACL_MASK) {
      hasMask = true;
      maskMayWrite = write == 1;
    }
    if (write != 1) continue;
    if (tag == ACL_GROUP_OBJ) list.owningGroupMayWrite = true;
    if (tag == ACL_USER || tag == ACL_GROUP) {
      const std::unique_ptr<void, int (*)(void*)> qualifier(::acl_get_qualifier(entry), ::acl_free);
      if (!qualifier) break;
      if (tag == ACL_USER) list.users.push_back(*static_cast<const uid_t*>(qualifier.get()));
      if (tag == ACL_GROUP) list.groups.push_back(*static_cast<const gid_t*>(qualifier.get()));
    }
  }
  if (got != 0) return AccessList{.unreadable = true};  // the walk through the entries broke off
  if (!hasMask) return std::nullopt;                     // only the owner, the group and others
  if (!maskMayWrite) return AccessList{};                // the mask lets no entry under it write
  return list;
}

bool anotherUserCanWriteInto(const struct stat& folder, const std::optional<AccessList>& acl, uid_t user,
                             const GroupMembers& members) {
  const auto someoneElse = [user](uid_t id) { return id != user && id != 0; };
  if (someoneElse(folder.st_uid) || (folder.st_mode & S_IWOTH) != 0) return true;
  // The group's bits, or an ACL's mask, let no one else write.
  if ((folder.st_mode & S_IWGRP) == 0) return false;
  const auto holdsSomeoneElse = [&](gid_t group) {
    const auto inGroup = members(group);
    return !inGroup || inGroup->empty() || std::ranges::any_of(*inGroup, someoneElse);
  };
  if (!acl) return holdsSomeoneElse(folder.st_gid);
  return acl->unreadable || std::ranges::any_of(acl->users, someoneElse) ||
         std::ranges::any_of(acl->groups, holdsSomeoneElse) ||
         (acl->owningGroupMayWrite && holdsSomeoneElse(folder.st_gid));
}

bool anotherUserCanWriteInto(const fs::path& path, const struct stat& folder, const GroupMembers& members) {
  const std::optional<AccessList> acl = (folder.st_mode & S_IWGRP) != 0 ? accessListOf(path) : std::nullopt;
  return anotherUserCanWriteInto(folder, acl, ::geteuid(), members);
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
  const auto closedToOthers = [&](const fs::path& path, const struct stat& info) {
    return S_ISDIR(info.st_mode) && ownedByUserOrRoot(info) &&
           ((info.st_mode & S_ISVTX) != 0 || !anotherUserCanWriteInto(path, info, members));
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
  if (::lstat(current.c_str(), &info) != 0 || !closedToOthers(current, info)) return false;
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
    if (!closedToOthers(next, info)) return false;
    current = next;
  }
  return true;
}

}  // namespace qv
