#include "catalog/repository_reading.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "catalog/statusline.hpp"
#include "settings/settings_file.hpp"
#include "text/unicode_text.hpp"

namespace qv {

namespace {

constexpr std::string_view kStatusLine = "statusLine";

// The file's own statusline command, when the managed statusline is about to replace it.
std::optional<std::string> ownStatuslineCommand(const JSONObject& file, const JSONObject& written,
                                                const JSONObject& statusline) {
  // A configuration with an "after" command already runs the repository's command after its own.
  const JSONValue* after = statusline.getValue("after");
  if (after && after->ifString() && !after->ifString()->empty()) return std::nullopt;
  if (!Statusline::hasContent(statusline)) return std::nullopt;
  // Once the system has written "statusLine", the file's entry is its own.
  if (written.getValue(kStatusLine)) return std::nullopt;
  const JSONValue* entryValue = file.getValue(kStatusLine);
  const JSONObject* entry = entryValue ? entryValue->ifObject() : nullptr;
  if (!entry) return std::nullopt;
  if (const JSONValue* type = entry->getValue("type"); type && *type != JSONValue("command")) {
    return std::nullopt;
  }
  const JSONValue* command = entry->getValue("command");
  if (!command || !command->ifString()) return std::nullopt;
  if (*command->ifString() == Statusline::command(Statusline::Target::repository)) return std::nullopt;
  return *command->ifString();
}

}  // namespace

bool operator==(const RepositoryReading::Key& a, const RepositoryReading::Key& b) {
  return a.replaced == b.replaced && text::canonicallyEqual(a.key, b.key);
}

RepositoryReading RepositoryReading::fromText(std::optional<std::string_view> text, const JSONObject& written,
                                              const JSONObject& newObject, const JSONObject& ownLayer,
                                              const JSONObject& statusline) {
  if (!text) return {};
  auto file = JSONObject::parse(*text);
  if (!file) return {};
  auto plan = SettingsFile::plan(newObject, written, text);
  if (!plan) return {};

  // Keys are looked up by their canonical form, once per member: a file of thousands of keys is
  // read in linear time, not by searching each object member by member for every key.
  const auto keyed = [](const JSONObject& object) {
    std::unordered_map<std::string, const JSONValue*> values;
    for (const auto& member : object.members) values.try_emplace(text::canonicalKey(member.key), &member.value);
    return values;
  };
  const auto writtenKeys = keyed(written);
  const auto ownKeys = keyed(ownLayer);
  const auto wantedKeys = keyed(newObject);
  std::unordered_set<std::string> overridden;
  for (const PlannedChange& change : *plan) {
    if (change.overrides && !change.path.empty()) overridden.insert(text::canonicalKey(change.path.front()));
  }

  RepositoryReading reading;
  const bool statuslineManaged = Statusline::hasContent(statusline);
  for (const auto& [key, value] : file->members) {
    const std::string canonical = text::canonicalKey(key);
    if (writtenKeys.contains(canonical) || ownKeys.contains(canonical)) continue;
    if (const auto wanted = wantedKeys.find(canonical); wanted != wantedKeys.end() && *wanted->second == value) continue;
    if (statuslineManaged && canonical == kStatusLine) continue;
    reading.keys.push_back({key, overridden.contains(canonical)});
  }
  reading.statuslineCommand = ownStatuslineCommand(*file, written, statusline);
  return reading;
}

}  // namespace qv
