/*
 * Tests CurlTransport's send against servers on loopback addresses. A cpp-httplib LoopbackServer
 * gives ordinary answers, a TLS server covers https, and a raw SocketServer writes bytes no HTTP
 * library would send. Each test registers its handlers first, then calls send and checks either
 * the HTTPResponse (status, body, final url, headers) or the failure's alternative: a URLError
 * with a code and description, or an HTTPTransportError. Arrivals records what each handler saw,
 * so the redirect tests can prove which requests reached which origin. Servers stop in their
 * destructors, so each test's servers outlive its sends.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include "http/http_transport.hpp"
#include "services/loopback_server.hpp"
#include "support/update/tls_server.hpp"

using namespace qv;
using qv::testing::LoopbackServer;

namespace {

// Gives the URLError inside a failed result, and null both for a success and for a failure holding
// another alternative such as HTTPTransportError; callers check it against nullptr before
// dereferencing it.
const URLError* urlError(const std::expected<HTTPResponse, HTTPFailure>& result) {
  return result ? nullptr : std::get_if<URLError>(&result.error());
}

// A port on which nothing listens: a server that bound it and has gone.
int closedPort() {
  // The server is destroyed on return, so the port it was given has no listener when a caller
  // connects to it, which yields a refused connection.
  LoopbackServer gone;
  return gone.port();
}

// A plain TCP server on 127.0.0.1 that hands each connection, one after another, to `serve`
// and then closes it: for answers no HTTP server library would send.
class SocketServer {
 public:
  explicit SocketServer(std::function<void(int client)> serve) : serve_(std::move(serve)) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port stays 0 from the zero-initialised address, so bind takes any free port. getsockname
    // then writes the chosen port back into address, which is why length goes by pointer. The
    // backlog of 4 holds connections waiting while the single thread serves one.
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(socket_, 4) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      // ADD_FAILURE marks the test failed but lets the constructor go on, so port_ then holds
      // whatever address was left with.
      ADD_FAILURE() << "no listening socket";
    }
    port_ = ntohs(address.sin_port);
    // Connections are served strictly one at a time on this thread, so a slow serve delays every
    // later client.
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept(socket_, nullptr, nullptr);
        // accept returns an error once the destructor shuts the listening socket down; a
        // connection accepted after stopping_ is set is closed without being served.
        if (client < 0 || stopping_) {
          if (client >= 0) ::close(client);
          return;
        }
        serve_(client);
        ::close(client);
      }
    });
  }
  // stopping_ is set before shutdown so the loop, once accept returns, exits instead of serving.
  // join waits for a serve in progress, and the socket is closed only afterwards, once the thread
  // no longer uses it.
  ~SocketServer() {
    stopping_ = true;
    ::shutdown(socket_, SHUT_RDWR);
    thread_.join();
    ::close(socket_);
  }
  // Every connection gets the same handler, so the path is always "/".
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::function<void(int)> serve_;
  int socket_ = -1;
  int port_ = 0;
  // Atomic because the destructor's thread writes it while the accept thread reads it.
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL keeps a peer that has closed
// from raising SIGPIPE in the test process. The rest is dropped silently on an error or a
// zero-byte send.
void sendAll(int client, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Reads a request up to the blank line that ends its head.
void readRequestHead(int client) {
  std::string head;
  char buffer[1024];
  // Reads only until the head is complete: a request body is not waited for, and any bytes of it
  // already received are discarded. A close or error from the client ends the wait early.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
}

// What reached a server, one line per request: "METHOD /path body" and the credential headers.
struct Arrivals {
  std::mutex mutex;
  std::vector<std::string> lines;

  // Each handler made here appends one line under the mutex, since the server may run handlers on
  // several threads. It answers with status, adds Location only when one is given, and returns a
  // body naming the path. Absent headers read as empty, e.g. "POST /here payload apikey=key
  // auth=". The handler captures this, so it relies on the Arrivals object staying alive.
  httplib::Server::Handler record(int status = 200, std::string location = "") {
    return [this, status, location](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard lock(mutex);
        lines.push_back(request.method + " " + request.path + " " + request.body + " apikey=" +
                        request.get_header_value("apikey") + " auth=" + request.get_header_value("Authorization"));
      }
      response.status = status;
      if (!location.empty()) response.set_header("Location", location);
      response.set_content("answer of " + request.path, "text/plain");
    };
  }
  // Returns a copy, so a test can inspect it while handlers may still append.
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

}  // namespace

// A 404 comes back as a value rather than a failure, the query string does not stop the "/things"
// route from matching, and header lookup ignores case, so "x-echo" finds "X-Echo".
TEST(CurlTransport, CarriesMethodHeadersAndBodyAndReturnsAnyStatus) {
  LoopbackServer server;
  server.server.Patch("/things", [](const httplib::Request& request, httplib::Response& response) {
    response.status = 404;
    response.set_header("X-Echo", request.get_header_value("X-Probe"));
    response.set_content("no such thing: " + request.body, "text/plain");
  });
  CurlTransport transport;
  // The fields are given in order: url, method, headers, body.
  auto result = transport.send({server.url("/things?q=1"), "PATCH", {{"X-Probe", "p1"}}, "{\"a\":1}"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->status, 404);
  EXPECT_EQ(result->body, "no such thing: {\"a\":1}");
  EXPECT_EQ(result->header("x-echo"), "p1");
  EXPECT_EQ(result->header("X-Missing"), std::nullopt);
}

TEST(CurlTransport, FollowsRedirectsToTheFinalAnswer) {
  LoopbackServer server;
  // set_redirect answers with cpp-httplib's default 302.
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
  // url is the address of the final answer, not the one asked for.
  EXPECT_EQ(result->url, server.url("/new"));
  EXPECT_EQ(result->header("X-Final"), "yes");
  // Only the final answer's headers are kept; the redirect's Location does not carry over.
  EXPECT_EQ(result->header("Location"), std::nullopt);
}

TEST(CurlTransport, NonHTTPAddressesAreNeverOpened) {
  CurlTransport transport;
  // A file scheme, an ftp scheme and no scheme at all; each must fail as an HTTPTransportError,
  // not as a URLError.
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "127.0.0.1/x"}) {
    auto result = transport.send({url});
    ASSERT_FALSE(result.has_value()) << url;
    EXPECT_TRUE(std::holds_alternative<HTTPTransportError>(result.error())) << url;
  }
}

TEST(CurlTransport, NetworkFailuresArePassedOnAsTheyCome) {
  CurlTransport transport;
  // Connecting to the freed port is refused, which must map to cannotConnectToHost with a
  // non-empty description.
  auto refused = transport.send({"http://127.0.0.1:" + std::to_string(closedPort()) + "/"});
  ASSERT_NE(urlError(refused), nullptr);
  EXPECT_EQ(urlError(refused)->code, URLError::Code::cannotConnectToHost);
  EXPECT_FALSE(urlError(refused)->description.empty());

  // Names under .invalid are reserved never to resolve, so this lookup fails without depending on
  // the network.
  auto unknownHost = transport.send({"http://no-such-host.invalid/"});
  ASSERT_NE(urlError(unknownHost), nullptr);
  EXPECT_EQ(urlError(unknownHost)->code, URLError::Code::cannotFindHost);
}

TEST(CurlTransport, TimesOutAndCancels) {
  LoopbackServer server;
  server.server.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
    // Sleeps 2.5 s against a 1 s time-out, so the answer comes too late.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    response.set_content("late", "text/plain");
  });
  CurlTransport transport;
  HTTPRequest slow{server.url("/slow")};
  slow.timeout = std::chrono::milliseconds(1000);
  auto timedOut = transport.send(slow);
  ASSERT_NE(urlError(timedOut), nullptr);
  EXPECT_EQ(urlError(timedOut)->code, URLError::Code::timedOut);

  // The time-out keeps its milliseconds: an answer after 1.4 s comes within 1.9 s.
  server.server.Get("/late", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1400));
    response.set_content("in time", "text/plain");
  });
  HTTPRequest patient{server.url("/late")};
  // If the time-out were cut to whole seconds, 1900 ms would become 1 s and the 1.4 s answer would
  // time out.
  patient.timeout = std::chrono::milliseconds(1900);
  auto inTime = transport.send(patient);
  ASSERT_TRUE(inTime.has_value()) << (urlError(inTime) ? urlError(inTime)->description : "not HTTP");
  EXPECT_EQ(inTime->body, "in time");

  std::stop_source stop;
  HTTPRequest cancelled{server.url("/slow")};
  cancelled.stop = stop.get_token();
  // Stops the request after 200 ms, while /slow still sleeps for 2.5 s, so the result must be
  // cancelled rather than timedOut.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  auto result = transport.send(cancelled);
  ASSERT_NE(urlError(result), nullptr);
  EXPECT_EQ(urlError(result)->code, URLError::Code::cancelled);
}

// The transport's closing stops a request still out at once; one that finishes at closing goes on
// until its answer is whole, or until the grace has passed since closing, whichever comes first.
// Its own stop still stops it at once, and nothing is sent once the transport has closed.
TEST(CurlTransport, ClosingStopsARequestAtOnceAndOneThatFinishesAtClosingAfterItsGrace) {
  using namespace std::chrono_literals;
  LoopbackServer server;
  // /soon answers after 1.5 s and /late after 3 s.
  for (const auto& [path, delay] : {std::pair{"/soon", 1500ms}, std::pair{"/late", 3000ms}}) {
    server.server.Post(path, [delay](const httplib::Request&, httplib::Response& response) {
      std::this_thread::sleep_for(delay);
      response.set_content("answer", "text/plain");
    });
  }
  struct Case {
    const char* what;
    const char* path;
    bool finishesAtClosing;
    std::chrono::milliseconds grace;
    bool ownStop;          // the request's own stop is requested with the closing
    bool sentAfterClosing;
    bool answered;
  };
  // Closing comes at 200 ms. Case 1 stops then. Case 2's grace of 10 s outlasts the 1.5 s answer.
  // Case 3's grace ends near 700 ms, before the 3 s answer. Case 4's own stop cuts it at once.
  // Case 5 closes before sending.
  const Case cases[] = {
      {"a request", "/soon", false, 10s, false, false, false},
      {"one that finishes at closing, answered within its grace", "/soon", true, 10s, false, false, true},
      {"one that finishes at closing, answered past its grace", "/late", true, 500ms, false, false, false},
      {"one that finishes at closing, stopped by its own stop", "/soon", true, 10s, true, false, false},
      {"one that finishes at closing, sent after closing", "/soon", true, 10s, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::stop_source closing;
    std::stop_source own;
    // A new transport and stop sources per case keep one case's closing from affecting the next.
    CurlTransport transport({.closing = closing.get_token(), .closingGrace = c.grace});
    HTTPRequest request{server.url(c.path), "POST"};
    request.finishesAtClosing = c.finishesAtClosing;
    request.stop = own.get_token();
    const auto close = [&] {
      closing.request_stop();
      if (c.ownStop) own.request_stop();
    };
    // For the case sent after closing, closing happens here on the test's thread, before send is
    // called.
    if (c.sentAfterClosing) close();
    // The jthread joins at the end of each iteration, after send has returned.
    std::jthread closer([&] {
      if (c.sentAfterClosing) return;
      std::this_thread::sleep_for(200ms);
      close();
    });
    const auto result = transport.send(request);
    if (c.answered) {
      ASSERT_TRUE(result.has_value()) << (urlError(result) ? urlError(result)->description : "not HTTP");
      EXPECT_EQ(result->body, "answer");
    } else {
      ASSERT_NE(urlError(result), nullptr);
      EXPECT_EQ(urlError(result)->code, URLError::Code::cancelled);
    }
  }
}

// The time-out is the longest wait between two bytes, not a limit on the whole answer: an
// answer that keeps coming, a byte at a time, for twice the time-out arrives whole.
TEST(CurlTransport, AnAnswerThatKeepsComingSlowlyArrivesWhole) {
  // 18 bytes at 200 ms apart take about 3.6 s in all, more than twice the 1.5 s time-out, while no
  // single gap comes near it.
  const std::string body = "one byte at a time";
  SocketServer trickling([&](int client) {
    // TCP_NODELAY makes each one-byte send go out at once instead of being held back to join the
    // next.
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The request head is read first, so the answer never arrives before the request has been
    // sent.
    readRequestHead(client);
    sendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n");
    for (const char byte : body) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      sendAll(client, std::string_view(&byte, 1));
    }
  });
  HTTPRequest request{trickling.url()};
  request.timeout = std::chrono::milliseconds(1500);

  auto result = CurlTransport().send(request);

  ASSERT_TRUE(result.has_value()) << (urlError(result) ? urlError(result)->description : "not HTTP");
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, body);
}

TEST(CurlTransport, AnAnswerThatIsNoHTTPFailsAsNotHTTP) {
  // Greets every connection as an SSH server does.
  SocketServer banner([](int client) {
    // A first line that is not an HTTP status line must fail as an HTTPTransportError; the sleep
    // keeps the connection open briefly before the server closes it.
    sendAll(client, "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  CurlTransport transport;
  auto result = transport.send({banner.url()});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(std::holds_alternative<HTTPTransportError>(result.error()))
      << (urlError(result) ? urlError(result)->description : "");
}

TEST(CurlTransport, RequestsWithABodyOrCredentialsFollowRedirectsWithinTheirOriginOnly) {
  LoopbackServer home;
  LoopbackServer otherPort;
  LoopbackServer otherHost("127.0.0.2");
  Arrivals arrivals;
  for (LoopbackServer* server : {&otherPort, &otherHost}) {
    server->server.Post("/taken", arrivals.record());
    server->server.Get("/taken", arrivals.record());
  }
  home.server.Post("/to-port", arrivals.record(307, otherPort.url("/taken")));
  home.server.Post("/to-host", arrivals.record(308, otherHost.url("/taken")));
  home.server.Get("/keyed-to-host", arrivals.record(302, otherHost.url("/taken")));
  home.server.Post("/at-home", arrivals.record(307, "/here"));
  home.server.Post("/here", arrivals.record());
  home.server.Get("/download", arrivals.record(302, otherHost.url("/taken")));

  CurlTransport transport;
  struct Case {
    std::string path, method;
    HTTPHeaders headers;
    std::string body;
  };
  // A body, an apikey header, an Authorization header or a Cookie each keeps a redirect from
  // leaving the origin, whether the code is 302, 307 or 308 and the method is GET or POST.
  for (const Case& refused : {Case{"/to-port", "POST", {}, "password=secret"},
                              Case{"/to-host", "POST", {}, "refresh=secret"},
                              Case{"/to-host", "POST", {{"apikey", "key"}}, ""},
                              Case{"/keyed-to-host", "GET", {{"Authorization", "Bearer t"}}, ""},
                              Case{"/keyed-to-host", "GET", {{"Cookie", "s=1"}}, ""}}) {
    auto result = transport.send({home.url(refused.path), refused.method, refused.headers, refused.body});
    ASSERT_FALSE(result.has_value()) << refused.path;
    ASSERT_NE(urlError(result), nullptr);
    EXPECT_THAT(urlError(result)->description, ::testing::HasSubstr("redirect"));
  }
  // Nothing of those requests reached the other origins.
  EXPECT_EQ(arrivals.seen().size(), 5u);
  for (const auto& line : arrivals.seen()) EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("/taken")));

  // Within the origin the method, body and headers go along.
  auto home307 = transport.send({home.url("/at-home"), "POST", {{"apikey", "key"}}, "payload"});
  ASSERT_TRUE(home307.has_value());
  EXPECT_EQ(home307->url, home.url("/here"));
  // The 307 within the origin resent POST with its body and apikey header to /here.
  EXPECT_EQ(arrivals.seen().back(), "POST /here payload apikey=key auth=");

  // A plain download may go elsewhere.
  auto download = transport.send({home.url("/download")});
  ASSERT_TRUE(download.has_value());
  EXPECT_EQ(download->body, "answer of /taken");
  EXPECT_EQ(download->url, otherHost.url("/taken"));
}

// What was sent over https never goes on over plain http, whichever redirect asks for it.
TEST(CurlTransport, NeverFollowsARedirectFromHttpsToHttp) {
  test::LoopbackTLSServer secure;
  LoopbackServer plain;
  Arrivals arrivals;
  plain.server.Get("/taken", arrivals.record());
  for (const int status : {301, 302, 303, 307, 308}) {
    secure.server.Get("/" + std::to_string(status), arrivals.record(status, plain.url("/taken")));
  }
  secure.server.Get("/within", arrivals.record(302, secure.url("/final")));
  secure.server.Get("/final", arrivals.record());
  // The transport trusts the TLS server's own certificate through extraCertificateFile.
  CurlTransport transport(CurlTransport::Options{.extraCertificateFile = secure.certificate.certificatePath()});

  for (const int status : {301, 302, 303, 307, 308}) {
    auto result = transport.send({secure.url("/" + std::to_string(status))});
    ASSERT_NE(urlError(result), nullptr) << status;
    EXPECT_THAT(urlError(result)->description, ::testing::HasSubstr("from https to http")) << status;
  }
  // A redirect that stays on https is followed.
  auto within = transport.send({secure.url("/within")});
  ASSERT_TRUE(within.has_value());
  EXPECT_EQ(within->url, secure.url("/final"));

  for (const auto& line : arrivals.seen()) EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("/taken")));
  // Seven lines: the five refused redirects, plus /within and /final.
  EXPECT_EQ(arrivals.seen().size(), 7u);
}

// 303 asks for the new address with GET, and so do 301 and 302 to a POST (as browsers do): the
// follow-up carries neither the method nor the body.
TEST(CurlTransport, APostRedirectedBy301302Or303IsFollowedAsAGetWithoutItsBody) {
  LoopbackServer home;
  Arrivals arrivals;
  home.server.Get("/result", arrivals.record());
  home.server.Post("/result", arrivals.record());
  CurlTransport transport;
  for (const int status : {301, 302, 303}) {
    const std::string path = "/moved-" + std::to_string(status);
    // Each status gets its own path, registered inside the loop before the request is sent.
    home.server.Post(path, arrivals.record(status, "/result"));

    auto result = transport.send({home.url(path), "POST", {{"Content-Type", "application/x-www-form-urlencoded"}},
                                  "name=ana"});

    ASSERT_TRUE(result.has_value()) << status;
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->url, home.url("/result"));
    const auto seen = arrivals.seen();
    ASSERT_GE(seen.size(), 2u);
    // The second-to-last line is the original POST with its body. The last is the GET that
    // followed, with two spaces where its empty body would be.
    EXPECT_EQ(seen[seen.size() - 2], "POST " + path + " name=ana apikey= auth=");
    EXPECT_EQ(seen.back(), "GET /result  apikey= auth=") << status;
  }
}
