#include <gtest/gtest.h>

#include "http/http_transport.hpp"
#include "services/loopback_server.hpp"

using namespace qv;
using qv::testing::LoopbackServer;

namespace {

const URLError* urlError(const std::expected<HTTPResponse, HTTPFailure>& result) {
  return result ? nullptr : std::get_if<URLError>(&result.error());
}

// A port on which nothing listens: a server that bound it and has gone.
int closedPort() {
  LoopbackServer gone;
  return gone.port();
}

}  // namespace

TEST(CurlTransport, CarriesMethodHeadersAndBodyAndReturnsAnyStatus) {
  LoopbackServer server;
  server.server.Patch("/things", [](const httplib::Request& request, httplib::Response& response) {
    response.status = 404;
    response.set_header("X-Echo", request.get_header_value("X-Probe"));
    response.set_content("no such thing: " + request.body, "text/plain");
  });
  CurlTransport transport;
  auto result = transport.send({server.url("/things?q=1"), "PATCH", {{"X-Probe", "p1"}}, "{\"a\":1}"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->status, 404);
  EXPECT_EQ(result->body, "no such thing: {\"a\":1}");
  EXPECT_EQ(result->header("x-echo"), "p1");
  EXPECT_EQ(result->header("X-Missing"), std::nullopt);
}

TEST(CurlTransport, FollowsRedirectsToTheFinalAnswer) {
  LoopbackServer server;
  server.server.Get("/old", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/new"); });
  server.server.Get("/new", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("X-Final", "yes");
    response.set_content("here", "text/plain");
  });
  CurlTransport transport;
  auto result = transport.send({server.url("/old")});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "here");
  EXPECT_EQ(result->url, server.url("/new"));
  EXPECT_EQ(result->header("X-Final"), "yes");
  EXPECT_EQ(result->header("Location"), std::nullopt);
}

TEST(CurlTransport, NonHTTPAddressesAreNeverOpened) {
  CurlTransport transport;
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "127.0.0.1/x"}) {
    auto result = transport.send({url});
    ASSERT_FALSE(result.has_value()) << url;
    EXPECT_TRUE(std::holds_alternative<HTTPTransportError>(result.error())) << url;
  }
}

TEST(CurlTransport, NetworkFailuresArePassedOnAsTheyCome) {
  CurlTransport transport;
  auto refused = transport.send({"http://127.0.0.1:" + std::to_string(closedPort()) + "/"});
  ASSERT_NE(urlError(refused), nullptr);
  EXPECT_EQ(urlError(refused)->code, URLError::Code::cannotConnectToHost);
  EXPECT_FALSE(urlError(refused)->description.empty());

  auto unknownHost = transport.send({"http://no-such-host.invalid/"});
  ASSERT_NE(urlError(unknownHost), nullptr);
  EXPECT_EQ(urlError(unknownHost)->code, URLError::Code::cannotFindHost);
}

TEST(CurlTransport, TimesOutAndCancels) {
  LoopbackServer server;
  server.server.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    response.set_content("late", "text/plain");
  });
  CurlTransport transport;
  HTTPRequest slow{server.url("/slow")};
  slow.timeout = std::chrono::milliseconds(1000);
  auto timedOut = transport.send(slow);
  ASSERT_NE(urlError(timedOut), nullptr);
  EXPECT_EQ(urlError(timedOut)->code, URLError::Code::timedOut);

  std::stop_source stop;
  HTTPRequest cancelled{server.url("/slow")};
  cancelled.stop = stop.get_token();
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  auto result = transport.send(cancelled);
  ASSERT_NE(urlError(result), nullptr);
  EXPECT_EQ(urlError(result)->code, URLError::Code::cancelled);
}
