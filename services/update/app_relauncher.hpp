#pragma once
// Starting the new version once the running one has ended, and finding the running bundle.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

namespace qv {

class AppRelaunching {
 public:
  virtual ~AppRelaunching() = default;
  // Starts a process that outlives this one: it waits until `processID` has gone and then
  // starts the application at `app`. Returns as soon as that process has started; fails with
  // the system's error when it cannot be started.
  virtual std::expected<void, std::error_code> relaunch(const std::filesystem::path& app,
                                                        std::int32_t processID) const = 0;
};

// A shell in a session of its own, with standard input, output and error on /dev/null and no
// other descriptor of this process, in this process's environment and working folder. It asks
// every 0.2 seconds whether the process still exists (the shell's own kill, so that a missing
// kill program cannot end the wait early) and then becomes the bundle's program. Nothing waits
// for it.
class ShellRelauncher final : public AppRelaunching {
 public:
  std::expected<void, std::error_code> relaunch(const std::filesystem::path& app,
                                                std::int32_t processID) const override;
};

// The bundle this process runs from: the folder two levels above its program when the program
// lies in a folder named "bin" whose parent holds "build-info.json". A development build, run
// from its build folder, has none, and so no updater that could replace that folder.
struct RunningBundle {
  static std::optional<std::filesystem::path> current();
  // The same rule for any program's path.
  static std::optional<std::filesystem::path> containing(const std::filesystem::path& program);
};

}  // namespace qv
