#include "review/settings_review.hpp"

#include <algorithm>

#include "catalog/hooks.hpp"
#include "settings/layer_merge.hpp"
#include "settings/settings_validator.hpp"

namespace qv {

LayerVersions layerVersions(std::span<const SettingsLayer> layers) {
  LayerVersions versions;
  for (const SettingsLayer& layer : layers) {
    // Version 0 is a layer never stored; it rests on nothing.
    if (layer.version >= 1) versions[layer.target.scope] = layer.version;
  }
  return versions;
}

std::expected<SettingsReview, SyncError> SettingsReview::compute(
    std::span<const Layer> layers, const JSONObject& override, const JSONObject& base,
    const std::optional<JSONObject>& statusline, Statusline::Target target,
    const std::optional<FilesWrite::PathSet>& files, const JSONObject& previous,
    const std::optional<std::string>& current, const SettingsCatalog& catalog) {
  // An empty base or override takes no place in the merge; a layer always does.
  std::vector<JSONObject> objects;
  if (!base.isEmpty()) objects.push_back(base);
  for (const auto& [layer, file] : layers) objects.push_back(layer.content);
  if (!override.isEmpty()) objects.push_back(override);

  const SettingsValidator validator(catalog);
  std::vector<Finding> findings;
  const auto append = [&findings](std::vector<Finding> more) {
    std::move(more.begin(), more.end(), std::back_inserter(findings));
  };
  for (const auto& [layer, file] : layers) append(validator.validate(layer.content, file));
  // This computer's values land in the person's own file.
  if (!override.isEmpty()) append(validator.validate(override, LayerFile::user));

  JSONObject merged = Layers::merge(objects, catalog.mergeRules());

  std::vector<std::pair<SettingsSource, JSONObject>> sources;
  for (const auto& [layer, file] : layers) sources.emplace_back(source(file), layer.content);
  if (statusline) {
    auto withOverride = sources;
    if (!override.isEmpty()) withOverride.emplace_back(SettingsSource::device, override);
    if (auto finding = Statusline::replacedFinding(withOverride, *statusline)) findings.push_back(std::move(*finding));
    merged = Statusline::output(target, merged, *statusline).managed;
  }
  // Scripts are looked for in what the layers set, never in this computer's override.
  append(Hooks::missingScriptFindings(sources, files));

  std::vector<SettingsLayer> stored;
  stored.reserve(layers.size());
  for (const auto& [layer, file] : layers) stored.push_back(layer);
  return forFile(std::move(merged), previous, current, std::move(findings), qv::layerVersions(stored));
}

std::expected<SettingsReview, SyncError> SettingsReview::forFile(JSONObject managed, JSONObject previous,
                                                                 std::optional<std::string> current,
                                                                 std::vector<Finding> findings,
                                                                 LayerVersions versions) {
  const std::optional<std::string_view> text = current ? std::optional<std::string_view>(*current) : std::nullopt;
  auto result = SettingsFile::update(managed, previous, text);
  if (!result) return std::unexpected(SyncError::unreadableFile(result.error()));
  auto plan = SettingsFile::plan(managed, previous, text);
  if (!plan) return std::unexpected(SyncError::unreadableFile(plan.error()));
  auto drift = SettingsFile::drift(text, previous);
  if (!drift) return std::unexpected(SyncError::unreadableFile(drift.error()));
  return SettingsReview{std::move(managed),  std::move(previous), std::move(current),  std::move(*result),
                        std::move(*plan),    std::move(*drift),   std::move(findings), std::move(versions)};
}

std::optional<std::size_t> SettingsReview::firstErrorIndex() const {
  const auto found = std::find_if(findings.begin(), findings.end(),
                                  [](const Finding& finding) { return finding.severity == Finding::Severity::error; });
  if (found == findings.end()) return std::nullopt;
  return static_cast<std::size_t>(found - findings.begin());
}

}  // namespace qv
