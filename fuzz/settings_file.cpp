// Plans, updates, rewrites and drift of a settings file from any three inputs: the new and the
// written objects and the file's text, separated by 0xFF bytes (a first byte with its high bit
// set leaves the file missing). The four operations fail alike on a text that does not read;
// otherwise the updated file holds everything wanted, as wanted, and a rewritten file reads back
// to exactly its object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "settings/settings_file.hpp"
#include "text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool missing = data[0] & 0x80;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t first = rest.find('\xff');
  if (first == std::string_view::npos) return 0;
  const std::size_t second = rest.find('\xff', first + 1);
  if (second == std::string_view::npos) return 0;
  const auto wanted = qv::JSONObject::parse(rest.substr(0, first));
  const auto written = qv::JSONObject::parse(rest.substr(first + 1, second - first - 1));
  if (!wanted || !written) return 0;
  const std::optional<std::string_view> text =
      missing ? std::nullopt : std::optional<std::string_view>(rest.substr(second + 1));

  const auto plan = qv::SettingsFile::plan(*wanted, *written, text);
  const auto updated = qv::SettingsFile::update(*wanted, *written, text);
  const auto drift = qv::SettingsFile::drift(text, *written);
  const auto rewritten = qv::SettingsFile::rewrite(*wanted, text);
  if (plan.has_value() != updated.has_value() || plan.has_value() != drift.has_value() ||
      plan.has_value() != rewritten.has_value()) {
    std::abort();
  }
  if (!plan) return 0;
  if (text && !qv::text::isValidUtf8(*text)) return 0;  // the editor copies such bytes as they are
  const auto again = qv::SettingsFile::drift(*updated, *wanted);
  if (!again || !again->empty()) std::abort();
  const auto read = qv::SettingsFile::read(*rewritten);
  if (!read || !*read || !(**read == *wanted)) std::abort();
  return 0;
}
