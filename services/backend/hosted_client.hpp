#pragma once
// The request layer of the hosted backend: REST reads and writes of its tables, calls of its
// server functions and invocations of its edge functions, each one HTTP request through the
// shared transport. Answers come back as raw bodies for the operations to read; failures come
// back as `BackendFailure` values for `mapBackendFailure`.
//
// Every request carries the API key and, as bearer token, the signed-in session's access token
// (the API key when nobody is signed in). A request whose session ends on its refresh, or whose
// refresh the service refuses, is not sent at all: it fails with that refusal. Query values are percent-encoded; reads ask for no
// row count; writes that want rows back ask for them restricted to a column list. A request made
// inside a read of a read group is cancelled with that read (`RequestStop`).

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend_error.hpp"
#include "http/http_transport.hpp"
#include "json/json_value.hpp"

namespace qv {

// An equality filter on one column.
struct RESTFilter {
  std::string column;
  std::string value;
};

struct RESTOrder {
  std::string column;
  bool ascending = true;
  bool nullsLast = false;  // rows lacking a value come last
};

class HostedClient {
 public:
  using Answer = std::expected<std::string, BackendFailure>;
  // The access token of the current session, or none when nobody is signed in; a failure (a
  // session that ended on its refresh, or a refresh the service refused) stops the request.
  using AccessToken = std::function<std::expected<std::optional<std::string>, BackendFailure>()>;

  HostedClient(std::shared_ptr<HTTPTransport> transport, std::string baseURL, std::string apiKey,
               AccessToken accessToken);

  // Column lists are given as in "id, username" and sent without their spaces.
  Answer select(std::string_view table, std::string_view columns, const std::vector<RESTFilter>& filters = {},
                const std::optional<RESTOrder>& order = std::nullopt) const;
  Answer insert(std::string_view table, const JSONObject& row, std::string_view returning) const;
  Answer update(std::string_view table, const JSONObject& values, const std::vector<RESTFilter>& filters,
                std::string_view returning) const;
  Answer remove(std::string_view table, const std::vector<RESTFilter>& filters, std::string_view returning) const;
  Answer callFunction(std::string_view name, const JSONObject& parameters) const;
  // An error status comes back as `FunctionStatusFailure` with the answer's body, for the
  // mapping to read its code and message.
  Answer invokeFunction(std::string_view name, const JSONObject& body) const;

  // The characters that stay as they are in a query value: letters, digits, "-._~" and the
  // marks ",()*:!" of column lists; every other byte is written as %XX.
  static std::string percentEncoded(std::string_view value);

 private:
  struct Query {
    std::vector<std::pair<std::string, std::string>> items;
  };
  Answer rest(std::string_view method, std::string_view path, const Query& query, const std::string& body,
              bool returnRows) const;
  std::expected<HTTPRequest, BackendFailure> request(std::string_view method, std::string url, std::string body) const;

  std::shared_ptr<HTTPTransport> transport_;
  std::string baseURL_;
  std::string apiKey_;
  AccessToken accessToken_;
};

}  // namespace qv
