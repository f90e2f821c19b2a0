#include "backend/hosted_records.hpp"

#include "json/json_writer.hpp"
#include "text/utf8.hpp"

namespace qv {

namespace {

JSONValue jsonText(const JSONObject& object) { return JSONValue(object.formatDefault()); }

}  // namespace

SaveSettings SaveSettings::from(const SettingsLayer& layer) {
  return {layer.target.scope, layer.kind, layer.target.id, layer.content, layer.version};
}

RecordSync RecordSync::from(const SyncState& state) {
  return {state.repositoryId, state.kind,         state.managed, state.layerVersions, state.status,
          state.commitSHA,    state.pullRequestNumber, state.error, state.pending};
}

ReportDeviceFile ReportDeviceFile::from(const DeviceReport& report, SettingsKind kind, const UUID& deviceId) {
  return {deviceId, kind, std::string(rawValue(report.state)), report.content, report.leftOut};
}

JSONObject writeJSON(const NewProfile& row) {
  return MemberWriter()
      .set("id", writeJSONValue(row.id))
      .set("username", row.username)
      .setIfPresent("display_name", row.displayName)
      .take();
}

JSONObject writeJSON(const NewProject& row) {
  return MemberWriter()
      .set("slug", row.slug)
      .set("name", row.name)
      .set("organization_id", writeJSONValue(row.organizationId))
      .take();
}

JSONObject writeJSON(const SaveSettings& parameters) {
  return MemberWriter()
      .set("scope", writeJSONValue(parameters.scope))
      .set("kind", writeJSONValue(parameters.kind))
      .set("content", jsonText(parameters.content))
      .set("target_id", writeJSONValue(parameters.targetId))
      .set("based_on_version", writeJSONValue(parameters.basedOnVersion))
      .take();
}

JSONObject writeJSON(const RecordSync& parameters) {
  // At most one member per scope, in scope order, for the scopes that have a version.
  JSONObject versions;
  for (SettingsScope scope : allSettingsScopes) {
    if (const auto found = parameters.layerVersions.find(scope); found != parameters.layerVersions.end()) {
      versions.setValue(writeJSONValue(found->second), rawValue(scope));
    }
  }
  MemberWriter writer;
  writer.set("kind", writeJSONValue(parameters.kind))
      .set("managed", jsonText(parameters.managed))
      .set("status", writeJSONValue(parameters.status))
      .setIfPresent("error", parameters.error);
  if (parameters.pending) writer.set("pending", jsonText(*parameters.pending));
  return writer.set("repository_id", writeJSONValue(parameters.repositoryId))
      .set("layer_versions", jsonText(versions))
      .setIfPresent("commit_sha", parameters.commitSha)
      .setIfPresent("pull_request_number", parameters.pullRequestNumber)
      .take();
}

JSONObject writeJSON(const RegisterDevice& parameters) {
  return MemberWriter()
      .set("device_id", writeJSONValue(parameters.deviceId))
      .set("device_name", parameters.deviceName)
      .set("device_platform", parameters.devicePlatform)
      .set("device_app_version", parameters.deviceAppVersion)
      .take();
}

JSONObject writeJSON(const ReportDeviceFile& parameters) {
  JSONValue::Array paths;
  for (const KeyPath& path : parameters.leftOut) {
    JSONValue::Array keys(path.begin(), path.end());
    paths.emplace_back(std::move(keys));
  }
  return MemberWriter()
      .set("device_id", writeJSONValue(parameters.deviceId))
      .set("kind", writeJSONValue(parameters.kind))
      .set("state", parameters.state)
      .set("content", parameters.content ? jsonText(*parameters.content) : JSONValue(nullptr))
      .set("left_out", JSONValue(JSONValue(std::move(paths)).formatDefault()))
      .take();
}

JSONObject writeJSON(const CreateInvitation& body) {
  return MemberWriter()
      .set("role", writeJSONValue(body.role))
      .setIfPresent("email", body.email)
      .setIfPresent("username", body.username)
      .set("organization_id", writeJSONValue(body.organizationId))
      .setIfPresent("project_id", body.projectId)
      .take();
}

JSONObject writeJSON(const RegisterRepository& body) {
  return MemberWriter()
      .set("owner", body.owner)
      .set("name", body.name)
      .set("project_id", writeJSONValue(body.projectId))
      .set("github_repo_id", writeJSONValue(body.githubRepoId))
      .set("github_token", body.githubToken)
      .take();
}

JSONObject writeJSON(const LanguagesChange& values) {
  return MemberWriter()
      .set("languages", writeJSONValue(values.languages))
      .set("languages_at", writeJSONValue(values.languagesAt))
      .take();
}

Decoded<RoleRow> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<RoleRow>) {
  MemberReader read(value, place);
  return read.finish(RoleRow{read.required<MemberRole>("role")});
}

Decoded<MemberRow> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<MemberRow>) {
  MemberReader read(value, place);
  return read.finish(MemberRow{read.required<MemberRole>("role"), read.required<Profile>("profiles")});
}

Decoded<SavedLayer> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<SavedLayer>) {
  MemberReader read(value, place);
  return read.finish(SavedLayer{read.required<std::int64_t>("version"), read.required<Date>("updatedAt")});
}

std::expected<std::vector<JSONObject>, JSONFileError> readAnswerRows(std::string_view body) {
  std::string text;
  text::appendSanitizedUtf8(text, body);
  auto value = JSONValue::parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  std::vector<JSONObject> rows;
  if (auto* array = value->ifArray()) {
    for (JSONValue& element : *array) {
      if (auto* object = element.ifObject()) rows.push_back(std::move(*object));
    }
  } else if (auto* object = value->ifObject()) {
    rows.push_back(std::move(*object));
  }
  return rows;
}

}  // namespace qv
