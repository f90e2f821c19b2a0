#pragma once
// Temporary work of one call: a new folder named by a fixed prefix and a new upper-case UUID,
// removed with everything in it before the call returns.
//
// The folder is made in the temporary folder only when no one but the person can change it.
// Where another user could (a TMPDIR that someone else made first), that user could move each
// new folder aside and put one of their own in its place, and the call would then run or read
// back their files; the work folders are then made in "quorvalent" in the person's cache
// folder, made private.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/private_folders.hpp"

namespace qv {

// The temporary folder: $TMPDIR when it is an absolute path, else "/tmp". A relative TMPDIR is
// ignored as a relative XDG_CACHE_HOME is: it would lead elsewhere for every program started in
// another working folder. Not checked.
std::filesystem::path temporaryFolder();

// The folder work folders are made in: the temporary folder when only the person can change it,
// else "quorvalent" in the person's cache folder (made with mode 0700 where missing) when that
// passes the same check. Fails with `operation_not_permitted` and the temporary folder when
// neither does.
std::expected<std::filesystem::path, FolderFailure> workFoldersParent();

// The path of a new work folder (not made): the folder above / (prefix + UUID).
std::expected<std::filesystem::path, FolderFailure> newWorkFolderPath(std::string_view prefix);

// Removes its folder with everything in it when it goes out of scope; a failure to remove, or
// a folder that was never made, is ignored.
class WorkFolderRemoval {
 public:
  explicit WorkFolderRemoval(std::filesystem::path path) : path_(std::move(path)) {}
  WorkFolderRemoval(const WorkFolderRemoval&) = delete;
  WorkFolderRemoval& operator=(const WorkFolderRemoval&) = delete;
  ~WorkFolderRemoval();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qv
