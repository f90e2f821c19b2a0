#pragma once
// Temporary work of one call: a new folder under the user's temporary folder, named by a fixed
// prefix and a new upper-case UUID, removed with everything in it before the call returns.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace qv {

// The path of a new work folder (not made): the temporary folder / (prefix + UUID).
std::expected<std::filesystem::path, std::error_code> newWorkFolderPath(std::string_view prefix);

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
