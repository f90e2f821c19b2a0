// GitHub's OAuth device flow for the App, and the renewal of its user tokens.

#include <limits>

#include "github/github_client.hpp"

namespace qv {

namespace {

constexpr std::string_view tokenPath = "login/oauth/access_token";

GitHubResult<GitHubWire::TokenAnswer> tokenAnswer(GitHubResult<HTTPResponse> answer) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  return GitHubClient::decodeAnswer<GitHubWire::TokenAnswer>(answer->body);
}

// GitHub's explanation of a refused grant, else its error code.
GitHubError refused(const GitHubWire::TokenAnswer& answer) {
  return GitHubError::invalid(answer.errorDescription.value_or(*answer.error));
}

// The moment `seconds` after `from`; none when the clock cannot hold it.
std::optional<GitHubTime> after(GitHubTime from, std::int64_t seconds) {
  __extension__ typedef __int128 Wide;  // wide enough for any count of seconds in clock ticks
  constexpr Wide ticksPerSecond = GitHubTime::period::den / GitHubTime::period::num;
  const Wide ticks = Wide(from.time_since_epoch().count()) + Wide(seconds) * ticksPerSecond;
  using Ticks = GitHubTime::duration::rep;
  if (ticks > std::numeric_limits<Ticks>::max() || ticks < std::numeric_limits<Ticks>::min()) return std::nullopt;
  return GitHubTime(GitHubTime::duration(static_cast<Ticks>(ticks)));
}

// The interval lengthened by 5 seconds, as GitHub asks on "slow_down"; the longest count of
// seconds when the sum would pass it.
std::int64_t slowedDown(std::int64_t interval) {
  constexpr std::int64_t longest = std::numeric_limits<std::int64_t>::max();
  return interval > longest - 5 ? longest : interval + 5;
}

}  // namespace

GitHubResult<GitHubDeviceCode> GitHubClient::requestDeviceCode(std::string_view clientID,
                                                               std::stop_token stop) const {
  auto answer = postForm("login/device/code", {{"client_id", std::string(clientID)}}, std::move(stop));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return decodeAnswer<GitHubDeviceCode>(answer->body);
}

GitHubResult<GitHubDeviceFlowStatus> GitHubClient::pollDeviceFlow(std::string_view clientID,
                                                                  const GitHubDeviceCode& code,
                                                                  std::int64_t interval,
                                                                  std::stop_token stop) const {
  auto answer = tokenAnswer(postForm(tokenPath,
                                     {{"client_id", std::string(clientID)},
                                      {"device_code", code.deviceCode},
                                      {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}},
                                     std::move(stop)));
  if (!answer) return std::unexpected(std::move(answer.error()));
  // An error wins over tokens in the same answer.
  if (!answer->error) {
    auto tokens = makeTokens(*answer);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    return DeviceFlow::authorized{std::move(*tokens)};
  }
  const std::string& error = *answer->error;
  if (error == "authorization_pending") return DeviceFlow::pending{interval};
  if (error == "slow_down") return DeviceFlow::pending{answer->interval.value_or(slowedDown(interval))};
  if (error == "access_denied") return DeviceFlow::denied{};
  if (error == "expired_token" || error == "token_expired") return DeviceFlow::expired{};
  return std::unexpected(refused(*answer));
}

GitHubResult<GitHubTokens> GitHubClient::refreshTokens(std::string_view clientID, std::string_view refreshToken,
                                                       std::stop_token stop) const {
  HTTPRequest request = formRequest(tokenPath,
                                    {{"client_id", std::string(clientID)},
                                     {"grant_type", "refresh_token"},
                                     {"refresh_token", std::string(refreshToken)}},
                                    std::move(stop));
  // GitHub spends the refresh token as it answers: the new tokens are the only ones left.
  request.finishesAtClosing = true;
  auto answer = tokenAnswer(perform(std::move(request)));
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->error) return makeTokens(*answer);
  if (*answer->error == "bad_refresh_token") return std::unexpected(GitHubError::unauthorized());
  return std::unexpected(refused(*answer));
}

GitHubResult<GitHubTokens> GitHubClient::makeTokens(const GitHubWire::TokenAnswer& answer) const {
  if (!answer.accessToken) return std::unexpected(GitHubError::unreadableResponse());
  const GitHubTime read = now();
  GitHubTokens tokens{*answer.accessToken, std::nullopt, answer.refreshToken, std::nullopt};
  for (auto [lifetime, expiry] : {std::pair{answer.expiresIn, &tokens.accessTokenExpiresAt},
                                  std::pair{answer.refreshTokenExpiresIn, &tokens.refreshTokenExpiresAt}}) {
    if (!lifetime) continue;
    *expiry = after(read, *lifetime);
    if (!*expiry) return std::unexpected(GitHubError::unreadableResponse());
  }
  return tokens;
}

}  // namespace qv
