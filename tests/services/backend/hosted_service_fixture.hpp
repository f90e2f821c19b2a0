#pragma once
// The hosted service's authentication, REST and edge-function endpoints on 127.0.0.1, answering
// what each test scripts per endpoint and recording every request, and a fixture that builds a
// `SupabaseBackend` against it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/supabase_backend.hpp"
#include "platform/secret_store.hpp"
#include "services/loopback_server.hpp"

namespace qv::testing {

inline constexpr std::string_view userId = "6f1c2c1e-8a3b-4c55-9a7e-0d3f4b2a1c00";

struct Received {
  std::string method, path, body;
  httplib::Params params;
  httplib::Headers headers;

  std::string param(const std::string& name) const {
    auto found = params.find(name);
    return found == params.end() ? "<none>" : found->second;
  }
  std::string header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? "<none>" : found->second;
  }
  JSONValue json() const { return JSONValue::parse(body).value_or(JSONValue("<not json>")); }
  // The body's object; an empty object when the body is no JSON object.
  JSONObject object() const { return JSONObject::parse(body).value_or(JSONObject{}); }
  // The query items in the order they were sent, still percent-encoded.
  std::string query;
};

struct Answer {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
  std::string location;  // sent as the Location header when not empty
};

inline std::string userJSON(std::string_view metadata = R"({"user_name":"octo"})",
                            std::string_view email = "ada@example.com") {
  return fmt::format(R"({{"id":"{}","aud":"authenticated","email":"{}","user_metadata":{}}})", userId, email, metadata);
}

inline std::string sessionJSON(std::string_view access, std::string_view refresh, std::string user = userJSON()) {
  return fmt::format(
      R"({{"access_token":"{}","token_type":"bearer","expires_in":3600,"refresh_token":"{}","user":{}}})", access,
      refresh, user);
}

// Answers are scripted per endpoint: "METHOD /path" first, then "/path" for any method;
// "/auth/v1/token?password" names a grant. An endpoint without a script answers 404.
class FakeService {
 public:
  FakeService() {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      const std::size_t mark = request.target.find('?');
      Received received{request.method,  request.path,
                        request.body,    request.params,
                        request.headers, mark == std::string::npos ? std::string() : request.target.substr(mark + 1)};
      Answer answer;
      {
        std::lock_guard lock(mutex_);
        received_.push_back(received);
        std::string key = request.path;
        if (request.has_param("grant_type")) key += "?" + request.get_param_value("grant_type");
        auto found = answers_.find(request.method + " " + key);
        if (found == answers_.end()) found = answers_.find(key);
        answer = found != answers_.end() ? found->second : Answer{404, R"({"code":"not_found","message":"none"})"};
      }
      std::this_thread::sleep_for(answer.delay);
      response.status = answer.status;
      if (!answer.location.empty()) response.set_header("Location", answer.location);
      response.set_content(answer.body, "application/json");
    };
    server_.server.Post(".*", handler);
    server_.server.Get(".*", handler);
    server_.server.Patch(".*", handler);
    server_.server.Delete(".*", handler);
  }

  void answer(const std::string& endpoint, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[endpoint] = std::move(answer);
  }
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<Received> received(const std::string& path) {
    std::vector<Received> out;
    for (auto& request : received()) {
      if (request.path == path) out.push_back(std::move(request));
    }
    return out;
  }
  // The one request sent to `path`; fails the test when there were more or none.
  Received only(const std::string& path) {
    auto sent = received(path);
    EXPECT_EQ(sent.size(), 1u) << path;
    return sent.empty() ? Received{} : sent.back();
  }
  std::string url() const { return server_.url(); }

 private:
  LoopbackServer server_;
  std::mutex mutex_;
  std::vector<Received> received_;
  std::map<std::string, Answer> answers_;
};

// The value of a result that must have succeeded; a failure fails the test.
template <class T>
T ok(std::expected<T, BackendError> result) {
  if (!result) {
    ADD_FAILURE() << "failed with case " << static_cast<int>(result.error().kind) << ": " << result.error().text;
    return T{};
  }
  return std::move(*result);
}

// 2025-03-01 09:30:00.750 UTC.
inline constexpr std::int64_t startMillis = 1'740'821'400'750;

// The instant this many milliseconds after the epoch.
inline Date at(std::int64_t millis) { return Date(std::chrono::milliseconds(millis)); }

class HostedBackendTest : public ::testing::Test {
 protected:
  SupabaseBackend backend(std::shared_ptr<SecretStore> store = nullptr) {
    return SupabaseBackend(service.url(), "anon-key", store ? store : this->store, transport, clock());
  }
  std::shared_ptr<SupabaseAuth> auth() {
    return SupabaseAuth::create(transport, service.url(), "anon-key", store, clock());
  }
  SupabaseBackend::Clock clock() {
    return [this] { return Date(std::chrono::milliseconds(now.load())); };
  }
  void signInAs(SupabaseBackend& backend, std::string_view access = "access-1",
                std::string_view refresh = "refresh-1") {
    service.answer("/auth/v1/token?password", {200, sessionJSON(access, refresh)});
    ASSERT_TRUE(backend.signIn("ada@example.com", "pw"));
  }
  // A backend signed in as the user `userId` with the access token "access-1".
  SupabaseBackend signedIn() {
    auto backend = this->backend();
    signInAs(backend);
    return backend;
  }
  std::optional<SecretBytes> storedSession() { return store->read("sb-127-auth-token").value(); }

  FakeService service;
  std::shared_ptr<HTTPTransport> transport = std::make_shared<CurlTransport>();
  std::shared_ptr<InMemorySecretStore> store = std::make_shared<InMemorySecretStore>();
  std::atomic<std::int64_t> now{startMillis};
};

}  // namespace qv::testing
