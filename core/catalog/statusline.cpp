#include "catalog/statusline.hpp"

#include <array>

#include "json/json_record.hpp"

namespace qv::Statusline {

std::string_view rawValue(Target target) { return target == Target::user ? "user" : "repository"; }

std::optional<Target> targetFromRaw(std::string_view text) {
  static constexpr std::array targets{Target::user, Target::repository};
  return caseFromRaw(text, targets);
}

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
