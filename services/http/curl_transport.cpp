#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <tuple>

#include "http/http_transport.hpp"

namespace qv {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view schemeOf(std::string_view url) {
  const std::size_t colon = url.find("://");
  return colon == std::string_view::npos ? std::string_view() : url.substr(0, colon);
}

bool isHTTPAddress(std::string_view url) {
  return equalIgnoringCase(schemeOf(url), "http") || equalIgnoringCase(schemeOf(url), "https");
}

bool isHTTPSAddress(std::string_view url) { return equalIgnoringCase(schemeOf(url), "https"); }

URLError notHTTPS() {
  return URLError{URLError::Code::unsupportedURL, "Only https addresses are sent; the request went nowhere."};
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

using Clock = std::chrono::steady_clock;

constexpr std::size_t largeBody = 1024 * 1024;

// Whether a request is to stop: at once on its own stop; on the transport's closing at once, or,
// for a request that finishes at closing, once the grace has passed since closing was first
// seen. One for all the hops of a request, so a redirect does not start the grace over.
struct Stops {
  std::stop_token request;
  std::stop_token closing;
  std::optional<std::chrono::milliseconds> grace;  // none: closing stops the request at once
  std::optional<Clock::time_point> graceEnds;

  bool now() {
    if (request.stop_requested()) return true;
    if (!closing.stop_requested()) return false;
    if (!grace) return true;
    if (!graceEnds) graceEnds = Clock::now() + *grace;
    return Clock::now() >= *graceEnds;
  }

  // How long a wait for the network may last before the grace ends; none while none runs.
  std::optional<std::chrono::milliseconds> leftOfGrace() const {
    if (!graceEnds) return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*graceEnds - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
  }
};

struct Transfer {
  HTTPResponse response;
  Stops* stops = nullptr;
  Clock::time_point lastActivity = Clock::now();  // when a byte last went or came
  curl_off_t received = 0;
  curl_off_t sent = 0;
  std::optional<std::size_t> bodyLimit;
  bool cut = false;  // the body reached its limit and receiving stopped there
};

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string& body = transfer->response.body;
  transfer->lastActivity = Clock::now();
  if (transfer->bodyLimit && body.size() + size * count > *transfer->bodyLimit) {
    body.append(data, *transfer->bodyLimit - body.size());
    transfer->cut = true;
    return 0;  // ends the transfer; the answer is what was kept
  }
  // A limited body that outgrows its first megabyte gets room for the whole limit at once: the
  // pages never written take no memory, and no later growth holds the body twice while it is
  // copied, so a body never takes much more memory than the limit.
  if (transfer->bodyLimit && body.size() + size * count > std::max(body.capacity(), largeBody)) {
    body.reserve(*transfer->bodyLimit);
  }
  body.append(data, size * count);
  return size * count;
}

// Adds the certificates of a PEM file to those the connection trusts.
CURLcode trustExtraCertificates(CURL*, void* context, void* file) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
  return X509_STORE_load_file(store, static_cast<const char*>(file)) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->lastActivity = Clock::now();
  auto& headers = transfer->response.headers;
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    headers.clear();  // a new answer begins (after an interim answer)
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1))));
  }
  return size * count;
}

int checkProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* transfer = static_cast<Transfer*>(user);
  if (received != transfer->received || sent != transfer->sent) {
    transfer->received = received;
    transfer->sent = sent;
    transfer->lastActivity = Clock::now();
  }
  return transfer->stops->now() ? 1 : 0;
}

