#pragma once
// Paths inside a repository or a managed folder, as the system may write or delete them.

#include <string_view>

namespace qv::text {

// True for a relative path whose every "/"-separated piece is a real name: not empty, not
// absolute, no "." or ".." piece, and no NUL byte (which would end the path early in the
// system's file calls, so that "..\0/x" names "..").
bool isPlainRelativePath(std::string_view path);

}  // namespace qv::text
