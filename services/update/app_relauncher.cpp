#include "update/app_relauncher.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <string>

extern char** environ;

namespace qv {

namespace fs = std::filesystem;

namespace {

// $0 is the process to wait for, $1 the bundle.
constexpr const char* relaunchScript =
    R"(while kill -0 "$0" 2>/dev/null; do /bin/sleep 0.2; done; exec "$1/bin/quorvalent")";

}  // namespace

std::expected<void, std::error_code> ShellRelauncher::relaunch(const fs::path& app, std::int32_t processID) const {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  int result = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  for (const auto& [fd, flags] : {std::pair{0, O_RDONLY}, std::pair{1, O_WRONLY}, std::pair{2, O_WRONLY}}) {
    if (result == 0) result = ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", flags, 0);
  }
  if (result == 0) result = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (result == 0) {
    const std::string pid = std::to_string(processID);
    const std::string path = app.string();
    const char* arguments[] = {"/bin/sh", "-c", relaunchScript, pid.c_str(), path.c_str(), nullptr};
    pid_t child = 0;
    result = ::posix_spawn(&child, "/bin/sh", &actions, &attributes, const_cast<char* const*>(arguments), environ);
  }
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (result != 0) return std::unexpected(std::error_code(result, std::generic_category()));
  return {};
}

std::optional<fs::path> RunningBundle::current() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return containing(program);
}

std::optional<fs::path> RunningBundle::containing(const fs::path& program) {
  const fs::path folder = program.parent_path();
  if (folder.filename() != "bin") return std::nullopt;
  const fs::path bundle = folder.parent_path();
  std::error_code error;
  if (!fs::is_regular_file(bundle / "build-info.json", error)) return std::nullopt;
  return bundle;
}

}  // namespace qv
