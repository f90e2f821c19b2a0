/*
 * Finds the home folder from $HOME or the password database, and the cache folder from
 * $XDG_CACHE_HOME or that home.
 */
#include "posix/home_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qv {

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the size has no fixed limit, and then 16384 bytes are used.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

std::optional<std::filesystem::path> cacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr) {
    if (const std::filesystem::path folder(cache); folder.is_absolute()) return folder;
  }
  const std::filesystem::path home(homeFolder());
  // An empty or relative home gives no cache folder.
  if (!home.is_absolute()) return std::nullopt;
  return home / ".cache";
}

}  // namespace qv
