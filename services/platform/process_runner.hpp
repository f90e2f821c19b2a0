#pragma once
// The command runner over real processes. Each call starts its child with posix_spawn; the
// child's standard output and error go to two files ("output", "errors", 0600) in a private
// folder "quorvalent-run-<UUID>" (0700) under the temporary folder (see `workFoldersParent`), so
// a chatty child never waits on a full pipe; the folder is removed before the call returns.
// Where no such folder can be made the call fails with `noWorkFolder`. Only the call's own
// child is waited for, never any other, so it lives beside code that reaps its own children.

#include "platform/command_runner.hpp"

namespace qv {

class ProcessRunner final : public CommandRunner {
 public:
  std::expected<CommandResult, CommandError> run(const std::filesystem::path& executable,
                                                 const std::vector<std::string>& arguments,
                                                 const std::optional<std::filesystem::path>& workingFolder,
                                                 const std::map<std::string, std::string>& environment,
                                                 std::chrono::nanoseconds timeout, std::stop_token stop = {}) override;
};

}  // namespace qv
