#include "wording/wording.hpp"

#include "posix/home_folder.hpp"

namespace qv::Wording {

std::string count(std::int64_t n, std::string_view noun, std::string_view tail,
                  std::optional<std::string_view> pluralTail, std::optional<std::string_view> pluralNoun) {
  const bool one = n == 1;
  std::string text = std::to_string(n) + " ";
  if (one) {
    text += noun;
  } else if (pluralNoun) {
    text += *pluralNoun;
  } else {
    text += noun;
    text += "s";
  }
  const std::string_view chosenTail = !one && pluralTail ? *pluralTail : tail;
  if (!chosenTail.empty()) {
    text += " ";
    text += chosenTail;
  }
  return text;
}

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
