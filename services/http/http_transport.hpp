#pragma once
// The one seam through which the GitHub client, the hosted backend's client and the updater send
// a request and get back the answer's bytes with its status and headers. Callers build complete
// requests and read the answers; the transport only carries them.

#include <chrono>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "http/http_errors.hpp"

namespace qv {

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

struct HTTPRequest {
  std::string url;
  std::string method = "GET";
  HTTPHeaders headers;
  std::string body;
  // How long the request may stay idle (no connection, no bytes) before it times out.
  std::chrono::milliseconds timeout{60'000};
  // Requesting a stop cancels the request; it then fails with `URLError::Code::cancelled`.
  std::stop_token stop;
  // For a request whose answer must not be lost once it is sent, such as a renewal that spends a
  // single-use refresh token: the transport's closing lets it go on for the transport's grace
  // rather than stopping it at once. Its own stop still stops it at once.
  bool finishesAtClosing = false;
  // The most body bytes to receive; past it the transport stops receiving and answers the body
  // it holds, cut at the limit. None: the whole body.
  std::optional<std::size_t> bodyLimit;
};

struct HTTPResponse {
  int status = 0;
  HTTPHeaders headers;  // of the final answer, after any redirects
  std::string body;
  std::string url;      // the address that gave the final answer

  // The first header of that name, compared without regard to letter case.
  std::optional<std::string> header(std::string_view name) const;
};

// The transport's own failure, or the network layer's failure unchanged.
using HTTPFailure = std::variant<HTTPTransportError, URLError>;

class HTTPTransport {
 public:
  virtual ~HTTPTransport() = default;
  // Waits for the whole answer. Any HTTP status, 4xx and 5xx included, is a success.
  virtual std::expected<HTTPResponse, HTTPFailure> send(const HTTPRequest& request) = 0;
};

// The live transport over libcurl: nothing is kept between requests and nothing is stored on
// disk (no cache, cookie or credential); server certificates are verified; nothing is retried or
// logged. Only http and https addresses are sent; any other address fails with `notHTTP` without
// being opened, and so does an answer that is not HTTP. Redirects are followed to http and https
// addresses, never from https to http, and a request that carries a body or a credential header
// (Authorization, apikey, Cookie) only within its own origin (scheme, host and port); a redirect
// that is not followed fails the request, and nothing of it reaches the other address. Safe to
// share between threads: each request uses its own handle.
class CurlTransport final : public HTTPTransport {
 public:
  struct Options {
    // Only https addresses are sent and followed; an http address, or a redirect to one, fails
    // with `unsupportedURL` before anything is sent there.
    bool httpsOnly = false;
    // A PEM file of certificates trusted beside the system's own (empty: none).
    std::string extraCertificateFile;
    // Requesting it stops every request of this transport still out, as each request's own stop
    // does, and fails every later one at once, both with `URLError::Code::cancelled`. The
    // application requests it as it quits, so no answer, however slowly it comes, keeps the
    // process waiting long. A request that finishes at closing and is out by then is stopped
    // only once `closingGrace` has passed since.
    std::stop_token closing;
    std::chrono::milliseconds closingGrace{10'000};
  };

  CurlTransport();
  explicit CurlTransport(Options options);
  std::expected<HTTPResponse, HTTPFailure> send(const HTTPRequest& request) override;

 private:
  Options options_;
};

}  // namespace qv
