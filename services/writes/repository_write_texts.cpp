// What a repository write says and what it puts into the statusline folder: the commit title,
// a pull request body of one line per change (in the order of the plans, nothing sorted or
// merged) closed by the project's name, and the file changes under .claude/quorvalent/.

#include <fmt/format.h>

#include "review/catalog_file_changes.hpp"
#include "review/repository_settings_sync.hpp"

namespace qv {

namespace {

using Sync = RepositorySettingsSync;

constexpr std::string_view title = "Update Claude Code settings";

// "- <Group>: add|update <path>" for each written file, then "- <Group>: remove <path>".
void fileLines(std::vector<std::string>& lines, std::string_view group, const std::optional<FilesWrite>& plan) {
  if (!plan) return;
  for (const FilesWrite::Write& write : plan->write) {
    // A file replaced by the person's choice is an update as far as the repository is concerned.
    const std::string_view verb = write.change == FilesWrite::Change::add ? "add" : "update";
    lines.push_back(fmt::format("- {}: {} {}", group, verb, write.path));
  }
  for (const std::string& path : plan->remove) lines.push_back(fmt::format("- {}: remove {}", group, path));
}

void statuslineLines(std::vector<std::string>& lines, const StatuslineReview& statusline) {
  for (const PlannedChange& change : statusline.configuration.plan) {
    lines.push_back("- Statusline: " + change.summary());
  }
  if (statusline.runnerToWrite()) {
    lines.push_back(statusline.runner ? "- Statusline: update the runner" : "- Statusline: add the runner");
  }
  for (const StatuslineReview::FileChange& file : statusline.files) {
    lines.push_back(fmt::format("- Statusline: {} {}", file.current ? "update" : "add", file.name));
  }
  for (const StatuslineReview::Removal& removal : statusline.removals) {
    lines.push_back("- Statusline: remove " + removal.name);
  }
}

std::string statuslinePath(std::string_view name) { return repositoryPath(Sync::statuslineFolder, name); }

}  // namespace

RepositoryFileSync::Message Sync::writeTexts(const Review& review, const std::optional<SettingsReview>& settings,
                                             const std::optional<FilesWrite>& skills,
                                             const std::optional<FilesWrite>& agents,
                                             const std::optional<FilesWrite>& hooks,
                                             const std::optional<FilesWrite>& rules,
                                             const std::optional<McpWrite>& mcp) {
  std::vector<std::string> lines;
  for (const PlannedChange& change : (settings ? *settings : review.review).plan) {
    lines.push_back("- " + change.summary());
  }
  if (review.statusline) statuslineLines(lines, *review.statusline);
  fileLines(lines, "Skills", skills);
  fileLines(lines, "Agents", agents);
  fileLines(lines, "Hooks", hooks);
  fileLines(lines, "Rules", rules);
  if (mcp) {
    for (const McpWrite::Written& written : mcp->write) {
      lines.push_back(fmt::format("- MCP: {} {}", rawValue(written.change), written.name));
    }
    for (const std::string& name : mcp->remove) lines.push_back("- MCP: remove " + name);
  }
  // The project's name goes in as stored, quotes and all.
  std::string body = fmt::format("{}", fmt::join(lines, "\n"));
  body += "\n\nWritten by Quorvalent from the settings of the project \"" + review.project.name + "\".";
  return {std::string(title), std::move(body)};
}

std::vector<GitHubFileChange> StatuslineReview::fileChanges() const {
  std::vector<GitHubFileChange> changes;
  if (!removals.empty()) {
    // Taking the statusline away deletes its files; the configuration is not written then.
    for (const Removal& removal : removals) changes.push_back(GitHubFileChange::removal(statuslinePath(removal.name)));
  } else if (configuration.current != configuration.result) {
    changes.push_back({std::string(Sync::statuslineConfigurationPath), configuration.result, false});
  }
  if (auto runnerText = runnerToWrite()) {
    changes.push_back({std::string(Sync::statuslineRunnerPath), std::move(*runnerText), true});
  }
  for (const FileChange& file : files) changes.push_back({statuslinePath(file.name), file.text, true});
  return changes;
}

}  // namespace qv
