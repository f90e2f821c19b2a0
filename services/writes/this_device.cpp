#include <unistd.h>

#include <climits>
#include <fstream>

#include "writes/user_settings_sync.hpp"

namespace qv {

namespace {

// One value of an environment-style file as a shell reads it: double quotes (where a backslash
// escapes ", \, $ and `), single quotes, and backslash escapes outside quotes; unquoted white
// space or a # after white space ends it.
std::string shellValue(std::string_view text) {
  std::string value;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0; else value += c;
    } else if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (c == '\\' && i + 1 < text.size() && std::string_view("\"\\$`").find(text[i + 1]) != std::string_view::npos) {
        value += text[++i];
      } else {
        value += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\\' && i + 1 < text.size()) {
      value += text[++i];
    } else if (c == ' ' || c == '\t') {
      break;
    } else {
      value += c;
    }
  }
  return value;
}

std::string prettyHostName(const std::filesystem::path& machineInfo) {
  std::ifstream file(machineInfo);
  std::string line;
  std::string name;
  while (std::getline(file, line)) {
    constexpr std::string_view key = "PRETTY_HOSTNAME=";
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    name = shellValue(std::string_view(line).substr(start + key.size()));  // the last assignment counts
  }
  return name;
}

std::string systemHostName() {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return buffer;
}

}  // namespace

ThisDevice ThisDevice::current(const JSONObject& info, const std::filesystem::path& machineInfo,
                               const std::function<std::string()>& hostName) {
  ThisDevice device;
  device.name = prettyHostName(machineInfo);
  if (device.name.empty()) device.name = hostName ? hostName() : systemHostName();
  if (device.name.empty()) device.name = "Computer";
  const JSONValue* version = info.getValue("CFBundleShortVersionString");
  const JSONString* text = version ? version->ifString() : nullptr;
  device.appVersion = text ? *text : "0.0.0";
  return device;
}

}  // namespace qv
