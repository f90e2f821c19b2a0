#pragma once
// The managed statusline: a runner script and its configuration that Claude Code starts
// through the "statusLine" entry of a settings file.

#include <optional>
#include <string_view>

#include "json/json_value.hpp"

namespace qv::Statusline {

// Where a statusline is installed: the person's own settings or a repository's.
enum class Target { user, repository };

std::string_view rawValue(Target target);
std::optional<Target> targetFromRaw(std::string_view text);

// The exact "command" of the "statusLine" entry that runs the managed statusline of the target.
std::string_view command(Target target);

// True when the configuration shows something: a non-empty "lines" list or a non-empty
// "after" command.
bool hasContent(const JSONObject& configuration);

}  // namespace qv::Statusline
