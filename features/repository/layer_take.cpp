#include "repository/layer_take.hpp"

#include <utility>

#include "settings/settings_validator.hpp"
#include "writes/error_findings.hpp"

namespace qv {

std::expected<SettingsLayer, LayerTakeError> takeEntriesIntoLayer(Backend& backend, const LayerTarget& target,
                                                                  LayerFile file,
                                                                  std::span<const RepositoryComparison::Entry> entries,
                                                                  const SettingsCatalog& catalog) {
  auto layer = backend.readSettings(target, SettingsKind::settings);
  if (!layer) return std::unexpected(LayerTakeError(std::move(layer.error())));
  layer->content = RepositoryComparison::applyEntries(entries, std::move(layer->content));
  auto errors = errorFindings(SettingsValidator(catalog).validate(layer->content, file));
  if (!errors.empty()) return std::unexpected(LayerTakeError(SyncError::blocked(std::move(errors))));
  // The version read goes with the content: a newer save in between is refused.
  auto saved = backend.saveSettings(*layer);
  if (!saved) return std::unexpected(LayerTakeError(std::move(saved.error())));
  return std::move(*saved);
}

}  // namespace qv
