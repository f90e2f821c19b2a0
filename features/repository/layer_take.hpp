#pragma once
// Values of a comparison taken into one stored layer: the layer is read afresh, the entries
// are written into its content, the result is validated as the layer's settings file, and it
// is saved on the version that was read, so a layer saved by someone else in between is
// refused instead of overwritten. The devices page takes values into the account's layer with
// it and the repositories page into the project's. Blocking; models await it through their
// `Tasks`.

#include <expected>
#include <span>
#include <variant>

#include "backend/backend.hpp"
#include "review/sync_error.hpp"
#include "settings/finding.hpp"
#include "settings/repository_comparison.hpp"
#include "settings/settings_catalog.hpp"

namespace qv {

// `blocked` with the error findings of the result, or the backend's failure.
using LayerTakeError = std::variant<SyncError, BackendError>;

// Gives the saved layer. Error findings save nothing and fail with `blocked`, carrying those
// findings in their order. Entries the layers already give are skipped.
std::expected<SettingsLayer, LayerTakeError> takeEntriesIntoLayer(Backend& backend, const LayerTarget& target,
                                                                  LayerFile file,
                                                                  std::span<const RepositoryComparison::Entry> entries,
                                                                  const SettingsCatalog& catalog);

}  // namespace qv
