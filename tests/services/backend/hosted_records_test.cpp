#include <gtest/gtest.h>

#include "backend/hosted_records.hpp"

using namespace qv;

namespace {

std::vector<std::string> keysOf(const JSONObject& object) { return object.keys(); }

JSONValue parsedText(const JSONObject& object, std::string_view member) {
  const JSONValue* value = object.getValue(member);
  EXPECT_NE(value, nullptr) << member;
  EXPECT_NE(value->ifString(), nullptr) << member;
  return *JSONValue::parse(*value->ifString());
}

}  // namespace

TEST(ReadAnswerRows, KeepsTheObjectsInOrder) {
  auto rows = readAnswerRows(R"([{"a":1},2,{"b":2.50,"a":null},[{"c":1}],"x",null])");
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], (JSONObject{{"a", 1}}));
  EXPECT_EQ((*rows)[1].keys(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ((*rows)[1].getValue("b")->ifNumber()->text, "2.50");

  EXPECT_EQ(readAnswerRows(R"({"id":"x"})")->size(), 1u);
  EXPECT_TRUE(readAnswerRows("[]")->empty());
  EXPECT_TRUE(readAnswerRows("true")->empty());
  EXPECT_FALSE(readAnswerRows("").has_value());
  EXPECT_FALSE(readAnswerRows("[{]").has_value());
  auto mended = readAnswerRows("[{\"name\":\"a\xFF" "b\"}]");
  ASSERT_TRUE(mended.has_value());
  EXPECT_EQ(*mended->at(0).getValue("name"), JSONValue("a\xEF\xBF\xBD" "b"));
}

TEST(HostedRequestRecords, AbsentMembersAreLeftOut) {
  const UUID id = *UUID::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(keysOf(writeJSON(NewProfile{id, "ana", std::nullopt})), (std::vector<std::string>{"id", "username"}));
  EXPECT_EQ(writeJSON(NewProfile{id, "ana", "Ana"}),
            (JSONObject{{"id", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"username", "ana"}, {"display_name", "Ana"}}));
  EXPECT_EQ(keysOf(writeJSON(NewProject{id, "web", "Web"})),
            (std::vector<std::string>{"slug", "name", "organization_id"}));

  EXPECT_EQ(keysOf(writeJSON(CreateInvitation{id, MemberRole::editor, "a@example.com", std::nullopt, std::nullopt})),
            (std::vector<std::string>{"role", "email", "organization_id"}));
  const JSONObject byName = writeJSON(CreateInvitation{id, MemberRole::admin, std::nullopt, "bob", id});
  EXPECT_EQ(keysOf(byName), (std::vector<std::string>{"role", "username", "organization_id", "project_id"}));
  EXPECT_EQ(*byName.getValue("role"), JSONValue("admin"));

  EXPECT_EQ(keysOf(writeJSON(RegisterRepository{id, "octo", "hello", 42, "gho_x"})),
            (std::vector<std::string>{"owner", "name", "project_id", "github_repo_id", "github_token"}));
  EXPECT_EQ(keysOf(writeJSON(RegisterDevice{id, "desk", "linux", "1.0"})),
            (std::vector<std::string>{"device_id", "device_name", "device_platform", "device_app_version"}));
}

TEST(HostedRequestRecords, SyncStatesSendObjectsAsTextsInScopeOrder) {
  SyncState state{UUID::random(), SettingsKind::mcp, JSONObject{{"z", 1}, {"a", JSONObject{{"k", true}}}}, std::nullopt,
                  {{SettingsScope::repository, 7}, {SettingsScope::user, 3}}, SyncStatus::pullRequestOpen,
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  const JSONObject bare = writeJSON(RecordSync::from(state));
  EXPECT_EQ(keysOf(bare), (std::vector<std::string>{"kind", "managed", "status", "repository_id", "layer_versions"}));
  EXPECT_EQ(*bare.getValue("status"), JSONValue("pull_request_open"));
  EXPECT_EQ(*bare.getValue("managed"), JSONValue(state.managed.formatDefault()));
  EXPECT_EQ(parsedText(bare, "managed").ifObject()->keys(), (std::vector<std::string>{"z", "a"}));
  EXPECT_EQ(parsedText(bare, "layer_versions").ifObject()->keys(), (std::vector<std::string>{"user", "repository"}));

  state.pending = JSONObject{};
  state.commitSHA = "abc";
  state.pullRequestNumber = 12;
  state.error = "refused";
  const JSONObject full = writeJSON(RecordSync::from(state));
  EXPECT_EQ(keysOf(full), (std::vector<std::string>{"kind", "managed", "status", "error", "pending", "repository_id",
                                                     "layer_versions", "commit_sha", "pull_request_number"}));
  EXPECT_EQ(*full.getValue("pending"), JSONValue("{}"));
  EXPECT_EQ(*full.getValue("pull_request_number"), JSONValue(12));
}

TEST(HostedRequestRecords, DeviceReportsAlwaysSendContent) {
  const UUID id = UUID::random();
  const JSONObject missing = writeJSON(ReportDeviceFile{id, SettingsKind::settings, "missing", std::nullopt, {}});
  EXPECT_EQ(keysOf(missing), (std::vector<std::string>{"device_id", "kind", "state", "content", "left_out"}));
  EXPECT_TRUE(missing.getValue("content")->isNull());
  EXPECT_EQ(*missing.getValue("left_out"), JSONValue("[]"));

  const DeviceReport report{DeviceReport::State::read, JSONObject{{"b", 1}, {"a", 2}}, {{"env", "TOKEN"}, {"permissions"}}};
  const JSONObject read = writeJSON(ReportDeviceFile::from(report, SettingsKind::statusline, id));
  EXPECT_EQ(*read.getValue("state"), JSONValue("read"));
  EXPECT_EQ(*read.getValue("kind"), JSONValue("statusline"));
  EXPECT_EQ(parsedText(read, "content").ifObject()->keys(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(parsedText(read, "left_out"),
            JSONValue(JSONValue::Array{JSONValue::Array{"env", "TOKEN"}, JSONValue::Array{"permissions"}}));
}

TEST(HostedRequestRecords, SettingsSavesAndLanguageChanges) {
  const LayerTarget target = LayerTarget::project(UUID::random());
  const SettingsLayer layer{target, SettingsKind::hooks, JSONObject{{"b", 1}, {"a", 2}}, 4, std::nullopt};
  const JSONObject save = writeJSON(SaveSettings::from(layer));
  EXPECT_EQ(keysOf(save), (std::vector<std::string>{"scope", "kind", "content", "target_id", "based_on_version"}));
  EXPECT_EQ(*save.getValue("scope"), JSONValue("project"));
  EXPECT_EQ(*save.getValue("target_id"), JSONValue(target.id.text()));
  EXPECT_EQ(*save.getValue("based_on_version"), JSONValue(4));
  EXPECT_EQ(parsedText(save, "content").ifObject()->keys(), (std::vector<std::string>{"b", "a"}));

  const Date at = *parseBackendDate("2025-03-01T09:30:00.250Z");
  EXPECT_EQ(writeJSON(LanguagesChange{{{"Go", 95}}, at}),
            (JSONObject{{"languages", JSONObject{{"Go", 95}}}, {"languages_at", "2025-03-01T09:30:00.250Z"}}));
}

TEST(HostedRowRecords, RequiredMembersFailTheWholeAnswer) {
  const std::string profile = R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","username":"ana","display_name":null})";
  auto members = decodeBackendAnswer<std::vector<MemberRow>>(R"([{"role":"owner","profiles":)" + profile + "}]");
  ASSERT_TRUE(members.has_value());
  EXPECT_EQ(members->front().profiles.username, "ana");
  EXPECT_EQ(members->front().role, MemberRole::owner);
  EXPECT_FALSE(decodeBackendAnswer<std::vector<MemberRow>>(
                   R"([{"role":"owner","profiles":)" + profile + R"(},{"role":"viewer","profiles":null}])")
                   .has_value());
  EXPECT_FALSE(decodeBackendAnswer<std::vector<MemberRow>>(R"([{"role":"viewer"}])").has_value());

  auto saved = decodeBackendAnswer<std::vector<SavedLayer>>(R"([{"version":2,"updated_at":"2025-03-01T09:30:00Z"}])");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->front().version, 2);
  EXPECT_FALSE(decodeBackendAnswer<std::vector<SavedLayer>>(R"([{"version":2}])").has_value());
  EXPECT_EQ(decodeBackendAnswer<std::vector<RoleRow>>(R"([{"role":"editor"}])")->front().role, MemberRole::editor);
}

TEST(CompactJSON, WritesOneLineWithoutSpaces) {
  EXPECT_EQ(compactJSON(JSONValue(JSONObject{{"a", JSONValue::Array{1, "x\n"}}, {"b", nullptr}, {"c", false}})),
            R"({"a":[1,"x\n"],"b":null,"c":false})");
}
