#include <gtest/gtest.h>

#include <mutex>

#include "backend/hosted_client.hpp"
#include "backend/hosted_records.hpp"
#include "services/holding_server.hpp"
#include "services/loopback_server.hpp"

using namespace qv;
using qv::testing::LoopbackServer;

namespace {

// What the service received, and what it answers next.
struct Seen {
  std::string method, path, target, body;
  httplib::Headers headers;
  httplib::Params params;
};

class HostedClientTest : public ::testing::Test {
 protected:
  HostedClientTest() {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      seen_ = {request.method, request.path, request.target, request.body, request.headers, request.params};
      response.status = status_;
      for (const auto& [name, value] : answerHeaders_) response.set_header(name, value);
      response.set_content(answer_, "application/json");
    };
    for (const char* pattern : {"/rest/v1/.*", "/functions/v1/.*"}) {
      server_.server.Get(pattern, handler);
      server_.server.Post(pattern, handler);
      server_.server.Patch(pattern, handler);
      server_.server.Delete(pattern, handler);
    }
  }

  void answer(int status, std::string body, httplib::Headers headers = {}) {
    std::lock_guard lock(mutex_);
    status_ = status;
    answer_ = std::move(body);
    answerHeaders_ = std::move(headers);
  }
  Seen seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  HostedClient client(std::optional<std::string> token = "session-token") {
    return HostedClient(transport_, server_.url("/"), "the-api-key", [token] { return token; });
  }

  LoopbackServer server_;
  std::shared_ptr<HTTPTransport> transport_ = std::make_shared<CurlTransport>();
  std::mutex mutex_;
  Seen seen_;
  int status_ = 200;
  std::string answer_ = "[]";
  httplib::Headers answerHeaders_;
};

const char* const kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

}  // namespace

TEST_F(HostedClientTest, ReadsSendTheColumnListFiltersAndOrder) {
  answer(200, R"([{"id":"x"}])");
  auto body = client().select("profiles", "id, username, display_name, avatar_url", {{"id", kId}});
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, R"([{"id":"x"}])");
  const Seen profile = seen();
  EXPECT_EQ(profile.method, "GET");
  EXPECT_EQ(profile.path, "/rest/v1/profiles");
  EXPECT_EQ(profile.target, std::string("/rest/v1/profiles?select=id,username,display_name,avatar_url&id=eq.") + kId);
  EXPECT_EQ(profile.headers.find("apikey")->second, "the-api-key");
  EXPECT_EQ(profile.headers.find("Authorization")->second, "Bearer session-token");
  EXPECT_EQ(profile.headers.count("Prefer"), 0u);
  EXPECT_TRUE(profile.body.empty());

  ASSERT_TRUE(client(std::nullopt).select("devices", "id, device_reports(kind, state)", {},
                                          RESTOrder{"last_seen_at", false, true}));
  const Seen devices = seen();
  EXPECT_EQ(devices.target, "/rest/v1/devices?select=id,device_reports(kind,state)&order=last_seen_at.desc.nullslast");
  EXPECT_EQ(devices.headers.find("Authorization")->second, "Bearer the-api-key");
}

TEST_F(HostedClientTest, EveryQueryValueIsPercentEncoded) {
  const std::string awkward = "a b&c=d+e/\xC3\xA9#%?";
  ASSERT_TRUE(client().select("profiles", "id", {{"username", awkward}}));
  const Seen read = seen();
  EXPECT_EQ(read.target, "/rest/v1/profiles?select=id&username=eq.a%20b%26c%3Dd%2Be%2F%C3%A9%23%25%3F");
  ASSERT_EQ(read.params.count("username"), 1u);
  EXPECT_EQ(read.params.find("username")->second, "eq." + awkward);
}

