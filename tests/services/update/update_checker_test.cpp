#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "json/json_writer.hpp"
#include "services/loopback_server.hpp"
#include "support/update/signing_key.hpp"
#include "support/update/tls_server.hpp"
#include "support/update/update_printers.hpp"
#include "update/update_checker.hpp"

using namespace qv;
using qv::test::LoopbackTLSServer;
using qv::test::SigningKey;
using qv::testing::LoopbackServer;

namespace {

const AvailableUpdate offered{"2.1.0", 42, "2.0", "https://downloads.example.com/Quorvalent.dmg", 100,
                              std::string(64, 'b'), "Notes"};

struct SeenRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string, httplib::detail::ci> headers;
};

// An https feed server that logs every request it is sent.
class FeedServer {
 public:
  FeedServer() {
    // Logged before routing: the server's logger runs after the answer is sent, so a test could
    // read the log before the last request is in it.
    tls.server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      std::lock_guard lock(mutex);
      seen.push_back({request.method, request.path, {request.headers.begin(), request.headers.end()}});
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }

  std::vector<SeenRequest> requests() {
    std::lock_guard lock(mutex);
    return seen;
  }

  // A checker over a transport that trusts this server's certificate, or only the system's.
  UpdateChecker checker(const std::string& path, bool trusted = true) const {
    return UpdateChecker(transport(trusted), tls.url(path), key.publicKey());
  }
  std::shared_ptr<HTTPTransport> transport(bool trusted = true) const {
    return std::make_shared<CurlTransport>(
        CurlTransport::Options{.httpsOnly = true, .extraCertificateFile = trusted ? tls.certificate.certificatePath() : ""});
  }

  LoopbackTLSServer tls;
  SigningKey key;
  std::mutex mutex;
  std::vector<SeenRequest> seen;
};

std::expected<UpdateCheck, UpdateError> check(const UpdateChecker& checker, std::stop_token stop = {}) {
  return checker.check(41, SystemVersion{2, 36, 0}, std::move(stop));
}

}  // namespace

TEST(UpdateChecker, SendsOneUncachedGETAndReadsTheFeed) {
  FeedServer feed;
  const std::string body = test::signedFeed(compactJSON(offered.json()), feed.key);
  feed.tls.server.Get("/feed.json", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/json");
  });

  EXPECT_EQ(check(feed.checker("/feed.json")), UpdateCheck::available(offered));
  // The same transport's plain GET, for the headers every request carries.
  ASSERT_TRUE(feed.transport()->send(HTTPRequest{.url = feed.tls.url("/feed.json")}));

  const auto requests = feed.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/feed.json");
  std::set<std::string> own;
  for (const auto& [name, value] : requests[0].headers) {
    if (!requests[1].headers.contains(name)) own.insert(name + ": " + value);
  }
  EXPECT_EQ(own, std::set<std::string>{"Cache-Control: no-cache"});
  EXPECT_EQ(requests[0].headers.count("Cache-Control"), 1u);
}

TEST(UpdateChecker, AnythingButA200FailsToFetch) {
  FeedServer feed;
  feed.tls.server.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.status = std::stoi(request.matches[1]);
    response.set_content("{}", "application/json");
  });
  for (const int status : {204, 304, 404, 500}) {
    EXPECT_EQ(check(feed.checker("/status/" + std::to_string(status))), std::unexpected(UpdateError::cannotFetch(status)))
        << status;
  }
  // A 200 body that is no feed is an answer, not a failure.
  EXPECT_EQ(check(feed.checker("/status/200")), UpdateCheck::refused(UpdateProblem::malformed));
  // A feed is read only up to 1 MB: a signed feed with a member of another megabyte is cut.
  const std::string record = compactJSON(offered.json());
  const std::string padded = compactJSON(JSONObject{{"update", record},
                                                    {"signature", text::base64Encoded(feed.key.sign(record))},
                                                    {"padding", std::string(1 << 20, 'x')}});
  feed.tls.server.Get("/padded", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(padded, "application/json");
  });
  EXPECT_EQ(check(feed.checker("/padded")), UpdateCheck::refused(UpdateProblem::malformed));

  // Nothing listens on a port whose server has gone.
  int closed = 0;
  {
    LoopbackTLSServer gone;
    closed = std::stoi(gone.url().substr(gone.url().rfind(':') + 1));
  }
  const UpdateChecker nowhere(feed.transport(), "https://127.0.0.1:" + std::to_string(closed) + "/feed.json",
                              feed.key.publicKey());
  EXPECT_EQ(check(nowhere), std::unexpected(UpdateError::cannotFetch()));
}

TEST(UpdateChecker, NothingIsFetchedOverHTTPOrFromAnUntrustedServer) {
  FeedServer feed;
  LoopbackServer plain;
  int plainRequests = 0;
  plain.server.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
    ++plainRequests;
    response.set_content(test::signedFeed(compactJSON(offered.json()), feed.key), "application/json");
  });
  feed.tls.server.Get("/moved", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(plain.url("/feed.json"));
  });
  feed.tls.server.Get("/feed.json", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(test::signedFeed(compactJSON(offered.json()), feed.key), "application/json");
  });

  EXPECT_EQ(check(feed.checker("/moved")), std::unexpected(UpdateError::cannotFetch()));
  const UpdateChecker http(feed.transport(), plain.url("/feed.json"), feed.key.publicKey());
  EXPECT_EQ(check(http), std::unexpected(UpdateError::cannotFetch()));
  EXPECT_EQ(plainRequests, 0);

  // The certificate is made for this run: without being told to trust it the transport refuses
  // the connection before any request is sent.
  EXPECT_EQ(check(feed.checker("/feed.json", false)), std::unexpected(UpdateError::cannotFetch()));
  EXPECT_EQ(feed.requests().size(), 1u);  // the redirect only
}

TEST(UpdateChecker, AStopEndsAStalledCheckAtOnce) {
  FeedServer feed;
  std::mutex mutex;
  std::condition_variable changed;
  bool arrived = false, released = false;
  feed.tls.server.Get("/feed.json", [&](const httplib::Request&, httplib::Response& response) {
    std::unique_lock lock(mutex);
    arrived = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    response.set_content("{}", "application/json");
  });

  std::stop_source stop;
  std::thread stopper([&] {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return arrived; });
    stop.request_stop();
  });
  const auto result = check(feed.checker("/feed.json"), stop.get_token());
  {
    // The answer is still held: the check ended without waiting for it.
    std::lock_guard lock(mutex);
    EXPECT_FALSE(released);
    released = true;
    changed.notify_all();
  }
  stopper.join();
  EXPECT_EQ(result, std::unexpected(UpdateError::cannotFetch()));
}

TEST(CurlTransport, StopsReceivingPastTheBodyLimit) {
  FeedServer feed;
  const std::string large(1 << 20, 'x');
  feed.tls.server.Get("/large", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(large, "application/octet-stream");
  });
  for (const std::size_t limit : {std::size_t{0}, std::size_t{1000}, large.size(), large.size() + 1}) {
    const auto answer = feed.transport()->send(HTTPRequest{.url = feed.tls.url("/large"), .bodyLimit = limit});
    ASSERT_TRUE(answer) << limit;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, large.substr(0, limit)) << limit;
  }
}
