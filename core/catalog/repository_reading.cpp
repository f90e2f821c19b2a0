#include "catalog/repository_reading.hpp"

#include <algorithm>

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

  RepositoryReading reading;
  const bool statuslineManaged = Statusline::hasContent(statusline);
  for (const auto& [key, value] : file->members) {
    if (written.getValue(key) || ownLayer.getValue(key)) continue;
    if (const JSONValue* wanted = newObject.getValue(key); wanted && *wanted == value) continue;
    if (statuslineManaged && text::canonicallyEqual(key, kStatusLine)) continue;
    const bool replaced = std::ranges::any_of(*plan, [&](const PlannedChange& change) {
      return change.overrides && !change.path.empty() && text::canonicallyEqual(change.path.front(), key);
    });
    reading.keys.push_back({key, replaced});
  }
  reading.statuslineCommand = ownStatuslineCommand(*file, written, statusline);
  return reading;
}

}  // namespace qv
