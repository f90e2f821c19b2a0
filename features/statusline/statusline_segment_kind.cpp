#include "statusline/statusline_segment_kind.hpp"

#include <algorithm>

namespace qv {

const std::vector<StatuslineSegmentKind>& StatuslineSegmentKind::all() {
  using enum Option;
  static const std::vector<StatuslineSegmentKind> kinds = {
      {"model", "Model", "The model of the session", "Session", std::nullopt, false, none},
      {"effort", "Effort", "The reasoning effort", "Session", std::nullopt, false, none},
      {"session", "Session name", "The name or title of the session", "Session", std::nullopt, false, none},
      {"style", "Output style", "The output style in use", "Session", std::nullopt, false, none},
      {"vim", "Vim mode", "The vim mode, when vim mode is on", "Session", std::nullopt, false, none},
      {"agent", "Agent", "The agent the session runs as", "Session", std::nullopt, false, none},
      {"directory", "Folder", "The last part of the current folder", "Place", std::nullopt, false, none},
      {"project", "Project folder", "The folder the session started in", "Place", std::nullopt, false, none},
      {"repository", "Repository", "Owner and name of the origin remote", "Place", std::nullopt, false, none},
      {"worktree", "Worktree", "The name of the linked git worktree", "Place", std::nullopt, false, none},
      {"git-branch", "Branch", "The git branch of the current folder", "Place", std::nullopt, false, none},
      {"git-changes", "Changed files", "Tracked files with changes", "Place", "changed ", false, none},
      {"context", "Context used", "How full the context window is", "Usage", "ctx ", true, none},
      {"context-bar", "Context bar", "How full the context window is, as a bar", "Usage", std::nullopt, true, width},
      {"cost", "Cost", "The estimated cost of the session", "Usage", std::nullopt, false, none},
      {"duration", "Duration", "How long the session has run", "Usage", std::nullopt, false, none},
      {"lines", "Lines changed", "Lines added and removed", "Usage", std::nullopt, false, none},
      {"rate-5h", "5-hour limit", "How much of the 5-hour limit is used", "Usage", "5h ", true, none},
      {"rate-7d", "7-day limit", "How much of the 7-day limit is used", "Usage", "7d ", true, none},
      {"pr", "Pull request", "The open pull request of the branch", "Usage", std::nullopt, false, link},
      {"text", "Text", "Text of your own", "Your own", std::nullopt, false, text},
      {"command", "Command", "The first line a shell command prints", "Your own", std::nullopt, false, run},
  };
  return kinds;
}

const StatuslineSegmentKind* StatuslineSegmentKind::find(std::string_view id) {
  const auto& kinds = all();
  const auto found = std::ranges::find(kinds, id, &StatuslineSegmentKind::id);
  return found == kinds.end() ? nullptr : &*found;
}

}  // namespace qv
