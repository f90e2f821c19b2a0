#include "platform/private_folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
  std::error_code error;
  const fs::path resolved = fs::canonical(folder, error);
  if (error) return false;
  const uid_t user = ::geteuid();
  for (fs::path current = resolved;; current = current.parent_path()) {
    struct stat info{};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (info.st_uid != user && info.st_uid != 0) return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) return false;
    if (current == current.root_path()) return true;
  }
}

}  // namespace qv
