#pragma once
// What a managed statusline will print, before anyone saves it: the real runner script, its
// configuration and extra files are laid out in a fresh folder "quorvalent-preview-<UUID>"
// under the temporary folder (the person's cache folder where another user could change the
// temporary folder), and the script runs under /bin/sh on a sample status document,
// with a terminal 120 columns wide, a throw-away home folder and an empty git checkout as its
// working folder, and that folder as its TMPDIR. The folder is removed before `run` returns,
// whatever happens; where no such folder can be made, `run` fails with the runner's
// `noWorkFolder`.
//
// A configuration's own commands (items that show a command, the "after" command, extra
// files) run only for the person's own statusline and only when asked; a repository's
// configuration comes from other people's layers, so its commands are always replaced by the
// placeholder "[command]".

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "catalog/statusline.hpp"
#include "json/json_value.hpp"
#include "platform/command_runner.hpp"

namespace qv {

class StatuslinePreview {
 public:
  // A folder or file of the layout that could not be made or written.
  struct FileError {
    std::error_code error;
    std::filesystem::path path;
    friend bool operator==(const FileError&, const FileError&) = default;
  };
  using Failure = std::variant<FileError, CommandError>;

  // The line the statusline of the preview's home prints, where the person's own would be.
  static constexpr std::string_view personalPlaceholder = "Your own statusline";
  // Shown in place of a command that is not run.
  static constexpr std::string_view commandPlaceholder = "[command]";

  // `web` is GitHub's web address; the sample document's repository host and pull request
  // address come from it.
  explicit StatuslinePreview(std::shared_ptr<CommandRunner> runner, std::string web = "https://github.com");

  // The script's standard output, byte for byte, or "" when the configuration shows nothing
  // (then nothing is written and nothing runs). Commands run only when `commandsRun` is true
  // and the target is the person's own (`user`).
  std::expected<std::string, Failure> run(const JSONObject& configuration, Statusline::Target target,
                                          bool commandsRun) const;

  // A copy in which every command is replaced by the placeholder: a non-empty "after" prints
  // it, items that show a command show it as text, and "files" is gone.
  static JSONObject replacingCommands(const JSONObject& configuration);

  // The status document the script reads, without "current_dir" and "project_dir" (each run
  // adds them). Built once, when the preview is made.
  const JSONObject& sampleSession() const { return sampleSession_; }

 private:
  std::shared_ptr<CommandRunner> runner_;
  JSONObject sampleSession_;
};

}  // namespace qv
