#pragma once
// What becomes of the statusline folder when the managed statusline is switched off: the
// runner, statusline.json and the scripts next to them are removed with the same write, but
// only what the system wrote and nobody changed since. A folder whose statusline.json differs
// from the last write, or whose settings file still starts the runner (or cannot be read),
// loses nothing.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/statusline.hpp"
#include "json/json_value.hpp"

namespace qv {

struct StatuslineRemoval {
  std::vector<std::string> remove;  // file names inside the folder, ascending
  std::vector<std::string> left;    // file names found and kept, ascending

  bool isEmpty() const { return remove.empty() && left.empty(); }

  // True when the settings text does not start the target's runner: no text, no "statusLine"
  // object, or another command. A text that is not a JSON object never counts as switched off.
  static bool settingsLeaveRunner(Statusline::Target target, const std::optional<std::string>& settingsText);

  friend bool operator==(const StatuslineRemoval&, const StatuslineRemoval&) = default;
};

namespace Statusline {

// The files of the folder to delete and to leave, from the settings text the write will leave,
// the merged configuration, the configuration the last write put into statusline.json, and
// every file now in the folder by name with its text.
StatuslineRemoval planFiles(Target target, const std::optional<std::string>& settingsText,
                            const JSONObject& configuration, const JSONObject& managed,
                            const std::map<std::string, std::string>& found);

}  // namespace Statusline

}  // namespace qv
