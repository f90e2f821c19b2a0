/*
 * Tests of the hosted backend's settings calls against a scripted service: reading and saving
 * settings layers, and reading and recording repository sync states. Each test signs in, tells the
 * service what a path answers, calls the backend, then compares the result and the query or JSON
 * body the service received. Reads take only the first row of an answer. Members that do not read
 * as their expected type are either dropped or fail the whole read, depending on which member it
 * is. The times compared here rely on at(startMillis) being the instant 2025-03-01T09:30:00.750Z.
 */
#include <gtest/gtest.h>

#include "backend/supabase_backend.hpp"
#include "services/backend/hosted_service_fixture.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Adds nothing to HostedBackendTest; each test takes its signed-in backend and its scripted
// service from there.
class SupabaseSettingsTest : public HostedBackendTest {};

// Fixed ids, so expected queries and bodies can be written out as text.
const UUID settingsProjectId = *UUID::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
const UUID settingsRepositoryId = *UUID::parse("7c9e6679-7425-40de-944b-e07fc1f90ae7");

// The JSON text a request member holds, read back.
JSONValue textMember(const JSONObject& body, std::string_view name) {
  // A missing or non-string member gives a sentinel value, so the comparison fails instead of
  // dereferencing null.
  const JSONValue* member = body.getValue(name);
  if (member == nullptr || member->ifString() == nullptr) return JSONValue("<no text>");
  // A string that is not JSON also yields a sentinel rather than an empty value.
  return JSONValue::parse(*member->ifString()).value_or(JSONValue("<not json>"));
}

}  // namespace

TEST_F(SupabaseSettingsTest, ALayerNeverStoredReadsAsAnEmptyVersionZero) {
  auto backend = signedIn();
  // No row at all, which differs from a row holding empty content.
  service.answer("/rest/v1/settings_documents", {200, "[]"});
  const LayerTarget target = LayerTarget::project(settingsProjectId);
  EXPECT_EQ(backend.readSettings(target, SettingsKind::hooks),
            (SettingsLayer{target, SettingsKind::hooks, JSONObject{}, 0, std::nullopt}));
  // The target column is named after the scope.
  EXPECT_EQ(service.only("/rest/v1/settings_documents").query,
            "select=content,version,updated_at&scope=eq.project&kind=eq.hooks&project_id=eq." + settingsProjectId.text());
}

// The second row is ignored: the result has version 2, not 9.
TEST_F(SupabaseSettingsTest, AStoredLayerKeepsItsMemberOrderAndNumberTexts) {
  auto backend = signedIn();
  service.answer("/rest/v1/settings_documents",
                 {200, R"([{"content":{"z":1.50,"a":{"y":true,"b":null}},"version":2,)"
                       R"("updated_at":"2025-03-01T09:30:00.123456+00:00"},{"content":{},"version":9}])"});
  auto layer = backend.readSettings(LayerTarget::user(*UUID::parse(userId)), SettingsKind::settings);
  ASSERT_TRUE(layer.has_value());
  EXPECT_EQ(layer->version, 2);
  // .123456 is cut to .123, which is 627 ms before the .750 that startMillis stands for.
  EXPECT_EQ(layer->updatedAt, at(startMillis - 750 + 123));  // the fraction cut to milliseconds
  // Keys keep the order they arrived in, not sorted order.
  EXPECT_EQ(layer->content.keys(), (std::vector<std::string>{"z", "a"}));
  // The number keeps its text "1.50" and is not rewritten as 1.5.
  EXPECT_EQ(layer->content.getValue("z")->ifNumber()->text, "1.50");
  EXPECT_EQ(layer->content.getValue("a")->ifObject()->keys(), (std::vector<std::string>{"y", "b"}));
}

TEST_F(SupabaseSettingsTest, TheLayerTimeIsAbsentWhenItDoesNotRead) {
  auto backend = signedIn();
  // The cases are null, a string that is no time, a number, and the member left out entirely.
  for (std::string_view updated : {R"("updated_at":null)", R"("updated_at":"yesterday")", R"("updated_at":17)", ""}) {
    service.answer("/rest/v1/settings_documents",
                   {200, fmt::format(R"([{{"content":{{}},"version":3{}{}}}])", updated.empty() ? "" : ",", updated)});
    auto layer = backend.readSettings(LayerTarget::project(settingsProjectId), SettingsKind::mcp);
    ASSERT_TRUE(layer.has_value()) << updated;
    EXPECT_EQ(layer->version, 3);
    EXPECT_EQ(layer->updatedAt, std::nullopt) << updated;
  }
}

