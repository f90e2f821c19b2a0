#pragma once
// The person's home and cache folders, the one place every module takes them from.

#include <filesystem>
#include <optional>
#include <string>

namespace qv {

// $HOME when set and not empty, else the password database's entry of this user; empty when
// neither names one.
std::string homeFolder();

// The person's cache folder: $XDG_CACHE_HOME when it is absolute, else ".cache" in the home
// folder; none when neither is known.
std::optional<std::filesystem::path> cacheFolder();

}  // namespace qv
