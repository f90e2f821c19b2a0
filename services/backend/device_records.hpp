#pragma once
// This computer as it registers itself, and the person's computers as the backend lists them
// with what each last reported of its own settings files.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "backend/backend_date.hpp"
#include "backend/settings_records.hpp"
#include "backend/uuid.hpp"
#include "settings/device_report.hpp"

namespace qv {

struct DeviceRegistration {
  // The platform name under which this build registers the computer it runs on.
  static constexpr std::string_view thisPlatform = "linux";

  UUID id;  // the same at every registration of this computer
  std::string name;
  std::string platform;
  std::string appVersion;

  friend bool operator==(const DeviceRegistration&, const DeviceRegistration&) = default;
};

// A computer of the signed-in person (table "devices"). Identified by `id`.
struct Device {
  // What the computer last reported for one kind.
  struct Told {
    DeviceReport report;
    std::optional<Date> reportedAt;

    friend bool operator==(const Told&, const Told&) = default;
  };

  UUID id;
  std::string name;
  std::string platform;
  std::string appVersion;
  std::optional<Date> lastSeenAt;
  std::map<SettingsKind, Told> told;  // a kind never reported has no entry

  friend bool operator==(const Device&, const Device&) = default;
};

}  // namespace qv
