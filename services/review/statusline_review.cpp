#include "review/statusline_review.hpp"

#include <algorithm>

#include "catalog/statusline_removal.hpp"

namespace qv {

std::expected<std::optional<StatuslineReview>, SyncError> StatuslineReview::compute(
    Statusline::Target target, const Statusline::Output& output, const JSONObject& mergedConfiguration,
    const std::string& settingsText, const JSONObject& previous,
    const std::optional<std::string>& currentConfiguration, const std::optional<std::string>& currentRunner,
    const std::map<std::string, std::string>& texts, const std::optional<std::vector<std::string>>& found,
    const std::vector<std::string>& others, const LayerVersions& layerVersions) {
  std::vector<Removal> removals;
  std::vector<std::string> left;
  if (found) {
    // A found file without a known text counts as the empty text.
    std::map<std::string, std::string> foundTexts;
    for (const std::string& name : *found) {
      std::optional<std::string> text;
      if (name == Statusline::configurationName) {
        text = currentConfiguration;
      } else if (name == Statusline::scriptName) {
        text = currentRunner;
      } else if (const auto entry = texts.find(name); entry != texts.end()) {
        text = entry->second;
      }
      foundTexts.emplace(name, text.value_or(""));
    }
    StatuslineRemoval planned =
        Statusline::planFiles(target, settingsText, mergedConfiguration, previous, foundTexts);
    left = std::move(planned.left);
    if (!planned.remove.empty()) {
      left.insert(left.end(), others.begin(), others.end());
      std::sort(left.begin(), left.end());
    }
    for (std::string& name : planned.remove) {
      std::string current = foundTexts[name];
      removals.push_back({std::move(name), std::move(current)});
    }
  }

  JSONObject configuration;
  if (output.configuration) {
    configuration = *output.configuration;
  } else if ((!currentConfiguration || previous.isEmpty()) && removals.empty()) {
    return std::nullopt;  // nothing of the statusline to review
  }
  // Otherwise the empty configuration plans the removal of everything written before.

  auto reviewed = SettingsReview::forFile(std::move(configuration), previous, currentConfiguration, {}, layerVersions);
  if (!reviewed) return std::unexpected(std::move(reviewed.error()));

  std::vector<FileChange> files;
  for (const Statusline::File& file : output.files) {
    const auto entry = texts.find(file.name);
    if (entry != texts.end() && entry->second == file.text) continue;
    files.push_back({file.name, entry != texts.end() ? std::optional(entry->second) : std::nullopt, file.text});
  }

  return StatuslineReview{std::move(*reviewed), currentRunner, output.configuration.has_value(),
                          std::move(files),     std::move(removals), std::move(left)};
}

std::optional<std::string> StatuslineReview::runnerToWrite() const {
  const std::string& script = Statusline::script();
  if (needsRunner && runner != script) return script;
  return std::nullopt;
}

bool StatuslineReview::hasChanges() const {
  return !removals.empty() || configuration.hasChanges() || runnerToWrite() || !files.empty();
}

std::size_t StatuslineReview::changeCount() const {
  if (!removals.empty()) return removals.size();
  return configuration.plan.size() + (runnerToWrite() ? 1 : 0) + files.size();
}

}  // namespace qv
