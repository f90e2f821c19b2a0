#pragma once
// Taking a person's own statusline command into their statusline layer as its "after"
// command. Scripts the command runs from ~/.claude/ go along as the configuration's "files",
// and the command is rewritten to reach them in the runner's folder through
// $QVT_STATUSLINE_DIR. A command that names any other file of the home folder, a script that
// cannot be read, or one too large, is not taken along.
//
// A script path is tested after "." and ".." are resolved and symbolic links followed, so that
// neither ~/.claude/../.ssh/id_ed25519 nor a link inside ~/.claude/ can carry a file from
// elsewhere in the home folder into the person's layer.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/statusline.hpp"

namespace qv {

struct StatuslineAdoption {
  enum class Problem {
    outside,   // names a file of the home folder outside ~/.claude/
    missing,   // names a file of ~/.claude/ that cannot be read
    tooLarge,  // names a file larger than the size limit
  };

  // The largest script taken along, in UTF-8 bytes.
  static constexpr std::size_t maximumSize = 131072;

  // The text of the file at a path, or none when it cannot be read.
  using Read = std::function<std::optional<std::string>(const std::string& path)>;
  // The path with every symbolic link followed; the given path when it cannot be resolved.
  using Resolve = std::function<std::string(const std::string& path)>;

  std::optional<std::string> after;         // none when there is a problem
  std::vector<Statusline::File> files;      // in the order the command first names them
  std::optional<Problem> problem;

  // `home` is absolute, without a trailing "/". `read` is given the resolved path.
  static StatuslineAdoption adopt(std::string_view command, std::string_view home, std::size_t maximumSize,
                                  const Read& read, const Resolve& resolve = resolveLinks);
  // The name a script at the path is stored under, not one of `taken`.
  static std::string fileName(std::string_view path, const std::set<std::string>& taken);
  // Not empty, no leading ".", no "/", "\" or NUL byte, and not the runner's or the
  // configuration's name.
  static bool isPlainFileName(std::string_view name);

  // "." and ".." and repeated "/" resolved in an absolute path, without looking at the disk.
  static std::string normalizedPath(std::string_view path);
  // Follows symbolic links on this computer; the part of the path that does not exist is kept
  // as it is.
  static std::string resolveLinks(const std::string& path);

  friend bool operator==(const StatuslineAdoption&, const StatuslineAdoption&) = default;
};

std::string_view rawValue(StatuslineAdoption::Problem problem);
std::optional<StatuslineAdoption::Problem> adoptionProblemFromRaw(std::string_view text);

}  // namespace qv
