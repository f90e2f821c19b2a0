#pragma once
// Running an external program: its arguments, environment and time-out in; its status and
// both outputs back. A non-zero status is no failure: the caller reads `status`.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace qv {

struct CommandResult {
  std::int32_t status = 0;  // the exit code, or the number of the signal that ended the process
  std::string output;       // standard output, ill-formed UTF-8 replaced by U+FFFD
  std::string errors;       // standard error, the same

  friend bool operator==(const CommandResult&, const CommandResult&) = default;
};

struct CommandError {
  enum class Case {
    cannotStart,  // the command was not prepared or not launched; `path` is the executable's
    timedOut,     // the time-out fired before the process ended; it was asked to end
    noWorkFolder,  // no folder only the person can change could be made for the call's work;
                   // `path` is the folder it was to be made in
  };
  Case kind = Case::cannotStart;
  std::string path;

  static CommandError cannotStart(std::string path) { return {Case::cannotStart, std::move(path)}; }
  static CommandError timedOut() { return {Case::timedOut, {}}; }
  static CommandError noWorkFolder(std::string folder) { return {Case::noWorkFolder, std::move(folder)}; }

  friend bool operator==(const CommandError&, const CommandError&) = default;
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;

  // Runs `executable` (no search of PATH) with `arguments` as they are, in `workingFolder` when
  // one is given, with the process's own environment plus `environment` (whose entries replace
  // inherited ones of the same name). Standard input is at end-of-file. When `timeout` passes,
  // or `stop` is requested while the process runs, the process is sent SIGTERM; the call always
  // waits for it to end. Blocks the calling thread; any number of calls may run at once.
  virtual std::expected<CommandResult, CommandError> run(const std::filesystem::path& executable,
                                                         const std::vector<std::string>& arguments,
                                                         const std::optional<std::filesystem::path>& workingFolder,
                                                         const std::map<std::string, std::string>& environment,
                                                         std::chrono::nanoseconds timeout,
                                                         std::stop_token stop = {}) = 0;
};

}  // namespace qv
