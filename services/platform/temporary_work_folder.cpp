#include "platform/temporary_work_folder.hpp"

#include <string>

#include "backend/uuid.hpp"

namespace qv {

std::expected<std::filesystem::path, std::error_code> newWorkFolderPath(std::string_view prefix) {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return std::unexpected(error);
  std::string name(prefix);
  for (const char c : UUID::random().text()) name.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c);
  return temporary / name;
}

WorkFolderRemoval::~WorkFolderRemoval() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace qv
