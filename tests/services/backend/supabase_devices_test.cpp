/*
 * Tests the device calls of SupabaseBackend against the fixture's loopback service: registering
 * this computer, reporting what one settings file held, listing devices with their reports, and
 * removing a device. Each test signs in, scripts the answer for one REST path, and checks both the
 * body or query sent and how the answer is read back into Device and DeviceReport values.
 * deviceJSON builds a device row whose name, last-seen time and report member are pasted in as raw
 * JSON, so a case can put in null, numbers or malformed reports.
 */
#include <gtest/gtest.h>

#include "backend/supabase_backend.hpp"
#include "services/backend/hosted_service_fixture.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

class SupabaseDevicesTest : public HostedBackendTest {};

const UUID deviceId = *UUID::parse("16fd2706-8baf-433b-82eb-8c7fada847da");
const UUID otherId = *UUID::parse("7c9e6679-7425-40de-944b-e07fc1f90ae7");

// The doubled braces are fmt escapes for literal braces; name and lastSeen must already be JSON
// (quoted text, a number or null), and reports, when not empty, starts with its own comma.
std::string deviceJSON(const UUID& id, std::string_view name, std::string_view lastSeen, std::string_view reports) {
  return fmt::format(R"({{"id":"{}","name":{},"platform":"linux","app_version":"1.2.0","last_seen_at":{}{}}})",
                     id.text(), name, lastSeen, reports);
}

}  // namespace

TEST_F(SupabaseDevicesTest, RegistersThisComputerUnderThePlatformOfThisBuild) {
  auto held = signedIn();
  // Called through the Backend interface, so the override is what gets tested.
  Backend& backend = held;
  service.answer("/rest/v1/rpc/register_device", {204, ""});
  EXPECT_TRUE(backend.registerDevice({deviceId, "Ada's desk", std::string(DeviceRegistration::thisPlatform), "1.2.0"}));
  const Received sent = service.only("/rest/v1/rpc/register_device");
  // The order of the keys is checked as well as their values.
  EXPECT_EQ(sent.object().keys(),
            (std::vector<std::string>{"device_id", "device_name", "device_platform", "device_app_version"}));
  EXPECT_EQ(sent.json(), JSONValue(JSONObject{{"device_id", deviceId.text()},
                                              {"device_name", "Ada's desk"},
                                              {"device_platform", "linux"},
                                              {"device_app_version", "1.2.0"}}));

  service.answer("/rest/v1/rpc/register_device", {401, R"({"code":"28000","message":"sign in"})"});
  // A 401 maps to notSignedIn.
  EXPECT_EQ(backend.registerDevice({deviceId, "desk", "linux", "1"}).error(), BackendError::notSignedIn());
}

TEST_F(SupabaseDevicesTest, ReportsAFileWithItsContentAndLeftOutPathsAsTexts) {
  auto backend = signedIn();
  service.answer("/rest/v1/rpc/report_device_file", {204, ""});

  // A missing file sends content as null and left_out as the text of an empty array, not as an
  // array.
  EXPECT_TRUE(backend.reportDeviceFile(DeviceReport{DeviceReport::State::missing, std::nullopt, {}},
                                       SettingsKind::statusline, deviceId));
  JSONObject body = service.only("/rest/v1/rpc/report_device_file").object();
  EXPECT_EQ(body.keys(), (std::vector<std::string>{"device_id", "kind", "state", "content", "left_out"}));
  EXPECT_EQ(body, (JSONObject{{"device_id", deviceId.text()},
                              {"kind", "statusline"},
                              {"state", "missing"},
                              {"content", nullptr},
                              {"left_out", "[]"}}));

  const JSONObject content{{"model", "opus"}, {"env", JSONObject{{"DEBUG", "1"}}}};
  const DeviceReport read{DeviceReport::State::read, content, {{"env", "TOKEN"}, {"permissions"}}};
  EXPECT_TRUE(backend.reportDeviceFile(read, SettingsKind::settings, deviceId));
  body = service.received("/rest/v1/rpc/report_device_file").back().object();
  EXPECT_EQ(*body.getValue("state"), JSONValue("read"));
  // A read file's content goes as its formatted text, and the left-out paths as the text of an
  // array of arrays.
  EXPECT_EQ(*body.getValue("content"), JSONValue(content.formatDefault()));
  const JSONValue paths(JSONValue::Array{JSONValue::Array{JSONValue("env"), JSONValue("TOKEN")},
                                         JSONValue::Array{JSONValue("permissions")}});
  EXPECT_EQ(*body.getValue("left_out"), JSONValue(paths.formatDefault()));
}

