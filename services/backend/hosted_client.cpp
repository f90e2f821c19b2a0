#include "backend/hosted_client.hpp"

#include <fmt/format.h>

#include "backend/hosted_records.hpp"
#include "http/request_stop.hpp"
#include "http/url_text.hpp"

namespace qv {

namespace {

// Column lists lose their white space outside quoted names.
std::string compactColumns(std::string_view columns) {
  std::string out;
  bool quoted = false;
  for (char c : columns) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) continue;
    out.push_back(c);
  }
  return out;
}

std::string trimmedSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

HostedClient::Answer transportFailure(const HTTPFailure& failure) {
  if (const auto* error = std::get_if<URLError>(&failure)) return std::unexpected(BackendFailure(*error));
  return std::unexpected(BackendFailure(std::get<HTTPTransportError>(failure)));
}

// A failed REST answer carries the database's code and message; an answer without them is
// described by its status only, never by its body.
RESTFailure restFailure(const HTTPResponse& response) {
  auto body = JSONValue::parse(response.body);
  if (body) {
    if (const auto* object = body->ifObject()) {
      const JSONValue* message = object->getValue("message");
      if (message != nullptr && message->ifString() != nullptr) {
        const JSONValue* code = object->getValue("code");
        return {code != nullptr && code->ifString() ? std::optional<std::string>(*code->ifString()) : std::nullopt,
                *message->ifString()};
      }
    }
  }
  return {std::nullopt, fmt::format("The backend answered with status {}.", response.status)};
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

HostedClient::HostedClient(std::shared_ptr<HTTPTransport> transport, std::string baseURL, std::string apiKey,
                           AccessToken accessToken)
    : transport_(std::move(transport)),
      baseURL_(trimmedSlash(std::move(baseURL))),
      apiKey_(std::move(apiKey)),
      accessToken_(std::move(accessToken)) {}

std::string HostedClient::percentEncoded(std::string_view value) { return qv::percentEncoded(value); }

std::expected<HTTPRequest, BackendFailure> HostedClient::request(std::string_view method, std::string url,
                                                                 std::string body) const {
  std::optional<std::string> token;
  if (accessToken_) {
    auto current = accessToken_();
    if (!current) return std::unexpected(std::move(current.error()));
    token = std::move(*current);
  }
  HTTPRequest request{std::move(url), std::string(method), {}, std::move(body)};
  request.headers = {{"apikey", apiKey_},
                     {"Authorization", "Bearer " + token.value_or(apiKey_)},
                     {"Accept", "application/json"}};
  if (!request.body.empty()) request.headers.emplace_back("Content-Type", "application/json");
  // A read cancelled by its group ends its request.
  request.stop = RequestStop::current();
  return request;
}

HostedClient::Answer HostedClient::rest(std::string_view method, std::string_view path, const Query& query,
                                        const std::string& body, bool returnRows) const {
  std::string url = baseURL_ + "/rest/v1/" + std::string(path);
  for (std::size_t i = 0; i < query.items.size(); ++i) {
    url += i == 0 ? '?' : '&';
    url += percentEncoded(query.items[i].first) + "=" + percentEncoded(query.items[i].second);
  }
  auto http = request(method, std::move(url), body);
  if (!http) return std::unexpected(std::move(http.error()));
  if (returnRows) http->headers.emplace_back("Prefer", "return=representation");
  auto response = transport_->send(*http);
  if (!response) return transportFailure(response.error());
  if (!isSuccess(response->status)) return std::unexpected(BackendFailure(restFailure(*response)));
  return std::move(response->body);
}

namespace {

void addFilters(std::vector<std::pair<std::string, std::string>>& items, const std::vector<RESTFilter>& filters) {
  for (const auto& filter : filters) items.emplace_back(filter.column, "eq." + filter.value);
}

}  // namespace

HostedClient::Answer HostedClient::select(std::string_view table, std::string_view columns,
                                          const std::vector<RESTFilter>& filters,
                                          const std::optional<RESTOrder>& order) const {
  Query query;
  query.items.emplace_back("select", compactColumns(columns));
  addFilters(query.items, filters);
  if (order) {
    query.items.emplace_back("order", order->column + (order->ascending ? ".asc" : ".desc") +
                                          (order->nullsLast ? ".nullslast" : ""));
  }
  return rest("GET", table, query, {}, false);
}

HostedClient::Answer HostedClient::insert(std::string_view table, const JSONObject& row,
                                          std::string_view returning) const {
  Query query;
  query.items.emplace_back("select", compactColumns(returning));
  return rest("POST", table, query, compactJSON(JSONValue(row)), true);
}

HostedClient::Answer HostedClient::update(std::string_view table, const JSONObject& values,
                                          const std::vector<RESTFilter>& filters, std::string_view returning) const {
  Query query;
  addFilters(query.items, filters);
  query.items.emplace_back("select", compactColumns(returning));
  return rest("PATCH", table, query, compactJSON(JSONValue(values)), true);
}

HostedClient::Answer HostedClient::remove(std::string_view table, const std::vector<RESTFilter>& filters,
                                          std::string_view returning) const {
  Query query;
  addFilters(query.items, filters);
  query.items.emplace_back("select", compactColumns(returning));
  return rest("DELETE", table, query, {}, true);
}

HostedClient::Answer HostedClient::callFunction(std::string_view name, const JSONObject& parameters) const {
  return rest("POST", "rpc/" + std::string(name), {}, compactJSON(JSONValue(parameters)), false);
}

HostedClient::Answer HostedClient::invokeFunction(std::string_view name, const JSONObject& body) const {
  auto http = request("POST", baseURL_ + "/functions/v1/" + std::string(name), compactJSON(JSONValue(body)));
  if (!http) return std::unexpected(std::move(http.error()));
  auto response = transport_->send(*http);
  if (!response) return transportFailure(response.error());
  if (response->header("x-relay-error") == "true") {
    return std::unexpected(BackendFailure(FunctionRelayFailure{"The edge function could not be reached."}));
  }
  if (!isSuccess(response->status)) {
    return std::unexpected(BackendFailure(FunctionStatusFailure{response->status, std::move(response->body)}));
  }
  return std::move(response->body);
}

}  // namespace qv
