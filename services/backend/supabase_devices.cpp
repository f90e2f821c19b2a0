// The signed-in person's computers over the hosted backend. Device rows are taken apart as JSON
// objects, so reported settings keep their member order and number texts.

#include "backend/hosted_answers.hpp"
#include "backend/hosted_records.hpp"
#include "backend/supabase_backend.hpp"

namespace qv {

namespace {

// The nested device_reports(...) part asks the service to embed each device's report rows in its
// row, under the "device_reports" key that deviceOfRow hands to readReports. Its five names are
// exactly the members readReports and leftOutOfReport read.
constexpr std::string_view deviceColumns =
    "id, name, platform, app_version, last_seen_at, device_reports(kind, state, content, left_out, reported_at)";

// One key path per element: the texts of an array's string and number elements (others
// skipped); any element that is no array gives the empty path.
std::vector<KeyPath> leftOutOfReport(const JSONValue* member) {
  std::vector<KeyPath> paths;
  // A missing or non-array "left_out" gives no paths and no failure. For example, [["a",2],"c"]
  // gives the paths {"a","2"} and {}.
  const auto* elements = member != nullptr ? member->ifArray() : nullptr;
  if (elements == nullptr) return paths;
  for (const JSONValue& element : *elements) {
    KeyPath path;
    if (const auto* keys = element.ifArray()) {
      for (const JSONValue& key : *keys) {
        if (auto text = scalarText(&key)) path.push_back(std::move(*text));
      }
    }
    paths.push_back(std::move(path));
  }
  return paths;
}

// Reads a device's reports into `told`; a later report of a kind replaces an earlier one.
BackendResult<void> readReports(const JSONValue* member, std::map<SettingsKind, Device::Told>& told) {
  const auto* reports = member != nullptr ? member->ifArray() : nullptr;
  // A device with no report list reads as having told nothing; this is not a failure.
  if (reports == nullptr) return {};
  for (const JSONValue& element : *reports) {
    const JSONObject* report = element.ifObject();
    // When the element is no object, report is null and both texts stay empty. The check below
    // then returns before report is dereferenced on the next line.
    const auto kindText = report != nullptr ? scalarText(report->getValue("kind")) : std::nullopt;
    const auto stateText = report != nullptr ? scalarText(report->getValue("state")) : std::nullopt;
    const auto kind = kindText ? fromRaw<SettingsKind>(*kindText) : std::nullopt;
    const auto state = stateText ? deviceReportStateFromRaw(*stateText) : std::nullopt;
    // One unreadable report fails the whole device, and with it listDevices.
    if (!kind || !state) return std::unexpected(BackendError::unexpected("what a device told could not be read"));
    DeviceReport reported{*state, objectMember(report->getValue("content")),
                          leftOutOfReport(report->getValue("left_out"))};
    told.insert_or_assign(*kind, Device::Told{std::move(reported), readRowDate(report->getValue("reported_at"))});
  }
  return {};
}

BackendResult<Device> deviceOfRow(const JSONObject& row) {
  // The id must parse as a UUID; name, platform and app_version must be present scalars. Only
  // last_seen_at may be absent.
  const auto idText = scalarText(row.getValue("id"));
  const auto id = idText ? UUID::parse(*idText) : std::nullopt;
  auto name = scalarText(row.getValue("name"));
  auto platform = scalarText(row.getValue("platform"));
  auto appVersion = scalarText(row.getValue("app_version"));
  if (!id || !name || !platform || !appVersion) {
    return std::unexpected(BackendError::unexpected("a device could not be read"));
  }
  // The reports start empty and readReports fills device.told in place, so the device must exist
  // before the reports are read.
  Device device{
      *id, std::move(*name), std::move(*platform), std::move(*appVersion), readRowDate(row.getValue("last_seen_at")),
      {}};
  if (auto reports = readReports(row.getValue("device_reports"), device.told); !reports) {
    return std::unexpected(std::move(reports.error()));
  }
  return device;
}

}  // namespace

BackendResult<void> SupabaseBackend::registerDevice(const DeviceRegistration& registration) {
  const RegisterDevice parameters{registration.id, registration.name, registration.platform, registration.appVersion};
  // Only the registration's four fields go to the server function. The result carries no data.
  return requestSucceeded(client_.callFunction("register_device", writeJSON(parameters)));
}

BackendResult<void> SupabaseBackend::reportDeviceFile(const DeviceReport& report, SettingsKind kind,
                                                      const UUID& deviceId) {
  return requestSucceeded(
      client_.callFunction("report_device_file", writeJSON(ReportDeviceFile::from(report, kind, deviceId))));
}

BackendResult<std::vector<Device>> SupabaseBackend::listDevices() {
  // The sort comes from the service, so rows are not reordered here. An error from the request
  // returns before any row is decoded.
  auto rows = answerRows(client_.select("devices", deviceColumns, {}, RESTOrder{"last_seen_at", false, true}));
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<Device> devices;
  devices.reserve(rows->size());
  // The first row that cannot be read ends the loop with its error.
  for (const JSONObject& row : *rows) {
    auto device = deviceOfRow(row);
    if (!device) return std::unexpected(std::move(device.error()));
    devices.push_back(std::move(*device));
  }
  return devices;
}

BackendResult<void> SupabaseBackend::removeDevice(const UUID& deviceId) {
  // Asks back the id column of the removed rows. changedSomeRow gets that answer, so a delete that
  // matched no row is not passed through as plain success.
  return changedSomeRow(client_.remove("devices", {{"id", deviceId.text()}}, "id"));
}

}  // namespace qv