// Unlike the time, a bad version or content fails the whole read.
TEST_F(SupabaseSettingsTest, ALayerWhoseContentOrVersionDoesNotReadFails) {
  auto backend = signedIn();
  // The version must be an integer literal, so 2.0, "2" and 1e2 are all refused. Content must be
  // an object, not an array or a string holding JSON.
  for (std::string_view row :
       {R"({"content":{},"version":2.0})", R"({"content":{},"version":"2"})", R"({"content":{},"version":1e2})",
        R"({"content":{}})", R"({"content":{},"version":null})", R"({"content":[],"version":2})",
        R"({"content":"{}","version":2})", R"({"version":2})"}) {
    service.answer("/rest/v1/settings_documents", {200, "[" + std::string(row) + "]"});
    EXPECT_EQ(backend.readSettings(LayerTarget::project(settingsProjectId), SettingsKind::rules).error(),
              BackendError::unexpected("a settings layer could not be read"))
        << row;
  }
}

TEST_F(SupabaseSettingsTest, SavingSendsTheContentAsTextWithItsBasedOnVersion) {
  auto backend = signedIn();
  const SettingsLayer layer{LayerTarget::repository(settingsRepositoryId), SettingsKind::statusline,
                            JSONObject{{"z", 1}, {"a", JSONValue::Array{JSONValue("x")}}}, 4, at(1000)};
  // Only the first returned row counts; version 6 is ignored.
  service.answer(
      "/rest/v1/rpc/save_settings",
      {200,
       R"([{"version":5,"updated_at":"2025-03-01T09:30:00.750Z"},{"version":6,"updated_at":"2025-03-02T00:00:00Z"}])"});
  // The saved layer is the input with the version and time taken from the answer.
  SettingsLayer expected = layer;
  expected.version = 5;
  expected.updatedAt = at(startMillis);
  EXPECT_EQ(backend.saveSettings(layer), expected);

  const JSONObject body = service.only("/rest/v1/rpc/save_settings").object();
  // The layer's own updatedAt (at(1000)) is not sent, and version 4 goes out as based_on_version.
  EXPECT_EQ(body.keys(), (std::vector<std::string>{"scope", "kind", "content", "target_id", "based_on_version"}));
  EXPECT_EQ(*body.getValue("scope"), JSONValue("repository"));
  EXPECT_EQ(*body.getValue("kind"), JSONValue("statusline"));
  EXPECT_EQ(*body.getValue("target_id"), JSONValue(settingsRepositoryId.text()));
  EXPECT_EQ(*body.getValue("based_on_version"), JSONValue(4));
  // One JSON text in the house writer's form, not a nested object.
  ASSERT_NE(body.getValue("content")->ifString(), nullptr);
  EXPECT_EQ(*body.getValue("content")->ifString(), layer.content.formatDefault());
}

TEST_F(SupabaseSettingsTest, SavingFailsOnAStaleVersionAnEmptyAnswerOrAnAnswerWithoutATime) {
  auto backend = signedIn();
  const SettingsLayer layer{LayerTarget::user(*UUID::parse(userId)), SettingsKind::settings, JSONObject{}, 4, {}};
  struct Case {
    Answer answer;
    BackendError::Case expected;
  };
  // 409 with code 40001 means a stale version. An empty answer means not allowed. A row without a
  // full time is unexpected.
  const std::vector<Case> cases{
      {{409, R"({"code":"40001","message":"the layer changed"})"}, BackendError::Case::changedBySomeoneElse},
      {{200, "[]"}, BackendError::Case::notAllowed},
      {{200, R"([{"version":5}])"}, BackendError::Case::unexpected},
      {{200, R"([{"version":5,"updated_at":"2025-03-01"}])"}, BackendError::Case::unexpected},
  };
  for (const Case& c : cases) {
    service.answer("/rest/v1/rpc/save_settings", c.answer);
    EXPECT_EQ(backend.saveSettings(layer).error().kind, c.expected) << c.answer.body;
  }
}