URLError::Code codeOf(CURLcode code, long osErrno) {
  using Code = URLError::Code;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return Code::cannotFindHost;
    case CURLE_COULDNT_RESOLVE_PROXY: return Code::dnsLookupFailed;
    case CURLE_COULDNT_CONNECT:
      return osErrno == ENETUNREACH || osErrno == ENETDOWN ? Code::notConnectedToInternet : Code::cannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return Code::timedOut;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return Code::networkConnectionLost;
    case CURLE_ABORTED_BY_CALLBACK: return Code::cancelled;
    case CURLE_PEER_FAILED_VERIFICATION: return Code::serverCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR: return Code::secureConnectionFailed;
    case CURLE_URL_MALFORMAT: return Code::badURL;
    case CURLE_UNSUPPORTED_PROTOCOL: return Code::unsupportedURL;
    case CURLE_TOO_MANY_REDIRECTS: return Code::tooManyRedirects;
    case CURLE_BAD_CONTENT_ENCODING: return Code::badServerResponse;
    default: return Code::unknown;
  }
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct URLDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// An address's origin: scheme, host and port, the scheme's own port when none is written.
struct Origin {
  std::string scheme, host, port;
  friend bool operator==(const Origin&, const Origin&) = default;
};

std::optional<Origin> originOf(const std::string& url) {
  std::unique_ptr<CURLU, URLDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Origin origin;
  for (auto [part, field, flags] : {std::tuple{CURLUPART_SCHEME, &origin.scheme, 0u},
                                    std::tuple{CURLUPART_HOST, &origin.host, 0u},
                                    std::tuple{CURLUPART_PORT, &origin.port, unsigned{CURLU_DEFAULT_PORT}}}) {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), part, &text, flags) != CURLUE_OK) return std::nullopt;
    field->assign(text);
    curl_free(text);
    std::transform(field->begin(), field->end(), field->begin(), lower);
  }
  return origin;
}

// A body or a credential header is for the origin it was addressed to only.
bool carriesCredentials(const HTTPRequest& request) {
  if (!request.body.empty()) return true;
  return std::any_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
    return equalIgnoringCase(header.first, "Authorization") || equalIgnoringCase(header.first, "apikey") ||
           equalIgnoringCase(header.first, "Cookie");
  });
}

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

constexpr int maximumRedirects = 16;

// The request a redirect asks for, or the reason it is not followed. 303, and 301 or 302 to a
// POST, ask for the new address with GET and no body; 307 and 308 repeat the request as it was.
std::expected<HTTPRequest, URLError> redirected(const HTTPRequest& request, int status, const std::string& location,
                                                bool httpsOnly) {
  if (httpsOnly && !isHTTPSAddress(location)) return std::unexpected(notHTTPS());
  if (!isHTTPAddress(location)) {
    return std::unexpected(URLError{URLError::Code::unsupportedURL,
                                    "The server redirected the request to an address that is not http or https."});
  }
  const auto from = originOf(request.url);
  const auto to = originOf(location);
  if (!from || !to) {
    return std::unexpected(URLError{URLError::Code::badURL, "The server redirected the request to a malformed address."});
  }
  if (from->scheme == "https" && to->scheme == "http") {
    return std::unexpected(URLError{URLError::Code::badServerResponse,
                                    "The server redirected the request from https to http; the redirect was not followed."});
  }
  HTTPRequest next = request;
  next.url = location;
  if ((status == 303 && request.method != "HEAD") || ((status == 301 || status == 302) && request.method == "POST")) {
    next.method = "GET";
    next.body.clear();
  }
  if (*from != *to && carriesCredentials(next)) {
    return std::unexpected(URLError{URLError::Code::badServerResponse,
                                    "The server redirected the request to another origin; a request with a body or "
                                    "credentials is sent to its own origin only, so the redirect was not followed."});
  }
  return next;
}

// One request and its answer, a redirect answer included; `location` is where a redirect leads.
struct Hop {
  HTTPResponse response;
  std::string location;
};

