#include "catalog/statusline_removal.hpp"

#include "json/json_locations.hpp"

namespace qv {

namespace {

// The object a text holds; none when it is not JSON or not an object.
std::optional<JSONObject> readObject(std::string_view text) {
  auto node = JSONLocations::parse(text);
  if (!node) return std::nullopt;
  JSONValue value = std::move(*node).value();
  if (JSONObject* object = value.ifObject()) return std::move(*object);
  return std::nullopt;
}

}  // namespace

bool StatuslineRemoval::settingsLeaveRunner(Statusline::Target target, const std::optional<std::string>& settingsText) {
  if (!settingsText) return true;
  const std::optional<JSONObject> settings = readObject(*settingsText);
  if (!settings) return false;
  const JSONValue* entry = settings->getValue("statusLine");
  const JSONObject* entryObject = entry ? entry->ifObject() : nullptr;
  if (!entryObject) return true;
  const JSONValue* command = entryObject->getValue("command");
  if (!command || !command->ifString()) return true;
  return *command->ifString() != Statusline::command(target);
}

StatuslineRemoval Statusline::planFiles(Target target, const std::optional<std::string>& settingsText,
                                        const JSONObject& configuration, const JSONObject& managed,
                                        const std::map<std::string, std::string>& found) {
  // Still written, nothing there, or no managed statusline in the folder.
  if (hasContent(configuration) || found.empty()) return {};
  const auto runner = found.find(std::string(scriptName));
  const auto written = found.find(std::string(configurationName));
  if (runner == found.end() && written == found.end()) return {};
  if (!StatuslineRemoval::settingsLeaveRunner(target, settingsText)) return {};
  if (written != found.end()) {
    // A statusline.json changed since the last write keeps the whole folder.
    const std::optional<JSONObject> onDisk = readObject(written->second);
    // Objects compare by members and values, in any order.
    if (!onDisk || !(*onDisk == managed)) return {};
  }
  std::map<std::string, std::string> expected;
  for (auto& file : files(configuration)) expected.emplace(std::move(file.name), std::move(file.text));
  StatuslineRemoval removal;
  // The map is ordered by name, so both lists come out ascending.
  for (const auto& [name, text] : found) {
    const auto script = expected.find(name);
    const bool unchanged = script != expected.end() && script->second == text;
    // The runner is removed whatever its text; it is not the person's.
    if (name == scriptName || name == configurationName || unchanged) {
      removal.remove.push_back(name);
    } else {
      removal.left.push_back(name);
    }
  }
  return removal;
}

}  // namespace qv
