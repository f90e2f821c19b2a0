#pragma once
// A group that holds a user other than the person and root: the primary group of the user
// nobody (uid and gid 65534), which every Debian system has. Only root may give a folder that
// group, so tests that need it skip, or leave a case out, when not root.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>

namespace qv::test {

inline constexpr gid_t groupOfAnotherUser = 65534;

// Gives `path` the group of another user; false when not root or when that fails.
inline bool giveGroupOfAnotherUser(const std::filesystem::path& path) {
  return ::geteuid() == 0 && ::chown(path.c_str(), static_cast<uid_t>(-1), groupOfAnotherUser) == 0;
}

}  // namespace qv::test