std::expected<Hop, HTTPFailure> perform(const HTTPRequest& request, const CurlTransport::Options& options,
                                        Stops& stops) {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) {
    return std::unexpected(URLError{URLError::Code::unknown, "The network layer could not start a request."});
  }
  CURL* handle = easy.get();

  Transfer transfer{{}, &stops};
  transfer.bodyLimit = request.bodyLimit;
  char errorText[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  // The path goes out exactly as the caller built it: no "." or ".." segment is collapsed here.
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  // Like any platform network layer, name the program; GitHub refuses requests without a name.
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "Quorvalent");
  const char* protocols = options.httpsOnly ? "https" : "http,https";
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  if (!options.extraCertificateFile.empty()) {
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, trustExtraCertificates);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, options.extraCertificateFile.c_str());
  }
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

  if (request.method == "GET") {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (!request.body.empty() || request.method == "POST") {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
  }

  curl_slist* raw = nullptr;
  for (const auto& [name, value] : request.headers) raw = curl_slist_append(raw, (name + ": " + value).c_str());
  raw = curl_slist_append(raw, "Expect:");  // no 100-continue round trip before a body
  std::unique_ptr<curl_slist, ListDeleter> headers(raw);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

  // The time-out is an idle time, kept to the millisecond: the request fails when no byte went
  // or came for that long. The loop waits for the network, the time-out or a stop.
  curl_multi_add_handle(multi.get(), handle);
  std::optional<CURLcode> result;
  {
    const auto wakeUp = [waiting = multi.get()] { curl_multi_wakeup(waiting); };
    std::stop_callback wake(request.stop, wakeUp);
    std::stop_callback wakeAtClosing(options.closing, wakeUp);
    for (;;) {
      int running = 0;
      curl_multi_perform(multi.get(), &running);
      if (running == 0) {
        int left = 0;
        if (CURLMsg* message = curl_multi_info_read(multi.get(), &left); message != nullptr) {
          result = message->data.result;
        }
        break;
      }
      if (stops.now()) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - transfer.lastActivity);
      if (idle >= request.timeout) {
        curl_multi_remove_handle(multi.get(), handle);
        return std::unexpected(URLError{URLError::Code::timedOut, "The request timed out."});
      }
      const auto wait = std::min(request.timeout - idle, stops.leftOfGrace().value_or(request.timeout));
      curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
  }
  curl_multi_remove_handle(multi.get(), handle);

  // The address was checked to be http or https, so an unsupported protocol here is an answer
  // in another protocol (such as another service's greeting).
  if (result == CURLE_WEIRD_SERVER_REPLY || result == CURLE_UNSUPPORTED_PROTOCOL) {
    return std::unexpected(HTTPTransportError{});
  }
  if (result == CURLE_WRITE_ERROR && transfer.cut) result = CURLE_OK;
  if (result != CURLE_OK) {
    const CURLcode code = result.value_or(CURLE_RECV_ERROR);
    long osErrno = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
    std::string description = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
    return std::unexpected(URLError{codeOf(code, osErrno), std::move(description)});
  }

  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status <= 0) return std::unexpected(HTTPTransportError{});
  char* location = nullptr;
  curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
  transfer.response.status = static_cast<int>(status);
  transfer.response.url = request.url;
  return Hop{std::move(transfer.response), location != nullptr ? location : ""};
}

}  // namespace

std::optional<std::string> HTTPResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

CurlTransport::CurlTransport() : CurlTransport(Options{}) {}

CurlTransport::CurlTransport(Options options) : options_(std::move(options)) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::expected<HTTPResponse, HTTPFailure> CurlTransport::send(const HTTPRequest& request) {
  if (!isHTTPAddress(request.url)) return std::unexpected(HTTPTransportError{});
  if (options_.httpsOnly && !isHTTPSAddress(request.url)) return std::unexpected(notHTTPS());
  if (options_.closing.stop_requested()) {
    return std::unexpected(URLError{URLError::Code::cancelled, "The application is closing; the request was not sent."});
  }
  Stops stops{request.stop, options_.closing};
  if (request.finishesAtClosing) stops.grace = options_.closingGrace;
  HTTPRequest hop = request;
  for (int redirects = 0;; ++redirects) {
    auto answer = perform(hop, options_, stops);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!isRedirect(answer->response.status) || answer->location.empty()) return std::move(answer->response);
    if (redirects == maximumRedirects) {
      return std::unexpected(URLError{URLError::Code::tooManyRedirects, "The server redirected the request too often."});
    }
    auto next = redirected(hop, answer->response.status, answer->location, options_.httpsOnly);
    if (!next) return std::unexpected(std::move(next.error()));
    hop = std::move(*next);
  }
}

}  // namespace qv
