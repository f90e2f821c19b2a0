#include "shell/app_configuration.hpp"

#include "text/unicode_text.hpp"

namespace qv {

std::string trimmedInfoString(std::string_view key, const JSONObject& info) {
  const JSONValue* value = info.getValue(key);
  const JSONString* text = value ? value->ifString() : nullptr;
  if (!text) return {};
  return std::string(text::trimWhitespaceAndNewlines(*text));
}

std::optional<QUrl> infoURL(std::string_view key, const JSONObject& info) {
  const std::string text = trimmedInfoString(key, info);
  if (text.empty()) return std::nullopt;
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
  return url;
}

std::expected<AppConfiguration, AppConfiguration::Missing> AppConfiguration::load(const JSONObject& info) {
  const std::optional<QUrl> backend = infoURL("QVTSupabaseURL", info);
  const std::optional<QUrl> site = infoURL("QVTSiteURL", info);
  std::string key = trimmedInfoString("QVTSupabaseKey", info);
  if (backend && site && !key.empty()) {
    return AppConfiguration{*backend, std::move(key), trimmedInfoString("QVTGitHubClientID", info),
                            trimmedInfoString("QVTGitHubAppName", info), *site};
  }
  Missing missing;
  if (!backend) missing.names.emplace_back("QVTSupabaseURL");
  if (key.empty()) missing.names.emplace_back("QVTSupabaseKey");
  if (!site) missing.names.emplace_back("QVTSiteURL");
  return std::unexpected(std::move(missing));
}

}  // namespace qv
