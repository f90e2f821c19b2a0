/*
 * Builds a device report from a settings file's text. With no text the report is missing, and text
 * that does not parse to an object is unread. Otherwise the report is read, and its content is the
 * object passed through SecretFilter. That filter walks objects and lists depth-first, removes
 * each string the validator's secret tests flag, records the removed string's key path, and drops
 * containers that filtering empties. The report state also maps to and from raw names.
 */
#include "settings/device_report.hpp"

#include "settings/raw_names.hpp"
#include "settings/settings_validator.hpp"

namespace qv {

namespace {
constexpr RawNames<DeviceReport::State, 3> stateNames{
    {{DeviceReport::State::missing, "missing"}, {DeviceReport::State::unread, "unread"}, {DeviceReport::State::read, "read"}}};
}  // namespace

std::string_view rawValue(DeviceReport::State state) { return rawName(stateNames, state); }
std::optional<DeviceReport::State> deviceReportStateFromRaw(std::string_view text) { return fromRawName(stateNames, text); }

namespace {

// Holds the key path of the current node in path_, pushing each key or index before its child and
// popping it after.
class SecretFilter {
 public:
  // Paths of removed strings, appended in the order they are met.
  std::vector<KeyPath> leftOut;

  // The members that stay; nested objects and lists that lose everything are dropped. Inside
  // lists no member is a catalog setting, as for the validator.
  JSONObject members(const JSONObject& object, bool inList = false) {
    JSONObject kept;
    for (const auto& [key, value] : object.members) {
      path_.push_back(key);
      if (auto filtered = this->value(value, &key, inList)) kept.members.push_back({key, std::move(*filtered)});
      path_.pop_back();
    }
    return kept;
  }

 private:
  KeyPath path_;

  // The same tests as the validator's: list elements by the forms only, members by the forms
  // or by their key name and shape.
  bool isSecret(std::string_view text, const JSONString* key, bool inList) const {
    // A null key marks a list element, which is tested by the secret forms only.
    if (!key) return SettingsValidator::matchesSecretForm(text);
    // Catalog settings are looked up only outside lists.
    const CatalogSetting* setting = inList ? nullptr : SettingsCatalog::shared().settingAt(path_);
    return SettingsValidator::memberLooksSecret(*key, text, setting);
  }

  std::optional<JSONValue> value(const JSONValue& value, const JSONString* key, bool inList) {
    if (const JSONString* text = value.ifString()) {
      if (!isSecret(*text, key, inList)) return value;
      leftOut.push_back(path_);
      return std::nullopt;
    }
    if (const JSONValue::Array* list = value.ifArray()) {
      // An empty list or object is kept; only those emptied by filtering are dropped.
      if (list->empty()) return value;
      JSONValue::Array kept;
      for (std::size_t index = 0; index < list->size(); ++index) {
        path_.push_back(std::to_string(index));
        if (auto filtered = this->value((*list)[index], nullptr, true)) kept.push_back(std::move(*filtered));
        path_.pop_back();
      }
      if (kept.empty()) return std::nullopt;
      return JSONValue(std::move(kept));
    }
    if (const JSONObject* object = value.ifObject()) {
      if (object->isEmpty()) return value;
      JSONObject kept = members(*object, inList);
      if (kept.isEmpty()) return std::nullopt;
      return JSONValue(std::move(kept));
    }
    // Numbers, booleans and null always pass.
    return value;
  }
};

}  // namespace

DeviceReport DeviceReport::fromText(const std::optional<std::string>& text) {
  if (!text) return {State::missing, std::nullopt, {}};
  const auto document = JSONValue::parse(*text);
  // Text that does not parse, or that parses to something other than an object, is unread.
  if (!document || !document->ifObject()) return {State::unread, std::nullopt, {}};
  SecretFilter filter;
  JSONObject content = filter.members(*document->ifObject());
  return {State::read, std::move(content), std::move(filter.leftOut)};
}

}  // namespace qv
