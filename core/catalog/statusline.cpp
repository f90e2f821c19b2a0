#include "catalog/statusline.hpp"

#include "settings/raw_names.hpp"

namespace qv::Statusline {

namespace {
constexpr RawNames<Target, 2> targetNames{{{Target::user, "user"}, {Target::repository, "repository"}}};
}  // namespace

std::string_view rawValue(Target target) { return rawName(targetNames, target); }
std::optional<Target> targetFromRaw(std::string_view text) { return fromRawName(targetNames, text); }

std::string_view command(Target target) {
  // The repository's command falls back to the current folder when the variable is unset.
  return target == Target::user ? R"(sh "$HOME/.claude/quorvalent/statusline.sh")"
                                : R"(sh "${CLAUDE_PROJECT_DIR:-.}/.claude/quorvalent/statusline.sh")";
}

bool hasContent(const JSONObject& configuration) {
  if (const JSONValue* lines = configuration.getValue("lines"); lines && lines->ifArray() && !lines->ifArray()->empty()) {
    return true;
  }
  const JSONValue* after = configuration.getValue("after");
  return after && after->ifString() && !after->ifString()->empty();
}

}  // namespace qv::Statusline
