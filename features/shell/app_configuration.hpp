#pragma once
// Where the hosted backend, the website and the GitHub App are, read once at start-up from the
// build information (the JSON object the build writes into `build-info.json`). None of these
// values is fixed in the code: each installation writes its own with scripts/configure-build-info.

#include <QUrl>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"

namespace qv {

struct AppConfiguration {
  QUrl supabaseURL;            // QVTSupabaseURL, required
  std::string supabaseKey;     // QVTSupabaseKey: the backend's public client key, required
  std::string gitHubClientID;  // QVTGitHubClientID; empty means no GitHub App
  std::string gitHubAppName;   // QVTGitHubAppName; may be empty
  QUrl siteURL;                // QVTSiteURL, required

  // The required keys that are absent, not text, empty or not an address with scheme and host,
  // in the order QVTSupabaseURL, QVTSupabaseKey, QVTSiteURL; never empty.
  struct Missing {
    std::vector<std::string> names;
    friend bool operator==(const Missing&, const Missing&) = default;
  };

  // Pure: reads nothing but `info`.
  static std::expected<AppConfiguration, Missing> load(const JSONObject& info);

  friend bool operator==(const AppConfiguration&, const AppConfiguration&) = default;
};

// The key's value when it is text, else empty; without Unicode white space at either end.
std::string trimmedInfoString(std::string_view key, const JSONObject& info);

// The key's trimmed text read strictly as an absolute address with a scheme and a host; none
// otherwise.
std::optional<QUrl> infoURL(std::string_view key, const JSONObject& info);

}  // namespace qv