TEST_F(SupabaseSettingsTest, ReadsASyncStateTakingOnlyWhatReads) {
  auto backend = signedIn();
  service.answer("/rest/v1/repository_sync_state", {200, "[]"});
  // An empty answer reads as no state, not as an error.
  EXPECT_EQ(ok(backend.readSyncStates(settingsRepositoryId, SettingsKind::agents)), std::nullopt);
  EXPECT_EQ(service.only("/rest/v1/repository_sync_state").query,
            "select=managed,pending,layer_versions,status,commit_sha,pull_request_number,error,synced_at"
            "&repository_id=eq." +
                settingsRepositoryId.text() + "&kind=eq.agents");

  // Only integer versions survive: the string, fraction and "team" entries are dropped. "+17"
  // reads as 17, and the error number 404 becomes the text "404".
  service.answer("/rest/v1/repository_sync_state",
                 {200, R"([{"managed":{"b":1,"a":2},"pending":{"p":true},)"
                       R"("layer_versions":{"project":3,"team":1,"repository":"2","user":2.5,"organization":-4},)"
                       R"("status":"pull_request_open","commit_sha":"abc123","pull_request_number":"+17",)"
                       R"("error":404,"synced_at":"2025-03-01T10:30:00.750+01:00"}])"});
  auto state = backend.readSyncStates(settingsRepositoryId, SettingsKind::agents);
  ASSERT_TRUE(state.has_value() && state->has_value());
  const SyncState& read = **state;
  EXPECT_EQ(read.repositoryId, settingsRepositoryId);
  EXPECT_EQ(read.kind, SettingsKind::agents);
  EXPECT_EQ(read.managed.keys(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(read.pending, (JSONObject{{"p", true}}));
  EXPECT_EQ(read.layerVersions,
            (std::map<SettingsScope, std::int64_t>{{SettingsScope::project, 3}, {SettingsScope::organization, -4}}));
  EXPECT_EQ(read.status, SyncStatus::pullRequestOpen);
  EXPECT_EQ(read.commitSHA, "abc123");
  EXPECT_EQ(read.pullRequestNumber, 17);
  EXPECT_EQ(read.error, "404");
  // 10:30:00.750+01:00 is the same instant as 09:30:00.750Z.
  EXPECT_EQ(read.syncedAt, at(startMillis));

  // Whatever else does not read is absent.
  service.answer("/rest/v1/repository_sync_state",
                 {200, R"([{"managed":{},"pending":[],"layer_versions":[1],"status":"synced","commit_sha":null,)"
                       R"("pull_request_number":"3.0","error":false,"synced_at":"soon"}])"});
  // The pending array, layer_versions array, null commit_sha, "3.0", false and "soon" are all left
  // absent. The status still reads.
  EXPECT_EQ(ok(backend.readSyncStates(settingsRepositoryId, SettingsKind::agents)),
            std::optional(SyncState{settingsRepositoryId,
                                    SettingsKind::agents,
                                    JSONObject{},
                                    std::nullopt,
                                    {},
                                    SyncStatus::synced,
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt}));
}

// Status must be a known spelling with matching case ("Synced" fails), and managed must be an
// object.
TEST_F(SupabaseSettingsTest, ASyncStateWhoseManagedOrStatusDoesNotReadFails) {
  auto backend = signedIn();
  for (std::string_view row :
       {R"({"managed":{},"status":"done"})", R"({"managed":{},"status":1})", R"({"managed":{},"status":"Synced"})",
        R"({"managed":{}})", R"({"managed":null,"status":"synced"})", R"({"managed":"{}","status":"synced"})"}) {
    service.answer("/rest/v1/repository_sync_state", {200, "[" + std::string(row) + "]"});
    EXPECT_EQ(backend.readSyncStates(settingsRepositoryId, SettingsKind::settings).error(),
              BackendError::unexpected("a sync state could not be read"))
        << row;
  }
}

// The state lists repository before user, yet user is sent first.
TEST_F(SupabaseSettingsTest, RecordsASyncStateWithVersionsInScopeOrderAndNothingAbsent) {
  auto backend = signedIn();
  service.answer("/rest/v1/rpc/record_sync", {204, ""});
  SyncState state{settingsRepositoryId,
                  SettingsKind::skills,
                  JSONObject{{"k", 1}},
                  std::nullopt,
                  {{SettingsScope::repository, 7}, {SettingsScope::user, 1}},
                  SyncStatus::synced,
                  std::nullopt,
                  std::nullopt,
                  std::nullopt,
                  at(1000)};
  EXPECT_TRUE(backend.recordSync(state));

  JSONObject body = service.only("/rest/v1/rpc/record_sync").object();
  // Unset optionals send no member, and synced_at is not sent even though it is set.
  EXPECT_EQ(body.keys(), (std::vector<std::string>{"kind", "managed", "status", "repository_id", "layer_versions"}));
  // Layer versions go as one JSON text in the house form.
  EXPECT_EQ(*body.getValue("layer_versions")->ifString(), JSONObject({{"user", 1}, {"repository", 7}}).formatDefault());
  // Managed also goes as JSON text, which is parsed back here to compare.
  EXPECT_EQ(textMember(body, "managed"), JSONValue(JSONObject{{"k", 1}}));
  EXPECT_EQ(*body.getValue("status"), JSONValue("synced"));

  state.pending = JSONObject{{"p", 2}};
  state.commitSHA = "abc";
  state.pullRequestNumber = 12;
  state.error = "protected";
  state.status = SyncStatus::failed;
  EXPECT_TRUE(backend.recordSync(state));
  // A second request has now been received, so only the last one is read.
  body = service.received("/rest/v1/rpc/record_sync").back().object();
  EXPECT_EQ(textMember(body, "pending"), JSONValue(JSONObject{{"p", 2}}));
  EXPECT_EQ(*body.getValue("commit_sha"), JSONValue("abc"));
  EXPECT_EQ(*body.getValue("pull_request_number"), JSONValue(12));
  EXPECT_EQ(*body.getValue("error"), JSONValue("protected"));
  EXPECT_EQ(body.getValue("synced_at"), nullptr);

  // 403 with code 42501 maps to notAllowed.
  service.answer("/rest/v1/rpc/record_sync", {403, R"({"code":"42501","message":"no"})"});
  EXPECT_EQ(backend.recordSync(state).error(), BackendError::notAllowed());
}
