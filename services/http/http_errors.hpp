#pragma once
// How a request can fail below HTTP. An answer with any HTTP status, 4xx and 5xx included, is not
// a failure of the transport: its caller reads the status.

#include <functional>
#include <string>

namespace qv {

// The failure of the transport itself.
struct HTTPTransportError {
  enum class Case { notHTTP };  // the answer to a request was not an HTTP answer
  Case kind = Case::notHTTP;

  friend bool operator==(const HTTPTransportError&, const HTTPTransportError&) = default;
};

// The network layer's failure of one request, passed on to callers unchanged.
struct URLError {
  enum class Code {
    notConnectedToInternet,
    networkConnectionLost,
    cannotConnectToHost,
    cannotFindHost,
    timedOut,
    dnsLookupFailed,
    cancelled,
    secureConnectionFailed,
    serverCertificateUntrusted,
    badURL,
    unsupportedURL,
    tooManyRedirects,
    badServerResponse,
    unknown,
  };

  Code code = Code::unknown;
  std::string description;  // the network layer's own words; never holds an answer body

  friend bool operator==(const URLError&, const URLError&) = default;
};

}  // namespace qv

template <>
struct std::hash<qv::HTTPTransportError> {
  std::size_t operator()(const qv::HTTPTransportError& error) const noexcept {
    return std::hash<int>{}(static_cast<int>(error.kind));
  }
};
