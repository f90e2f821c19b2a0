// Taking what people committed to a repository by hand into the repository's own layers, so the
// next write keeps it instead of writing over it. Each operation edits a copy of one layer as the
// review read it and makes at most one backend call, the save, based on the version read: a
// layer saved elsewhere since then is refused by the backend, never overwritten.

#include <algorithm>
#include <iterator>

#include "catalog/mcp_adopt.hpp"
#include "catalog/statusline_validator.hpp"
#include "review/repository_settings_sync.hpp"
#include "settings/settings_validator.hpp"
#include "writes/error_findings.hpp"

namespace qv {

namespace {

using Sync = RepositorySettingsSync;

// The repository's own layer is the third of a kind's list.
const SettingsLayer& ownLayer(const Sync::LayerList& layers) { return layers[2]; }

// Whether a finding concerns the value at `path` or something inside it.
bool isAtOrBelow(const Finding& finding, const KeyPath& path) {
  return finding.path.size() >= path.size() &&
         sameKeyPath(std::span(finding.path).first(path.size()), std::span(path));
}

RepositorySyncResult<SettingsLayer> savedUnlessBlocked(Backend& backend, const SettingsLayer& layer,
                                                       std::vector<Finding> blocking) {
  if (!blocking.empty()) return std::unexpected(SyncError::blocked(std::move(blocking)));
  auto saved = backend.saveSettings(layer);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return std::move(*saved);
}

}  // namespace

RepositorySyncResult<SettingsLayer> Sync::adoptSettings(const std::vector<std::string>& keys,
                                                        const Review& review) const {
  SettingsLayer layer = ownLayer(review.layers);
  if (!review.review.current) return layer;
  const auto file = JSONObject::parse(*review.review.current);
  if (!file) return layer;
  for (const std::string& key : keys) {
    if (const JSONValue* value = file->getValue(key)) layer.content.setValue(*value, key);
  }
  // The whole layer is checked: an error already stored stops the save as well.
  const SettingsValidator validator(catalog.settings);
  return savedUnlessBlocked(*backend, layer, errorFindings(validator.validate(layer.content, LayerFile::repository)));
}

RepositorySyncResult<SettingsLayer> Sync::adoptMcpOffers(const Review& review) const {
  SettingsLayer layer = ownLayer(review.mcpLayers);
  if (review.mcpOffers.empty()) return layer;
  layer.content = McpAdopt::apply(layer.content, review.mcpOffers);
  return savedUnlessBlocked(*backend, layer, {});
}

RepositorySyncResult<SettingsLayer> Sync::adoptStatusline(const Review& review) const {
  SettingsLayer layer = ownLayer(review.statuslineLayers);
  const std::optional<std::string> command = review.reading().statuslineCommand;
  if (!command) return layer;
  // The managed statusline runs "after" below its own lines.
  layer.content.setValue(JSONValue(*command), "after");
  return savedUnlessBlocked(*backend, layer,
                            errorFindings(StatuslineValidator::validate(layer.content, LayerFile::repository)));
}

RepositorySyncResult<SettingsLayer> Sync::adoptDrift(const DriftChange& change, const Review& review,
                                                     bool isStatusline) const {
  SettingsLayer layer = ownLayer(isStatusline ? review.statuslineLayers : review.layers);
  std::vector<Finding> blocking;
  switch (change.kind) {
    case DriftChange::Kind::changed: {
      layer.content.setValueAtPath(change.path, change.found);
      // A value brought in by hand is refused when it is an error in the repository's layer (a
      // secret above all): stored, everyone in the organization could read it, and it would block
      // every write of the repository. Errors elsewhere in the layer were there before and do not
      // count.
      std::vector<Finding> findings =
          isStatusline ? StatuslineValidator::validate(layer.content, LayerFile::repository)
                       : SettingsValidator(catalog.settings).validate(layer.content, LayerFile::repository);
      blocking = errorFindings(std::move(findings));
      std::erase_if(blocking, [&](const Finding& finding) { return !isAtOrBelow(finding, change.path); });
      break;
    }
    case DriftChange::Kind::removed:
      layer.content.setValueAtPath(change.path, std::nullopt);
      break;
    case DriftChange::Kind::itemRemoved: {
      // Every item equal to the one removed by hand goes; the others keep their order. A path
      // that holds no list gets the empty list.
      JSONValue::Array items;
      if (const auto current = layer.content.getValueAtPath(change.path); current && current->ifArray()) {
        std::ranges::copy_if(*current->ifArray(), std::back_inserter(items),
                             [&](const JSONValue& item) { return !(item == change.written); });
      }
      layer.content.setValueAtPath(change.path, JSONValue(std::move(items)));
      break;
    }
  }
  return savedUnlessBlocked(*backend, layer, std::move(blocking));
}

}  // namespace qv
