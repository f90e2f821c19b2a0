#pragma once
// Files written whole or not at all: the bytes go to a private file beside the target, are
// flushed to disk and then renamed over it, so a reader never sees half a file and a failure
// leaves nothing behind.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <system_error>

namespace qv {

// Writes the pieces one after another as the file at `path` with `mode`.
std::expected<void, std::error_code> writeFileAtomically(const std::filesystem::path& path,
                                                         std::initializer_list<std::string_view> pieces,
                                                         mode_t mode = 0644);

}  // namespace qv
