#include "platform/private_folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

namespace qv {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

}  // namespace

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

bool isChangeableOnlyByTheUser(const fs::path& folder) {
  const uid_t user = ::geteuid();
  const auto ownedByUserOrRoot = [user](const struct stat& info) { return info.st_uid == user || info.st_uid == 0; };
  // Others may add entries of their own to a sticky folder (as /tmp is), but never move or
  // remove the user's.
  const auto closedToOthers = [&](const struct stat& info) {
    return S_ISDIR(info.st_mode) && ownedByUserOrRoot(info) &&
           ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0);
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
