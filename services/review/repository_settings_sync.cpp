#include "review/repository_settings_sync.hpp"

#include "review/review_drift.hpp"
#include "settings/layer_merge.hpp"

namespace qv {

namespace {

using Sync = RepositorySettingsSync;

// Whether `path` is `folder`, "/" and `name`.
constexpr bool joins(std::string_view path, std::string_view folder, std::string_view name) {
  return path.size() == folder.size() + 1 + name.size() && path.starts_with(folder) && path[folder.size()] == '/' &&
         path.ends_with(name);
}

// The statusline paths are made of the statusline's own folder and file names.
static_assert(joins(Sync::statuslineFolder, ".claude", Statusline::folder));
static_assert(joins(Sync::statuslineConfigurationPath, Sync::statuslineFolder, Statusline::configurationName));
static_assert(joins(Sync::statuslineRunnerPath, Sync::statuslineFolder, Statusline::scriptName));

template <class KindReview>
bool writesFiles(const std::optional<KindReview>& review, const FilesWrite::PathSet& replacing) {
  return review && review->plannedWrite(replacing).hasChanges();
}

template <class KindReview>
std::size_t fileChangeCount(const std::optional<KindReview>& review) {
  return review ? review->plannedWrite().changeCount() : 0;
}

}  // namespace

bool Sync::Review::hasChanges(const FilesWrite::PathSet& skillsSet, const FilesWrite::PathSet& agentsSet,
                              const FilesWrite::PathSet& hooksSet, const FilesWrite::PathSet& rulesSet,
                              const Mcp::NameSet& mcpSet) const {
  // In this order, stopping at the first test that holds.
  if (settingsReview(mcpSet).hasChanges()) return true;
  if (statusline && statusline->hasChanges()) return true;
  if (writesFiles(skills, skillsSet) || writesFiles(agents, agentsSet) || writesFiles(hooks, hooksSet) ||
      writesFiles(rules, rulesSet)) {
    return true;
  }
  return mcp && mcp->fileChange(mcp->plannedWrite(mcpSet)).has_value();
}

SettingsReview Sync::Review::settingsReview(const Mcp::NameSet& replacingMcp) const {
  if (!mcp || replacingMcp.empty()) return review;
  const McpWrite plan = mcp->plannedWrite(replacingMcp);
  if (plan.settings == mcp->plan.settings) return review;
  // The servers' new settings first, then what the review manages: the later wins.
  const std::array<JSONObject, 2> objects{plan.settings, review.managed};
  auto recomputed = SettingsReview::forFile(qv::Layers::merge(objects, mergeRules), review.previous, review.current,
                                            review.findings, review.layerVersions);
  return recomputed ? std::move(*recomputed) : review;
}

std::size_t Sync::Review::changeCount() const {
  std::size_t count = review.plan.size();
  if (statusline) count += statusline->changeCount();
  count += fileChangeCount(skills) + fileChangeCount(agents) + fileChangeCount(hooks) + fileChangeCount(rules);
  if (mcp) count += mcp->plan.write.size() + mcp->plan.remove.size();
  return count;
}

std::vector<DriftChange> Sync::Review::drift(SettingsKind kind) const {
  return ReviewDrift::of(kind, review, statusline);
}

std::vector<DriftChange> Sync::Review::allDrift() const { return ReviewDrift::all(review, statusline); }

RepositoryReading Sync::Review::reading() const {
  std::vector<JSONObject> configurations;
  for (const SettingsLayer& layer : statuslineLayers) configurations.push_back(layer.content);
  const std::optional<std::string_view> text =
      review.current ? std::optional<std::string_view>(*review.current) : std::nullopt;
  // The repository's own layer is the third.
  return RepositoryReading::fromText(text, review.previous, review.managed, layers[2].content,
                                     qv::Layers::merge(configurations, Statusline::mergeRules()));
}

}  // namespace qv