TEST_F(SupabaseDevicesTest, ListsDevicesWithWhatEachLastTold) {
  auto backend = signedIn();
  service.answer("/rest/v1/devices", {200, "[]"});
  EXPECT_EQ(ok(backend.listDevices()), std::vector<Device>());
  // One request embeds each device's reports and orders devices by last_seen_at, newest first,
  // with devices never seen last.
  EXPECT_EQ(service.only("/rest/v1/devices").query,
            "select=id,name,platform,app_version,last_seen_at,device_reports(kind,state,content,left_out,reported_at)"
            "&order=last_seen_at.desc.nullslast");

  const std::string reports =
      R"(,"device_reports":[)"
      R"({"kind":"settings","state":"unread","content":null,"left_out":[],"reported_at":null},)"
      R"({"kind":"settings","state":"read","content":{"z":1.50,"a":2},)"
      R"("left_out":[["env","TOKEN"],5,[1,"x",true,null]],"reported_at":"2025-03-01T09:30:00.750Z"},)"
      R"({"kind":"statusline","state":"missing","reported_at":"later"}])";
  service.answer("/rest/v1/devices",
                 {200, "[" + deviceJSON(deviceId, R"("desk")", R"("2025-03-01T09:30:00Z")", reports) + "," +
                           deviceJSON(otherId, "42", "null", R"(,"device_reports":null)") + "]"});
  auto devices = ok(backend.listDevices());
  ASSERT_EQ(devices.size(), 2u);
  const Device& desk = devices[0];
  EXPECT_EQ(desk.id, deviceId);
  EXPECT_EQ(desk.name, "desk");
  EXPECT_EQ(desk.platform, "linux");
  EXPECT_EQ(desk.appVersion, "1.2.0");
  // The start time carries 750 ms: the report stamped 09:30:00.750 is startMillis, and the
  // device's whole-second time is 750 ms earlier.
  EXPECT_EQ(desk.lastSeenAt, at(startMillis - 750));
  ASSERT_EQ(desk.told.size(), 2u);
  // The later settings report replaced the earlier one.
  const Device::Told& settings = desk.told.at(SettingsKind::settings);
  EXPECT_EQ(settings.report.state, DeviceReport::State::read);
  // Content keeps its keys in the order received and the number's text as written, 1.50 rather
  // than 1.5.
  EXPECT_EQ(settings.report.content->keys(), (std::vector<std::string>{"z", "a"}));
  EXPECT_EQ(settings.report.content->getValue("z")->ifNumber()->text, "1.50");
  // An entry that is no array becomes an empty path; inside a path a number becomes its text,
  // while true and null are dropped.
  EXPECT_EQ(settings.report.leftOut, (std::vector<KeyPath>{{"env", "TOKEN"}, {}, {"1", "x"}}));
  EXPECT_EQ(settings.reportedAt, at(startMillis));
  // An unreadable time such as "later" leaves reportedAt empty instead of failing, and missing
  // content and left_out read as none.
  EXPECT_EQ(desk.told.at(SettingsKind::statusline),
            (Device::Told{DeviceReport{DeviceReport::State::missing, std::nullopt, {}}, std::nullopt}));

  // A number serves as a name; a device that never reported anything told nothing.
  EXPECT_EQ(devices[1], (Device{otherId, "42", "linux", "1.2.0", std::nullopt, {}}));
}

TEST_F(SupabaseDevicesTest, ADeviceOrReportThatDoesNotReadFailsTheWholeList) {
  auto backend = signedIn();
  const BackendError badDevice = BackendError::unexpected("a device could not be read");
  const BackendError badReport = BackendError::unexpected("what a device told could not be read");
  const std::string good = deviceJSON(otherId, R"("laptop")", "null", "");
  struct Case {
    std::string device;
    BackendError expected;
  };
  // A null or boolean name, an id that is no UUID or a row short of columns fails as a device; an
  // unknown kind or state, a report with no state or one that is no object fails as a report.
  const std::vector<Case> cases{
      {deviceJSON(deviceId, "null", "null", ""), badDevice},
      {deviceJSON(deviceId, "true", "null", ""), badDevice},
      {R"({"id":"desk","name":"desk","platform":"linux","app_version":"1"})", badDevice},
      {R"({"id":"16fd2706-8baf-433b-82eb-8c7fada847da","name":"desk","platform":"linux"})", badDevice},
      {deviceJSON(deviceId, R"("desk")", "null", R"(,"device_reports":[{"kind":"themes","state":"read"}])"), badReport},
      {deviceJSON(deviceId, R"("desk")", "null", R"(,"device_reports":[{"kind":"hooks","state":"gone"}])"), badReport},
      {deviceJSON(deviceId, R"("desk")", "null", R"(,"device_reports":[{"kind":"hooks"}])"), badReport},
      {deviceJSON(deviceId, R"("desk")", "null", R"(,"device_reports":["hooks"])"), badReport},
      // The device's own columns are checked before its reports.
      {deviceJSON(deviceId, "null", "null", R"(,"device_reports":[{"kind":"themes","state":"read"}])"), badDevice},
  };
  for (const Case& c : cases) {
    // The good device comes first, so the bad one after it must still fail the whole list.
    service.answer("/rest/v1/devices", {200, "[" + good + "," + c.device + "]"});
    EXPECT_EQ(backend.listDevices().error(), c.expected) << c.device;
  }
}

TEST_F(SupabaseDevicesTest, RemovingADeviceNeedsItsRowBack) {
  auto backend = signedIn();
  service.answer("/rest/v1/devices", {200, R"([{"id":"16fd2706-8baf-433b-82eb-8c7fada847da"}])"});
  EXPECT_TRUE(backend.removeDevice(deviceId));
  const Received sent = service.only("/rest/v1/devices");
  EXPECT_EQ(sent.method, "DELETE");
  // select=id makes the service return the deleted rows, so an empty answer means nothing was
  // removed and maps to notAllowed.
  EXPECT_EQ(sent.query, "id=eq." + deviceId.text() + "&select=id");
  service.answer("/rest/v1/devices", {200, "[]"});
  EXPECT_EQ(backend.removeDevice(deviceId).error(), BackendError::notAllowed());
}
