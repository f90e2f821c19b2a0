#include "wording/wording.hpp"

#include "posix/home_folder.hpp"

namespace qv::Wording {

std::string describePath(std::string_view path, std::string_view home) {
  if (home.empty()) return std::string(path);  // no home folder known: nothing is under it
  if (home.ends_with('/')) home.remove_suffix(1);
  if (path == home) return "~";
  if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/') {
    return "~" + std::string(path.substr(home.size()));
  }
  return std::string(path);
}

std::string homeFolder() { return qv::homeFolder(); }

}  // namespace qv::Wording
