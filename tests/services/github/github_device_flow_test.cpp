/*
 * Drives GitHubClient's device-flow and token calls against FakeGitHub. The fake hands out one
 * scripted answer per request, in order, and logs each request sent. Each test scripts its
 * answers, makes the calls in that same order and checks each result, then inspects the logged
 * method, path and form body. Token lifetimes become times by adding the answer's seconds to a
 * clock the test injects, so each expected expiry is that clock's reading plus those seconds.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "support/github_fake.hpp"

using namespace qv;
using namespace qv::testing;
using namespace std::chrono_literals;

namespace {

const GitHubTime flowTime = GitHubTime(1'800'000'000s);
// The device code the first scripted answer must decode to; PollOutcomes passes it in, and its
// device code D shows up in the poll's form body.
const GitHubDeviceCode code{"D", "U", "https://github.com/login/device", 900, 5};

// Unwraps the GitHubError alternative of a failure; std::get throws if the failure holds another
// alternative, and the test fails.
GitHubError flowErrorOf(const GitHubFailure& failure) { return std::get<GitHubError>(failure); }

}  // namespace

TEST(GitHubDeviceFlow, RequestsADeviceCode) {
  FakeGitHub github;
  github.script({{200, R"({"device_code":"D","user_code":"U","verification_uri":"https://github.com/login/device",)"
                       R"("expires_in":900,"interval":5})"},
                 {200, R"({"user_code":"U"})"}});
  const GitHubClient client = github.client();
  EXPECT_EQ(client.requestDeviceCode("Iv1.c"), code);
  // The second answer lacks device_code and the other required members, so it is refused whole as
  // unreadable rather than giving a partial code.
  EXPECT_EQ(flowErrorOf(client.requestDeviceCode("Iv1.c").error()), GitHubError::unreadableResponse());
  const auto request = github.log().at(0);
  EXPECT_EQ(request.line(), "POST /web/login/device/code");
  // The request goes out as a form body, not JSON.
  EXPECT_EQ(request.body, "client_id=Iv1.c");
}

TEST(GitHubDeviceFlow, PollOutcomes) {
  FakeGitHub github;
  std::atomic<int> ticks = 0;
  // A clock that moves one second at every reading.
  const GitHubClient client = github.client([&] { return flowTime + std::chrono::seconds(ticks++); });
  github.script({{200, R"({"access_token":"a","expires_in":28800,"refresh_token":"r",)"
                       R"("refresh_token_expires_in":15897600,"token_type":"bearer"})"},
                 {200, R"({"error":"access_denied","access_token":"a"})"},
                 {200, R"({"error":"token_expired"})"},
                 {200, R"({"error":"expired_token"})"},
                 {200, R"({"error":"authorization_pending","interval":30})"},
                 {200, R"({"error":"slow_down","interval":10})"},
                 {200, R"({"error":"slow_down"})"},
                 {200, R"({"error":"unsupported_grant_type","error_description":"Use the device code."})"},
                 {200, R"({"error":"incorrect_client_credentials"})"},
                 {200, R"({"token_type":"bearer"})"},
                 {200, R"({"access_token":"a"})"},
                 {400, R"({"message":"bad"})"}});
  const auto poll = [&](std::int64_t interval) { return client.pollDeviceFlow("c", code, interval); };

  const GitHubTime first = flowTime;  // the one reading
  // Both expiries use that first reading; if the client read the clock once per lifetime, the
  // refresh expiry would land one second later and this check would fail.
  EXPECT_EQ(poll(5), GitHubDeviceFlowStatus(DeviceFlow::authorized{{"a", first + 28800s, "r", first + 15897600s}}));
  // An error member wins over an access token in the same answer.
  EXPECT_EQ(poll(5), GitHubDeviceFlowStatus(DeviceFlow::denied{}));
  // token_expired and expired_token both count as expired.
  EXPECT_EQ(poll(5), GitHubDeviceFlowStatus(DeviceFlow::expired{}));
  EXPECT_EQ(poll(5), GitHubDeviceFlowStatus(DeviceFlow::expired{}));
  // authorization_pending keeps the caller's interval of 7 and ignores the 30 in the answer.
  EXPECT_EQ(poll(7), GitHubDeviceFlowStatus(DeviceFlow::pending{7}));
  // slow_down takes the answer's interval, 10, over the caller's 5.
  EXPECT_EQ(poll(5), GitHubDeviceFlowStatus(DeviceFlow::pending{10}));
  // slow_down with no interval still lengthens the wait: 10 passed in comes back as 15.
  EXPECT_EQ(poll(10), GitHubDeviceFlowStatus(DeviceFlow::pending{15}));
  // An unknown error reports its error_description when one is given.
  EXPECT_EQ(flowErrorOf(poll(5).error()), GitHubError::invalid("Use the device code."));
  // Without a description, the error code itself becomes the message.
  EXPECT_EQ(flowErrorOf(poll(5).error()), GitHubError::invalid("incorrect_client_credentials"));
  // An answer with neither a token nor an error is unreadable.
  EXPECT_EQ(flowErrorOf(poll(5).error()), GitHubError::unreadableResponse());
  // A bare access token is enough; the missing lifetimes and refresh token stay empty.
  EXPECT_EQ(poll(5), GitHubDeviceFlowStatus(DeviceFlow::authorized{{"a", std::nullopt, std::nullopt, std::nullopt}}));
  // A non-200 status becomes unexpected, carrying the status and the answer's message.
  EXPECT_EQ(flowErrorOf(poll(5).error()), GitHubError::unexpected(400, "bad"));

  const auto request = github.log().at(0);
  EXPECT_EQ(request.line(), "POST /web/login/oauth/access_token");
  // The colons in the grant type are sent as they are, not percent-encoded.
  EXPECT_EQ(request.body, "client_id=c&device_code=D&grant_type=urn:ietf:params:oauth:grant-type:device_code");
}

TEST(GitHubDeviceFlow, RefreshGivesNewTokensOrAsksToReconnect) {
  FakeGitHub github;
  const GitHubClient client = github.client([] { return flowTime; });
  github.script({{200, R"({"access_token":"a2","expires_in":28800,"refresh_token_expires_in":60})"},
                 {200, R"({"error":"bad_refresh_token","error_description":"The refresh token passed is incorrect."})"},
                 {200, R"({"error":"other"})"}});
  // With no refresh_token in the answer the token stays empty, yet its lifetime still becomes
  // flowTime plus 60 seconds.
  EXPECT_EQ(client.refreshTokens("c", "r+1"), (GitHubTokens{"a2", flowTime + 28800s, std::nullopt, flowTime + 60s}));
  // bad_refresh_token becomes unauthorized, which asks for a new connection, and its description
  // is dropped.
  EXPECT_EQ(flowErrorOf(client.refreshTokens("c", "r").error()), GitHubError::unauthorized());
  // Other refresh errors become invalid, carrying the error code.
  EXPECT_EQ(flowErrorOf(client.refreshTokens("c", "r").error()), GitHubError::invalid("other"));
  // The plus sign in the refresh token is sent as %2B, so form decoding cannot turn it into a
  // space.
  EXPECT_EQ(github.log().at(0).body, "client_id=c&grant_type=refresh_token&refresh_token=r%2B1");
}

TEST(GitHubDeviceFlow, LifetimesBeyondTheClockAreUnreadable) {
  // makeTokens sends nothing, so the transport and both base URLs go unused; only the fixed clock
  // matters.
  const GitHubClient client(std::make_shared<CurlTransport>(), "http://x", "http://y", [] { return flowTime; });
  const auto tokens = [&](std::optional<std::int64_t> expiresIn, std::optional<std::int64_t> refreshIn) {
    // Only the access token, its lifetime, the refresh token and its lifetime are set; the three
    // trailing members stay empty.
    return client.makeTokens({"a", expiresIn, "r", refreshIn, std::nullopt, std::nullopt, std::nullopt});
  };
  // A negative lifetime is accepted and gives an expiry already in the past.
  EXPECT_EQ(tokens(-60, std::nullopt), (GitHubTokens{"a", flowTime - 60s, "r", std::nullopt}));
  // Each pair holds at least one lifetime that is refused as beyond the clock. In the last pair
  // the refresh lifetime of 60 fits, but the whole result still fails.
  for (const auto& [expiresIn, refreshIn] :
       std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>>{
           {INT64_MAX, std::nullopt}, {28800, INT64_MAX}, {INT64_MIN, std::nullopt}, {9'000'000'000, 60}}) {
    const auto made = tokens(expiresIn, refreshIn);
    // ASSERT ends the test at the first pair that wrongly yields tokens.
    ASSERT_FALSE(made);
    EXPECT_EQ(flowErrorOf(made.error()), GitHubError::unreadableResponse());
  }
}
