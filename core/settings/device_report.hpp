#pragma once
// What a computer tells the backend about the person's own settings file: whether it is
// there, whether it could be read, and its content with every secret-looking value taken out
// (on this computer, before anything is sent), with the key paths of what was taken out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"

namespace qv {

struct DeviceReport {
  enum class State { missing, unread, read };

  State state = State::missing;
  std::optional<JSONObject> content;  // only when read
  std::vector<KeyPath> leftOut;       // in document order; a list element's index in decimal

  // The report of the file's text; none when the file does not exist. The secret tests are
  // the validator's, applied in the same places. Never fails.
  static DeviceReport fromText(const std::optional<std::string>& text);

  friend bool operator==(const DeviceReport&, const DeviceReport&) = default;
};

std::string_view rawValue(DeviceReport::State state);
std::optional<DeviceReport::State> deviceReportStateFromRaw(std::string_view text);

}  // namespace qv