TEST_F(HostedClientTest, WritesAskForTheirRowsBack) {
  answer(201, R"([{"id":"x"}])");
  ASSERT_TRUE(client().insert("projects", writeJSON(NewProject{*UUID::parse(kId), "web", "Web"}),
                              "id, organization_id, slug, name"));
  Seen insert = seen();
  EXPECT_EQ(insert.method, "POST");
  EXPECT_EQ(insert.target, "/rest/v1/projects?select=id,organization_id,slug,name");
  EXPECT_EQ(insert.headers.find("Prefer")->second, "return=representation");
  EXPECT_EQ(insert.headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(*JSONValue::parse(insert.body),
            JSONValue(JSONObject{{"slug", "web"}, {"name", "Web"}, {"organization_id", kId}}));

  answer(200, "[]");
  ASSERT_TRUE(client().update("repositories", JSONObject{{"sync_strategy", "pull_request"}}, {{"id", kId}}, "id"));
  Seen update = seen();
  EXPECT_EQ(update.method, "PATCH");
  EXPECT_EQ(update.target, std::string("/rest/v1/repositories?id=eq.") + kId + "&select=id");
  EXPECT_EQ(update.body, R"({"sync_strategy":"pull_request"})");

  ASSERT_TRUE(client().remove("organization_members", {{"organization_id", kId}, {"user_id", kId}}, "role"));
  Seen removal = seen();
  EXPECT_EQ(removal.method, "DELETE");
  EXPECT_EQ(removal.target, std::string("/rest/v1/organization_members?organization_id=eq.") + kId + "&user_id=eq." +
                                kId + "&select=role");
  EXPECT_EQ(removal.headers.find("Prefer")->second, "return=representation");
}

TEST_F(HostedClientTest, ServerFunctionsAndTheirFailures) {
  answer(200, "true");
  EXPECT_EQ(client().callFunction("is_username_available", JSONObject{{"name", " Ana "}}), "true");
  const Seen call = seen();
  EXPECT_EQ(call.method, "POST");
  EXPECT_EQ(call.target, "/rest/v1/rpc/is_username_available");
  EXPECT_EQ(call.body, R"({"name":" Ana "})");

  answer(409, R"({"code":"23505","details":"Key exists","hint":null,"message":"duplicate key"})");
  auto taken = client().insert("profiles", JSONObject{{"id", kId}}, "id");
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(mapBackendFailure(taken.error()), BackendError::alreadyTaken());

  answer(401, R"({"code":"PGRST301","message":"JWT expired"})");
  EXPECT_EQ(mapBackendFailure(client().select("profiles", "id").error()), BackendError::unexpected("JWT expired"));

  answer(502, "<html>session-token-123</html>");
  const BackendError gateway = mapBackendFailure(client().select("profiles", "id").error());
  EXPECT_EQ(gateway, BackendError::unexpected("The backend answered with status 502."));
}

TEST_F(HostedClientTest, EdgeFunctionsAnswerBodiesOrStatusFailures) {
  answer(200, R"({"id":"x"})");
  const JSONObject body = writeJSON(CreateInvitation{*UUID::parse(kId), MemberRole::editor, "a@example.com",
                                                     std::nullopt, std::nullopt});
  EXPECT_EQ(client().invokeFunction("send-invitation", body), R"({"id":"x"})");
  const Seen sent = seen();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/functions/v1/send-invitation");
  EXPECT_EQ(sent.headers.find("Authorization")->second, "Bearer session-token");
  EXPECT_EQ(sent.body, std::string(R"({"role":"editor","email":"a@example.com","organization_id":")") + kId + "\"}");

  answer(404, R"({"code":"XX000","message":"no such repository"})");
  auto missing = client().invokeFunction("register-repository", JSONObject{});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(mapBackendFailure(missing.error()), BackendError::of(BackendError::Case::notFound));

  answer(500, "", {{"x-relay-error", "true"}});
  auto relay = client().invokeFunction("send-invitation", JSONObject{});
  ASSERT_FALSE(relay.has_value());
  EXPECT_TRUE(std::holds_alternative<FunctionRelayFailure>(relay.error()));
}

TEST(HostedClientNetwork, ARefusedConnectionIsTheTransportsErrorAndMeansOffline) {
  int port = 0;
  {
    LoopbackServer gone;
    port = gone.port();
  }
  HostedClient client(std::make_shared<CurlTransport>(), "http://127.0.0.1:" + std::to_string(port), "key", nullptr);
  auto result = client.select("profiles", "id");
  ASSERT_FALSE(result.has_value());
  ASSERT_TRUE(std::holds_alternative<URLError>(result.error()));
  EXPECT_EQ(std::get<URLError>(result.error()).code, URLError::Code::cannotConnectToHost);
  EXPECT_EQ(mapBackendFailure(result.error()), BackendError::of(BackendError::Case::offline));
}

TEST(HostedClientNetwork, ARequestOfACancelledReadEndsWhileInFlight) {
  qv::testing::HoldingServer server;
  const HostedClient client(std::make_shared<CurlTransport>(), server.url(), "key", nullptr);
  const auto seen = qv::testing::cancelledRead(server, [&] { return client.select("profiles", "id"); });
  ASSERT_TRUE(seen.has_value());
  ASSERT_FALSE(seen->has_value());
  ASSERT_TRUE(std::holds_alternative<URLError>(seen->error()));
  EXPECT_EQ(std::get<URLError>(seen->error()).code, URLError::Code::cancelled);
}
