#pragma once
// What the hosted backend is sent and what some of its answers are read into: one small record
// per kind of request, and the rows read with the answer decoder. Member names are the wire
// names, written exactly; absent members are left out, except `content` of `ReportDeviceFile`,
// which is written as null. JSON objects held by the backend travel as JSON texts in the house
// writer's default form, members in their stored order.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/account_records.hpp"
#include "backend/backend_date.hpp"
#include "backend/backend_decoding.hpp"
#include "backend/device_records.hpp"
#include "backend/settings_records.hpp"
#include "backend/uuid.hpp"
#include "json/json_value.hpp"
#include "json/json_writer.hpp"  // compactJSON: the form in which request bodies are sent

namespace qv {

// The row inserted into "profiles".
struct NewProfile {
  UUID id;
  std::string username;
  std::optional<std::string> displayName;
};

// The row inserted into "projects".
struct NewProject {
  UUID organizationId;
  std::string slug;
  std::string name;
};

// The parameters of "save_settings", filled from the layer being saved: its version is the
// version the save is based on.
struct SaveSettings {
  SettingsScope scope = SettingsScope::user;
  SettingsKind kind = SettingsKind::settings;
  UUID targetId;
  JSONObject content;
  std::int64_t basedOnVersion = 0;

  static SaveSettings from(const SettingsLayer& layer);
};

// The parameters of "record_sync", filled from the state being recorded. The time of syncing is
// not sent.
struct RecordSync {
  UUID repositoryId;
  SettingsKind kind = SettingsKind::settings;
  JSONObject managed;
  std::map<SettingsScope, std::int64_t> layerVersions;
  SyncStatus status = SyncStatus::synced;
  std::optional<std::string> commitSha;
  std::optional<std::int64_t> pullRequestNumber;
  std::optional<std::string> error;
  std::optional<JSONObject> pending;

  static RecordSync from(const SyncState& state);
};

// The parameters of "register_device".
struct RegisterDevice {
  UUID deviceId;
  std::string deviceName;
  std::string devicePlatform;
  std::string deviceAppVersion;
};

// The parameters of "report_device_file".
struct ReportDeviceFile {
  UUID deviceId;
  SettingsKind kind = SettingsKind::settings;
  std::string state;                 // "missing", "unread" or "read"
  std::optional<JSONObject> content;  // written as null when absent
  std::vector<KeyPath> leftOut;

  static ReportDeviceFile from(const DeviceReport& report, SettingsKind kind, const UUID& deviceId);
};

// The body of the edge function "send-invitation"; exactly one of email and username is set.
struct CreateInvitation {
  UUID organizationId;
  MemberRole role = MemberRole::viewer;
  std::optional<std::string> email;
  std::optional<std::string> username;
  std::optional<UUID> projectId;
};

// The body of the edge function "register-repository". It carries the person's GitHub token.
struct RegisterRepository {
  UUID projectId;
  std::string owner;
  std::string name;
  std::int64_t githubRepoId = 0;
  std::string githubToken;
};

// The values of the update of "repositories" that stores a repository's languages.
struct LanguagesChange {
  LanguageBytes languages;
  Date languagesAt;
};

JSONObject writeJSON(const NewProfile& row);
JSONObject writeJSON(const NewProject& row);
JSONObject writeJSON(const SaveSettings& parameters);
JSONObject writeJSON(const RecordSync& parameters);
JSONObject writeJSON(const RegisterDevice& parameters);
JSONObject writeJSON(const ReportDeviceFile& parameters);
JSONObject writeJSON(const CreateInvitation& body);
JSONObject writeJSON(const RegisterRepository& body);
JSONObject writeJSON(const LanguagesChange& values);

// A row of "organization_members" read with the column list "role".
struct RoleRow {
  MemberRole role = MemberRole::viewer;
};

// A row of "organization_members" with the member's profile embedded under "profiles".
struct MemberRow {
  MemberRole role = MemberRole::viewer;
  Profile profiles;
};

// A row of the answer of "save_settings".
struct SavedLayer {
  std::int64_t version = 0;
  Date updatedAt;
};

Decoded<RoleRow> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<RoleRow>);
Decoded<MemberRow> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<MemberRow>);
Decoded<SavedLayer> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<SavedLayer>);

// The objects of an answer body, members in text order: the object elements of a top-level
// array (other elements are dropped), or a lone top-level object. Ill-formed UTF-8 becomes
// U+FFFD. Fails only when the body is not one JSON value, the empty body included.
std::expected<std::vector<JSONObject>, JSONFileError> readAnswerRows(std::string_view body);

}  // namespace qv
