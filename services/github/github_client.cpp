/*
 * Implements GitHubClient's request path. restRequest and formRequest build requests with the API
 * headers or a form body, and the send methods add JSON bodies. perform sends the request, caps
 * the answer size and turns a status outside 2xx into a GitHubError through mapError. mapError
 * decides the error kind from GitHub's decoded message and from response headers, with
 * forbiddenOrWorkflows reading the accepted-permissions header and retryTime turning rate-limit
 * headers into a moment on the client's clock. Each request carries the caller's stop token or,
 * when none was given, the thread's request token.
 */
#include "github/github_client.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "http/request_stop.hpp"
#include "json/json_writer.hpp"
#include "text/unicode_text.hpp"

namespace qv {

namespace {

// Applied to every REST request and every form request.
constexpr std::chrono::seconds requestTimeout{60};

// The caller's token, or, for a call made without one, the thread's: a read cancelled by its
// group ends its request.
std::stop_token requestStop(std::stop_token stop) {
  // A default-constructed stop_token cannot be stopped, and that is what marks a call made without
  // a token.
  return stop.stop_possible() ? std::move(stop) : RequestStop::current();
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Decimal notation only: an optional sign, digits with an optional fraction (at least one digit
// in all), an optional exponent; nothing around it.
std::optional<double> decimalNumber(std::string_view text) {
  std::size_t at = 0;
  // Moves `at` past a run of ASCII digits and returns how many digits it passed.
  const auto digits = [&] {
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - start;
  };
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  // Rejects text with no digits in the mantissa: "", "+" and "." all fail here.
  if (mantissa == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    // An exponent marker needs digits after it, so "2e" and "2e+" fail.
    if (digits() == 0) return std::nullopt;
  }
  // Anything left over, such as a space or a unit, rejects the whole text. For example, "12.5e3"
  // is consumed entirely and reads as 12500.
  if (at != text.size()) return std::nullopt;
  // from_chars reads no leading "+".
  const std::string_view number = text.starts_with('+') ? text.substr(1) : text;
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Text such as "1e400" is well formed but beyond a double, so from_chars reports out of range.
  if (error != std::errc()) return std::nullopt;  // beyond a double: no moment either
  return value;
}

using Seconds = std::chrono::duration<double>;

// Whether a count of seconds fits the clock's range, with a margin that keeps the conversion
// inside it after rounding.
bool fitsTheClock(double seconds) {
  constexpr double limit = std::chrono::duration_cast<Seconds>(GitHubTime::duration::max()).count();
  // NaN and infinities fail the isfinite test; the 0.1% margin keeps the later double-to-tick
  // conversion from overflowing after rounding.
  return std::isfinite(seconds) && std::fabs(seconds) < limit * 0.999;
}

GitHubTime::duration clockDuration(double seconds) {
  // duration_cast truncates toward zero, so a fractional retry such as 1.5 s keeps only the whole
  // ticks the clock holds.
  return std::chrono::duration_cast<GitHubTime::duration>(Seconds(seconds));
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// The permission's name: the first non-empty piece of the entry cut at each "=".
std::string_view permissionName(std::string_view entry) {
  while (entry.starts_with('=')) entry.remove_prefix(1);
  // For example, "contents=write" gives "contents", and "==workflows=write" gives "workflows".
  return entry.substr(0, entry.find('='));
}

GitHubError forbiddenOrWorkflows(const std::string& message, const std::optional<std::string>& header) {
  const auto alternatives = parseAcceptedPermissions(header.value_or(""));
  // A missing or unreadable header gives no alternatives, which leaves a plain forbidden with
  // GitHub's message.
  if (alternatives.empty()) return GitHubError::forbidden(message);
  // Only when every alternative names workflows is that permission certainly the one missing; if
  // any alternative lacks it, the full list is spelled out instead.
  const bool everyNeedsWorkflows = std::ranges::all_of(alternatives, [](const auto& entries) {
    return std::ranges::any_of(entries, [](const std::string& entry) { return permissionName(entry) == "workflows"; });
  });
  if (everyNeedsWorkflows) return GitHubError::missingWorkflowsPermission(message);
  std::vector<std::string> written;
  for (const auto& entries : alternatives) written.push_back(joined(entries, ", "));
  // For example, alternatives [a=1, b=2] and [c=3] append " Needs a=1, b=2, or c=3." to the
  // message.
  return GitHubError::forbidden(message + " Needs " + joined(written, ", or ") + ".");
}

}  // namespace

GitHubClient::GitHubClient(std::shared_ptr<HTTPTransport> transport, std::string api, std::string web, Clock now)
    : transport(std::move(transport)), api(std::move(api)), web(std::move(web)), now(std::move(now)) {}

HTTPRequest GitHubClient::restRequest(std::string_view method, std::string_view path, const URLQuery& query,
                                      std::string_view token, std::stop_token stop) const {
  HTTPRequest request;
  request.url = appendedURL(api, path, query);
  request.method = std::string(method);
  request.headers = {{"Accept", "application/vnd.github+json"},
                     {"Authorization", "Bearer " + std::string(token)},
                     {"X-GitHub-Api-Version", std::string(apiVersion)}};
  request.timeout = requestTimeout;
  // The stop token moves into the request, so the transport can cancel it.
  request.stop = requestStop(std::move(stop));
  return request;
}

GitHubResult<HTTPResponse> GitHubClient::get(std::string_view path, const URLQuery& query, std::string_view token,
                                             std::stop_token stop) const {
  return perform(restRequest("GET", path, query, token, std::move(stop)));
}

GitHubResult<HTTPResponse> GitHubClient::sendJSON(std::string_view method, std::string_view path,
                                                  const std::optional<URLQuery>& body, std::string_view token,
                                                  std::stop_token stop) const {
  // Without a body, sendBody is skipped, so no Content-Type header and no body go out.
  if (!body) return perform(restRequest(method, path, {}, token, std::move(stop)));
  JSONObject object;
  // Every field becomes a JSON string member, including values that look like numbers.
  for (const auto& [name, value] : *body) object.setValue(JSONValue(value), name);
  return sendBody(method, path, JSONValue(std::move(object)), token, std::move(stop));
}

GitHubResult<HTTPResponse> GitHubClient::sendBody(std::string_view method, std::string_view path,
                                                  const JSONValue& body, std::string_view token,
                                                  std::stop_token stop) const {
  HTTPRequest request = restRequest(method, path, {}, token, std::move(stop));
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = compactJSON(body);
  return perform(std::move(request));
}

GitHubResult<HTTPResponse> GitHubClient::sendRecord(std::string_view method, std::string_view path,
                                                    const GitHubWire::TreeRequest& record, std::string_view token,
                                                    std::stop_token stop) const {
  return sendBody(method, path, GitHubWire::writeGitHubJSON(record), token, std::move(stop));
}

GitHubResult<HTTPResponse> GitHubClient::sendRecord(std::string_view method, std::string_view path,
                                                    const GitHubWire::CommitRequest& record, std::string_view token,
                                                    std::stop_token stop) const {
  return sendBody(method, path, GitHubWire::writeGitHubJSON(record), token, std::move(stop));
}

GitHubResult<HTTPResponse> GitHubClient::sendRecord(std::string_view method, std::string_view path,
                                                    const GitHubWire::ReferenceUpdate& record, std::string_view token,
                                                    std::stop_token stop) const {
  return sendBody(method, path, GitHubWire::writeGitHubJSON(record), token, std::move(stop));
}

GitHubResult<HTTPResponse> GitHubClient::postForm(std::string_view path, const URLQuery& fields,
                                                  std::stop_token stop) const {
  return perform(formRequest(path, fields, std::move(stop)));
}

HTTPRequest GitHubClient::formRequest(std::string_view path, const URLQuery& fields, std::stop_token stop) const {
  HTTPRequest request;
  // Forms go to `web` rather than `api` and carry no Authorization or API-version header.
  request.url = appendedURL(web, path);
  request.method = "POST";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  request.body = encodedQuery(fields);
  request.timeout = requestTimeout;
  request.stop = requestStop(std::move(stop));
  return request;
}

GitHubResult<HTTPResponse> GitHubClient::perform(HTTPRequest request) const {
  // One byte past the limit tells an answer that is too long from one that just fits.
  request.bodyLimit = answerLimit + 1;
  auto response = transport->send(request);
  if (!response) {
    // Each alternative of the transport's error is converted into the matching GitHubFailure
    // alternative, unchanged.
    return std::unexpected(std::visit([](const auto& failure) { return GitHubFailure(failure); }, response.error()));
  }
  // The failure keeps nothing of the answer; its body goes with this call.
  if (response->body.size() > answerLimit) {
    // The size is checked before the status, so an oversized error answer is also reported as too
    // large, keeping only the status.
    return std::unexpected(GitHubError::unexpected(response->status, std::string(answerTooLargeMessage)));
  }
  // Only 200 to 299 pass; redirects and 304 go through mapError like any other failure.
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(mapError(response->status, response->body, *response));
  }
  return std::move(*response);
}

GitHubResult<GitHubCommit> GitHubClient::decodeWriteAnswer(std::string_view bytes) {
  auto answer = decodeAnswer<GitHubWire::WriteAnswer>(bytes);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return GitHubCommit{std::move(answer->commit.sha), std::move(answer->content.sha)};
}

GitHubResult<std::string> GitHubClient::decodeMergeAnswer(std::string_view bytes) {
  auto answer = decodeAnswer<GitHubWire::MergeAnswer>(bytes);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return std::move(answer->sha);
}

GitHubError GitHubClient::mapError(int status, std::string_view body, const HTTPResponse& response) const {
  auto error = decodeAnswer<GitHubWire::ErrorAnswer>(body);
  // A body that does not decode gives an empty message, which leaves the status and headers to
  // decide.
  const std::string message = error ? std::move(error->message) : std::string();
  // Lowercasing once makes every phrase test below case-insensitive.
  const std::string lower = text::lowercased(message);

  // This is checked before the status switch, so a 403 or 422 whose message names the workflows
  // permission or scope becomes missingWorkflowsPermission rather than forbidden or invalid.
  if (status >= 400 && status <= 499 && contains(lower, "workflow") &&
      (contains(lower, "without `workflows` permission") || contains(lower, "workflows permission") ||
       contains(lower, "without `workflow` scope") || contains(lower, "workflow scope"))) {
    return GitHubError::missingWorkflowsPermission(message);
  }
  switch (status) {
    case 401: return GitHubError::unauthorized();
    case 403:
      // A 403 counts as rate limiting when the remaining-count header is exactly "0" or the
      // message mentions a rate limit.
      if (response.header("x-ratelimit-remaining") == "0" || contains(lower, "rate limit")) {
        return GitHubError::rateLimited(retryTime(response));
      }
      return forbiddenOrWorkflows(message, response.header("X-Accepted-GitHub-Permissions"));
    case 404: return GitHubError::notFound();
    case 405: return GitHubError::protectedBranch(message);
    case 409:
    case 422:
      // On 409 and 422, a branch-protection phrase takes priority; otherwise 409 is conflict and
      // 422 is invalid.
      for (std::string_view phrase : {"protected branch", "rule violation", "required status", "through a pull request"}) {
        if (contains(lower, phrase)) return GitHubError::protectedBranch(message);
      }
      return status == 409 ? GitHubError::conflict(message) : GitHubError::invalid(message);
    case 429: return GitHubError::rateLimited(retryTime(response));
    default: return GitHubError::unexpected(status, message);
  }
}

std::optional<GitHubTime> GitHubClient::retryTime(const HTTPResponse& response) const {
  // retry-after is tried first. A value that does not read as a decimal number falls through to
  // the reset header, but one that reads yet cannot fit gives none.
  if (const auto after = response.header("retry-after")) {
    if (const auto seconds = decimalNumber(*after)) {
      const GitHubTime current = now();
      // The sum is formed in double seconds before any conversion, so an offset such as 1e300 is
      // caught by fitsTheClock rather than overflowing the time point.
      const double moment = Seconds(current.time_since_epoch()).count() + *seconds;
      if (!fitsTheClock(*seconds) || !fitsTheClock(moment)) return std::nullopt;
      return current + clockDuration(*seconds);
    }
  }
  // The reset header is an absolute count since the epoch, so it becomes a time point directly,
  // without reading `now`.
  if (const auto reset = response.header("x-ratelimit-reset")) {
    if (const auto seconds = decimalNumber(*reset)) {
      if (!fitsTheClock(*seconds)) return std::nullopt;
      return GitHubTime(clockDuration(*seconds));
    }
  }
  // Neither header is present or readable as a number.
  return std::nullopt;
}

}  // namespace qv
