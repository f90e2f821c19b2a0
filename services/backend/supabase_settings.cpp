// Settings layers and sync states over the hosted backend. Their rows are taken apart as JSON
// objects, so stored settings keep their member order and number texts.

#include <fmt/format.h>

#include "backend/hosted_answers.hpp"
#include "backend/hosted_records.hpp"
#include "backend/supabase_backend.hpp"

namespace qv {

namespace {

// These columns match the members syncStateOfRow reads.
constexpr std::string_view syncStateColumns =
    "managed, pending, layer_versions, status, commit_sha, pull_request_number, error, synced_at";

BackendResult<SettingsLayer> layerOfRow(const JSONObject& row, const LayerTarget& target, SettingsKind kind) {
  const JSONValue* content = row.getValue("content");
  const auto version = integerNumber(row.getValue("version"));
  // Content must be a JSON object and version an integer. updated_at may be absent and then reads
  // as no time.
  if (content == nullptr || content->ifObject() == nullptr || !version) {
    return std::unexpected(BackendError::unexpected("a settings layer could not be read"));
  }
  // The content object is taken as it stands, so its member order and number texts reach the layer
  // unchanged.
  return SettingsLayer{target, kind, *content->ifObject(), *version, readRowDate(row.getValue("updated_at"))};
}

// Members whose key is a scope text and whose value is an integer number; others are left out.
std::map<SettingsScope, std::int64_t> layerVersionsOfRow(const JSONValue* member) {
  std::map<SettingsScope, std::int64_t> versions;
  const JSONObject* object = member != nullptr ? member->ifObject() : nullptr;
  if (object == nullptr) return versions;
  for (const auto& entry : object->members) {
    // A key that is no scope text, or a value that is no integer, drops only that member; the
    // others are still kept. If a scope appears twice, the later value wins.
    const auto scope = fromRaw<SettingsScope>(entry.key);
    const auto version = integerNumber(&entry.value);
    if (scope && version) versions[*scope] = *version;
  }
  return versions;
}

std::optional<std::int64_t> pullRequestNumberOfRow(const JSONValue* member) {
  const auto text = scalarText(member);
  // Both a number and a string holding digits give the number, so 42 and "42" both read as 42.
  // Text that is not an integer gives none.
  return text ? integerText(*text) : std::nullopt;
}

BackendResult<SyncState> syncStateOfRow(const JSONObject& row, const UUID& repositoryId, SettingsKind kind) {
  const JSONValue* managed = row.getValue("managed");
  const JSONValue* status = row.getValue("status");
  const auto knownStatus =
      status != nullptr && status->ifString() != nullptr ? fromRaw<SyncStatus>(*status->ifString()) : std::nullopt;
  // Only managed, which must be an object, and status, which must be a known status string, are
  // required. The other members may be absent.
  if (managed == nullptr || managed->ifObject() == nullptr || !knownStatus) {
    return std::unexpected(BackendError::unexpected("a sync state could not be read"));
  }
  return SyncState{repositoryId,
                   kind,
                   *managed->ifObject(),
                   objectMember(row.getValue("pending")),
                   layerVersionsOfRow(row.getValue("layer_versions")),
                   *knownStatus,
                   scalarText(row.getValue("commit_sha")),
                   pullRequestNumberOfRow(row.getValue("pull_request_number")),
                   scalarText(row.getValue("error")),
                   readRowDate(row.getValue("synced_at"))};
}

}  // namespace

BackendResult<SettingsLayer> SupabaseBackend::readSettings(const LayerTarget& target, SettingsKind kind) {
  // The scope's raw text is used twice: as the scope filter, and to name the id column. A scope
  // whose text is S filters on column "S_id".
  const std::string_view scope = rawValue(target.scope);
  auto rows = answerRows(client_.select("settings_documents", "content, version, updated_at",
                                        {{"scope", std::string(scope)},
                                         {"kind", std::string(rawValue(kind))},
                                         {fmt::format("{}_id", scope), target.id.text()}}));
  if (!rows) return std::unexpected(std::move(rows.error()));
  // With no row, the target's layer is reported with version 0 and no time.
  if (rows->empty()) return SettingsLayer{target, kind, JSONObject{}, 0, std::nullopt};
  // Only the first matching row is read.
  return layerOfRow(rows->front(), target, kind);
}

BackendResult<SettingsLayer> SupabaseBackend::saveSettings(const SettingsLayer& layer) {
  auto answer = client_.callFunction("save_settings", writeJSON(SaveSettings::from(layer)));
  if (!answer) return backendFailure(answer.error());
  // The server function answers with a list of rows. An empty list fails with notAllowed, and
  // otherwise only the first row's version and time are used.
  auto saved = decodeFirstRow<SavedLayer>(*answer);
  if (!saved) return backendFailure(saved.error());
  // Every other member of the returned layer, its content included, is the passed layer's.
  SettingsLayer stored = layer;
  stored.version = saved->version;
  stored.updatedAt = saved->updatedAt;
  return stored;
}

BackendResult<std::optional<SyncState>> SupabaseBackend::readSyncStates(const UUID& repositoryId, SettingsKind kind) {
  auto rows =
      answerRows(client_.select("repository_sync_state", syncStateColumns,
                                {{"repository_id", repositoryId.text()}, {"kind", std::string(rawValue(kind))}}));
  if (!rows) return std::unexpected(std::move(rows.error()));
  // No row is not a failure; it reads as none.
  if (rows->empty()) return std::optional<SyncState>();
  // A row that is present but cannot be read fails the call rather than reading as none.
  auto state = syncStateOfRow(rows->front(), repositoryId, kind);
  if (!state) return std::unexpected(std::move(state.error()));
  return std::optional(std::move(*state));
}

BackendResult<void> SupabaseBackend::recordSync(const SyncState& state) {
  // The state is converted by RecordSync::from before sending. The result carries no data.
  return requestSucceeded(client_.callFunction("record_sync", writeJSON(RecordSync::from(state))));
}

}  // namespace qv
