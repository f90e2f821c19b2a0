#include "platform/temporary_work_folder.hpp"

#include <cstdlib>
#include <string>

#include "backend/uuid.hpp"
#include "posix/home_folder.hpp"

namespace qv {

namespace fs = std::filesystem;

fs::path temporaryFolder() {
  if (const char* set = std::getenv("TMPDIR"); set != nullptr) {
    if (const fs::path folder(set); folder.is_absolute()) return folder;
  }
  return "/tmp";
}

std::expected<fs::path, FolderFailure> workFoldersParent() {
  // A temporary folder that is missing or no folder fails the check as well.
  const fs::path temporary = temporaryFolder();
  if (isChangeableOnlyByTheUser(temporary)) return temporary;
  const auto cache = cacheFolder();
  const FolderFailure refused{std::make_error_code(std::errc::operation_not_permitted), temporary};
  if (!cache) return std::unexpected(refused);
  const fs::path ours = *cache / "quorvalent";
  if (!createPrivateFolders(ours) || !isChangeableOnlyByTheUser(ours)) return std::unexpected(refused);
  return ours;
}

std::expected<fs::path, FolderFailure> newWorkFolderPath(std::string_view prefix) {
  const auto parent = workFoldersParent();
  if (!parent) return std::unexpected(parent.error());
  std::string name(prefix);
  for (const char c : UUID::random().text()) name.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c);
  return *parent / name;
}

WorkFolderRemoval::~WorkFolderRemoval() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace qv
