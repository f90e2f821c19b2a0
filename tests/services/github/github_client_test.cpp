/*
 * Checks GitHubClient end to end against a fake GitHub that replays scripted answers in order and
 * logs each request, and against loopback servers for transport, cancellation and size limits. The
 * requests' shape is covered: headers, path and query encoding, form bodies, and snake_case
 * records. Rate limits are read into retry times, and status codes and messages map to GitHubError
 * cases in a fixed order of checks. Listings page until a short page or the page limit, transport
 * errors pass through unchanged, and an oversized answer fails without being held in memory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/github_fake.hpp"
#include "services/holding_server.hpp"

using namespace qv;
using namespace qv::testing;
using namespace std::chrono_literals;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A fixed clock, so retry times computed from Retry-After can be compared exactly.
const GitHubTime T = GitHubTime(1'800'000'000s);

// std::get throws if the failure is a transport error rather than a GitHubError, which fails the
// test loudly.
GitHubError errorOf(const GitHubFailure& failure) { return std::get<GitHubError>(failure); }

HTTPResponse answer(int status, std::string body, HTTPHeaders headers = {}) {
  return HTTPResponse{status, std::move(headers), std::move(body), ""};
}

// Builds an installations page with `count` items, ids 0 to count−1. total_count stays 0, so any
// paging must rely on the page's length.
std::string installations(int count) {
  std::string items;
  for (int i = 0; i < count; ++i) {
    items += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) +
             R"(,"account":{"id":1,"login":"acme"},"repository_selection":"all"})";
  }
  return R"({"total_count":0,"installations":[)" + items + "]}";
}

}  // namespace

// In the path, a space becomes %20 and a lone % becomes %25, while trailing slashes and dot
// segments stay. In the query, names are sorted, "/" becomes %2F and ":" stays. DELETE without a
// record sends no body and no Content-Type. PUT with one sends JSON and adds Content-Type among
// the fixed headers.
TEST(GitHubClient, RESTRequestsCarryTheirThreeHeadersAndAnEncodedPath) {
  FakeGitHub github;
  github.script({{200, "{}"}, {200, "{}"}, {200, "{}"}, {200, "{}"}});
  const GitHubClient client = github.client();
  ASSERT_TRUE(client.get("repos/acme/shop/contents/docs/a b.md/", {}, "t"));
  ASSERT_TRUE(client.get("repos/acme/shop/contents/a/./b/../c%", {{"state", "open"}, {"head", "acme:x/y"},
                                                                    {"base", "main"}, {"per_page", "1"}}, "t"));
  ASSERT_TRUE(client.sendJSON("DELETE", "repos/acme/shop/git/refs/heads/quorvalent/ci", std::nullopt, "t"));
  ASSERT_TRUE(client.sendJSON("PUT", "x", URLQuery{{"message", "m \"1\""}, {"branch", "main"}}, "t"));

  const auto log = github.log();
  const Headers rest = {{"Accept", "application/vnd.github+json"},
                        {"Authorization", "Bearer t"},
                        {"X-GitHub-Api-Version", "2026-03-10"}};
  EXPECT_EQ(log[0].line(), "GET /repos/acme/shop/contents/docs/a%20b.md/");
  EXPECT_EQ(log[0].rawQuery, "");
  EXPECT_EQ(log[0].headers, rest);
  // Dot segments are sent as built; query items go out sorted by name.
  EXPECT_EQ(log[1].path, "/repos/acme/shop/contents/a/./b/../c%25");
  EXPECT_EQ(log[1].rawQuery, "base=main&head=acme:x%2Fy&per_page=1&state=open");
  EXPECT_EQ(log[2].line(), "DELETE /repos/acme/shop/git/refs/heads/quorvalent/ci");
  EXPECT_EQ(log[2].headers, rest);
  EXPECT_EQ(log[2].body, "");
  EXPECT_EQ(log[3].headers, (Headers{{"Accept", "application/vnd.github+json"},
                                     {"Authorization", "Bearer t"},
                                     {"Content-Type", "application/json"},
                                     {"X-GitHub-Api-Version", "2026-03-10"}}));
  // Compared as parsed JSON, so the escaped quotes are checked by value and the key order does not
  // matter.
  EXPECT_EQ(log[3].json(), (JSONValue(JSONObject{{"message", "m \"1\""}, {"branch", "main"}})));
}

// Forms go to the web base, which the fake logs under /web. They are sorted by key, with +, & and
// = percent-encoded. Only Accept and Content-Type are sent, with no Authorization.
TEST(GitHubClient, FormsGoToTheWebBaseSortedAndEncodedWithoutToken) {
  FakeGitHub github;
  github.script({{200, "{}"}});
  ASSERT_TRUE(github.client().postForm(
      "login/oauth/access_token", {{"grant_type", "refresh_token"}, {"client_id", "c"}, {"refresh_token", "a+b&c=d"}}));
  const auto request = github.log().at(0);
  EXPECT_EQ(request.line(), "POST /web/login/oauth/access_token");
  EXPECT_EQ(request.body, "client_id=c&grant_type=refresh_token&refresh_token=a%2Bb%26c%3Dd");
  EXPECT_EQ(request.headers, (Headers{{"Accept", "application/json"},
                                      {"Content-Type", "application/x-www-form-urlencoded"}}));
}

TEST(GitHubClient, RecordsAreSentWithSnakeCaseKeys) {
  FakeGitHub github;
  github.script({{201, R"({"sha":"t1"})"}});
  ASSERT_TRUE(github.client().sendRecord("POST", "repos/acme/shop/git/trees",
                                         GitHubWire::TreeRequest{"t0", {{"a", "100644", "blob", std::nullopt}}}, "t"));
  const auto request = github.log().at(0);
  EXPECT_EQ(request.body, R"({"base_tree":"t0","tree":[{"path":"a","mode":"100644","type":"blob","sha":null}]})");
  EXPECT_EQ(request.headers.back(), (std::pair<std::string, std::string>{"X-GitHub-Api-Version", "2026-03-10"}));
}

TEST(GitHubClient, RateLimitsCarryTheirRetryTime) {
  FakeGitHub github;
  const GitHubClient client = github.client([] { return T; });
  // In order: Retry-After 30 gives T+30s. Remaining 0 gives the reset time. An HTTP-date
  // Retry-After is not read, so the reset header is used instead. A rate-limit message alone gives
  // no time. Values too large for the clock in either direction give none.
  github.script({{429, "{}", {{"retry-after", "30"}}},
                 {403, R"({"message":"x"})", {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "1700000000"}}},
                 {429, "{}", {{"retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"}, {"x-ratelimit-reset", "1700000000"}}},
                 {403, R"({"message":"API Rate Limit exceeded"})"},
                 {429, "{}", {{"retry-after", "1e300"}}},
                 {429, "{}", {{"x-ratelimit-reset", "-1e300"}}}});
  std::vector<GitHubError> errors;
  // The six scripted answers are used up in order, one per call.
  for (int i = 0; i < 6; ++i) errors.push_back(errorOf(client.get("rate", {}, "t").error()));
  EXPECT_EQ(errors[0], GitHubError::rateLimited(T + 30s));
  EXPECT_EQ(errors[1], GitHubError::rateLimited(GitHubTime(1'700'000'000s)));
  EXPECT_EQ(errors[2], GitHubError::rateLimited(GitHubTime(1'700'000'000s)));
  EXPECT_EQ(errors[3], GitHubError::rateLimited(std::nullopt));
  // Beyond what the clock holds: no retry time rather than an overflowed one.
  EXPECT_EQ(errors[4], GitHubError::rateLimited(std::nullopt));
  EXPECT_EQ(errors[5], GitHubError::rateLimited(std::nullopt));
}

// Accepts a signed decimal with optional fraction and exponent, so "2e1" means 20 s and "-3" means
// T−3s. Spaces, unit suffixes, hex, inf, nan, a bare exponent, an empty value and a value past
// double range ("1e400") all give no time.
TEST(GitHubClient, RetryTimeReadsOnlyDecimalNumbers) {
  const GitHubClient client(std::make_shared<CurlTransport>(), "http://x", "http://y", [] { return T; });
  const std::vector<std::pair<std::string, std::optional<GitHubTime>>> cases = {
      {"30", T + 30s}, {"+1.5", T + 1500ms}, {"2e1", T + 20s}, {".5", T + 500ms}, {"-3", T - 3s},
      {" 30", std::nullopt}, {"30s", std::nullopt}, {"0x10", std::nullopt}, {"inf", std::nullopt},
      {"nan", std::nullopt}, {"1e", std::nullopt}, {"", std::nullopt}, {"1e400", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(client.retryTime(answer(429, "", {{"Retry-After", value}})), expected) << value;
  }
}

// The cases run in order of precedence. Workflow wording in a 404 or 422 beats the status, but not
// in a 500. A permissions header of workflows=write alone means missingWorkflowsPermission. With
// other alternatives, the message is forbidden plus "Needs a, or b." Rule, pull-request,
// required-check and protected-branch wording match regardless of case. A body that is not JSON,
// or a message that is not a string, leaves the message empty.
TEST(GitHubClient, MapErrorChecksInOrder) {
  const GitHubClient client(std::make_shared<CurlTransport>(), "http://x", "http://y", [] { return T; });
  const auto body = [](std::string message) { return R"({"message":")" + message + R"("})"; };
  const std::string perms = "X-Accepted-GitHub-Permissions";
  struct Case {
    int status;
    std::string body;
    HTTPHeaders headers;
    GitHubError expected;
  };
  const std::vector<Case> cases = {
      {404, body("Resource not accessible: needs Workflows permission"), {},
       GitHubError::missingWorkflowsPermission("Resource not accessible: needs Workflows permission")},
      {422, body("refusing to allow an OAuth App to create or update workflow without `workflow` scope"), {},
       GitHubError::missingWorkflowsPermission(
           "refusing to allow an OAuth App to create or update workflow without `workflow` scope")},
      {500, body("needs workflows permission"), {}, GitHubError::unexpected(500, "needs workflows permission")},
      {401, body("Bad credentials"), {}, GitHubError::unauthorized()},
      {403, body("Resource not accessible"), {{perms, "workflows=write"}},
       GitHubError::missingWorkflowsPermission("Resource not accessible")},
      {403, body("R"), {{perms, "contents=read; workflows=write"}}, GitHubError::forbidden("R Needs contents=read, or workflows=write.")},
      {403, body("R"), {{perms, "contents=write"}}, GitHubError::forbidden("R Needs contents=write.")},
      {403, body("R"), {{perms, "contents=write; pull_requests=write, issues=read"}},
       GitHubError::forbidden("R Needs contents=write, or pull_requests=write, issues=read.")},
      {403, body("R"), {{perms, " ; "}}, GitHubError::forbidden("R")},
      {403, "", {}, GitHubError::forbidden("")},
      {403, body("R"), {{"X-RateLimit-Remaining", "1"}}, GitHubError::forbidden("R")},
      // Only exactly "0" left is the rate limit, not a number that reads as nought.
      {403, body("R"), {{"X-RateLimit-Remaining", "00"}}, GitHubError::forbidden("R")},
      {404, body("Not Found"), {}, GitHubError::notFound()},
      {405, body("Repository rule violations found"), {}, GitHubError::protectedBranch("Repository rule violations found")},
      {409, body("Reference update failed"), {}, GitHubError::conflict("Reference update failed")},
      {409, body("Changes must be made Through A Pull Request."), {},
       GitHubError::protectedBranch("Changes must be made Through A Pull Request.")},
      {422, body("2 of 2 Required Status checks are expected."), {},
       GitHubError::protectedBranch("2 of 2 Required Status checks are expected.")},
      {422, body("Cannot update this Protected Branch"), {}, GitHubError::protectedBranch("Cannot update this Protected Branch")},
      {422, body("Update is not a Fast Forward"), {}, GitHubError::invalid("Update is not a Fast Forward")},
      {429, "", {}, GitHubError::rateLimited(std::nullopt)},
      {304, "", {}, GitHubError::unexpected(304, "")},
      {500, "oops", {}, GitHubError::unexpected(500, "")},
      {502, R"({"message":5})", {}, GitHubError::unexpected(502, "")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client.mapError(c.status, c.body, answer(c.status, c.body, c.headers)), c.expected)
        << c.status << " " << c.body;
  }
}

// Pages ask per_page=100 starting from page 1. A full page of 100 asks for the next page and a
// shorter one ends the listing. With full pages forever it stops after page 100, holding 10,000
// items. One undecodable page, here an item without an account, fails the whole list.
TEST(GitHubClient, PagesUntilAShortPageOrThePageLimit) {
  FakeGitHub github;
  github.script({{200, installations(100)}, {200, installations(0)}});
  const GitHubClient client = github.client();
  const auto two = client.pagedList("user/installations", &GitHubWire::InstallationPage::installations, "t");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 100U);
  const auto log = github.log();
  ASSERT_EQ(log.size(), 2U);
  EXPECT_EQ(log[0].rawQuery, "page=1&per_page=100");
  EXPECT_EQ(log[1].rawQuery, "page=2&per_page=100");

  FakeGitHub always;
  always.setFallback([](const LoggedRequest&) { return FakeAnswer{200, installations(100)}; });
  const auto full = always.client().pagedList("user/installations", &GitHubWire::InstallationPage::installations, "t");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), 10'000U);
  EXPECT_EQ(always.log().size(), 100U);
  EXPECT_EQ(always.log().back().queryValue("page"), "100");

  FakeGitHub failing;
  failing.script({{200, installations(100)}, {200, R"({"installations":[{"id":1}]})"}});
  const auto broken =
      failing.client().pagedList("user/installations", &GitHubWire::InstallationPage::installations, "t");
  ASSERT_FALSE(broken);
  EXPECT_EQ(errorOf(broken.error()), GitHubError::unreadableResponse());
}

TEST(GitHubClient, TransportFailuresPassThroughUnchanged) {
  // A file: URL is refused before any network attempt, and it comes back as the transport's own
  // error type.
  GitHubClient client(std::make_shared<CurlTransport>(), "file:///x");
  const auto notHTTP = client.get("user", {}, "t");
  ASSERT_FALSE(notHTTP);
  EXPECT_TRUE(std::holds_alternative<HTTPTransportError>(notHTTP.error()));

  std::string closed;
  {
    LoopbackServer server;
    closed = server.url();
  }
  client.api = closed;
  CurlTransport transport;
  const auto direct = transport.send(HTTPRequest{closed + "/user"});
  const auto failed = client.get("user", {}, "t");
  ASSERT_FALSE(direct);
  ASSERT_FALSE(failed);
  ASSERT_TRUE(std::holds_alternative<URLError>(failed.error()));
  // Only the codes are compared. The descriptions only need to be non-empty.
  EXPECT_EQ(std::get<URLError>(failed.error()).code, URLError::Code::cannotConnectToHost);
  // The network layer's words may differ between two tries (they tell how long the attempt took).
  ASSERT_TRUE(std::holds_alternative<URLError>(direct.error()));
  EXPECT_EQ(std::get<URLError>(failed.error()).code, std::get<URLError>(direct.error()).code);
  EXPECT_FALSE(std::get<URLError>(failed.error()).description.empty());
}

// No stop token is passed to branch(), and the call still ends with a cancelled URLError once
// cancelledRead cancels the held read.
TEST(GitHubClient, ACallWithoutItsOwnStopTokenEndsWithItsCancelledRead) {
  HoldingServer server;
  const GitHubClient client(std::make_shared<CurlTransport>(), server.url());
  const auto seen = cancelledRead(
      server, [&] { return client.branch("main", GitHubRepository{.fullName = "acme/shop"}, "t"); });
  ASSERT_TRUE(seen.has_value());
  ASSERT_FALSE(seen->has_value());
  ASSERT_TRUE(std::holds_alternative<URLError>(seen->error()));
  EXPECT_EQ(std::get<URLError>(seen->error()).code, URLError::Code::cancelled);
}

TEST(GitHubClient, DecodesWriteAndMergeAnswers) {
  // A write answer yields the commit's sha and then the content's sha. A null content, a merge
  // answer without sha, or text that is not JSON give unreadableResponse.
  EXPECT_EQ(GitHubClient::decodeWriteAnswer(R"({"content":{"sha":"b1"},"commit":{"sha":"c1"}})"),
            (GitHubCommit{"c1", "b1"}));
  EXPECT_EQ(GitHubClient::decodeMergeAnswer(R"({"sha":"m1","merged":true})"), "m1");
  EXPECT_EQ(errorOf(GitHubClient::decodeMergeAnswer("{}").error()), GitHubError::unreadableResponse());
  EXPECT_EQ(errorOf(GitHubClient::decodeWriteAnswer(R"({"content":null,"commit":{"sha":"c1"}})").error()),
            GitHubError::unreadableResponse());
  EXPECT_EQ(errorOf(GitHubClient::decodeMergeAnswer("not json").error()), GitHubError::unreadableResponse());
}

namespace {

// Kilobytes of a /proc/self/status line such as "VmHWM:".
std::size_t statusKilobytes(std::string_view name) {
  // std::stoul skips the spaces after the name and stops at " kB". A name that is not found gives
  // 0.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name)) return std::stoul(line.substr(name.size()));
  }
  return 0;
}

}  // namespace

// The large answer is answerLimit plus 8 MiB. It must fail with unexpected(200,
// answerTooLargeMessage), and peak memory may grow by at most the limit plus 4 MiB.
TEST(GitHubClient, AnAnswerPastTheLimitFailsAndTheProcessNeverHoldsMuchMoreThanTheLimit) {
  LoopbackServer server;
  // Streamed in blocks of one mebibyte from one buffer, so the test itself never holds it.
  const std::string block(1024 * 1024, 'b');
  const auto stream = [&](std::size_t total) {
    // Each provider call writes at most one block from the shared buffer, until the declared total
    // has been sent.
    return [&block, total](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(total, "application/json",
                                    [&block](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                      return sink.write(block.data(), std::min(length, block.size()));
                                    });
    };
  };
  server.server.Get("/small", stream(block.size()));
  server.server.Get("/large", stream(GitHubClient::answerLimit + 8 * block.size()));
  const GitHubClient client(std::make_shared<CurlTransport>(), server.url());

  const auto small = client.get("small", {}, "t");
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->body.size(), block.size());

  // Peak memory counted from here ("5" resets the high-water mark).
  bool measured = false;
  {
    std::ofstream clear("/proc/self/clear_refs");
    // On Linux, writing "5" to clear_refs resets VmHWM to the current RSS. If that write fails or
    // VmHWM cannot be read, the memory bound is not checked at all.
    clear << "5" << std::flush;
    measured = clear.good() && statusKilobytes("VmHWM:") > 0;
  }
  const std::size_t before = statusKilobytes("VmRSS:");
  const auto large = client.get("large", {}, "t");
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(errorOf(large.error()),
            GitHubError::unexpected(200, std::string(GitHubClient::answerTooLargeMessage)));
  if (measured) {
    // From kilobytes to bytes: the peak since the reset minus the RSS before the request.
    const std::size_t grown = (statusKilobytes("VmHWM:") - before) * 1024;
    // The limit and the few buffers of the request.
    EXPECT_LE(grown, GitHubClient::answerLimit + 4 * block.size()) << grown / (1024 * 1024) << " MiB";
    RecordProperty("grownMiB", std::to_string(grown / (1024 * 1024)));
  }
}
