#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "catalog/agents.hpp"
#include "catalog/mcp.hpp"
#include "layer_objects.hpp"

using namespace qv;
using fixtures::layers;
using fixtures::object;

namespace {

McpServer server(std::vector<McpServer::Parameter> parameters, std::string_view entry = R"({"command": "x"})") {
  return McpServer{"s", 3, "S", "", object(entry), std::move(parameters), {}, {}};
}

Mcp::UnfilledError missing(std::string parameter) { return {Mcp::Unfilled::missing(std::move(parameter))}; }
Mcp::UnfilledError refused(std::string parameter) { return {Mcp::Unfilled::refused(std::move(parameter))}; }

}  // namespace

TEST(McpCatalog, LeavesOutServersThatLackRequiredMembers) {
  const McpCatalog catalog(object(R"({"servers": [
      {"name": "half", "version": 1.5, "entry": {}},
      {"name": "float", "version": 1.0, "entry": {}},
      {"name": "exponent", "version": 1e2, "entry": {}},
      {"name": "text", "version": "1", "entry": {}},
      {"name": "huge", "version": 9223372036854775808, "entry": {}},
      {"name": "noentry", "version": 1, "entry": []},
      {"version": 1, "entry": {}},
      "not an object",
      {"name": "a", "version": -9223372036854775808, "title": 5, "entry": {"command": "x"},
       "parameters": [{"name": "DIR", "summary": "Folder", "default": "."}, {"summary": "no name"},
                      {"name": "N", "default": 3}, 7],
       "variables": [{"name": "TOKEN", "summary": 1}, {"name": 2}],
       "permissions": ["not", "an", "object"], "extra": true},
      {"name": "b", "version": 2, "summary": "B", "entry": {"url": "u"}, "parameters": {}, "permissions": {"allow": ["x"]}}
  ]})"));
  EXPECT_EQ(catalog.servers,
            (std::vector<McpServer>{
                {"a", std::numeric_limits<std::int64_t>::min(), "a", "", object(R"({"command": "x"})"),
                 {{"DIR", "Folder", "."}, {"N", "", std::nullopt}}, {{"TOKEN", ""}}, {}},
                {"b", 2, "b", "B", object(R"({"url": "u"})"), {}, {}, object(R"({"allow": ["x"]})")},
            }));
  EXPECT_TRUE(catalog.servers[0].hasCommand());
  EXPECT_FALSE(catalog.servers[1].hasCommand());

  EXPECT_EQ(McpCatalog::decode(R"({"other": []})"), McpCatalog{});
  EXPECT_EQ(McpCatalog::decode(R"({"servers": {}})"), McpCatalog{});
  for (const std::string_view bytes : {std::string_view("[]"), std::string_view("{"), std::string_view(""),
                                       std::string_view("{\"servers\": [{\"name\": \"\xff\"}]}")}) {
    EXPECT_FALSE(McpCatalog::decode(bytes).has_value()) << bytes;
  }
}

TEST(McpCatalog, ShippedServersAreComplete) {
  const auto& servers = McpCatalog::shared();
  ASSERT_FALSE(servers.empty());
  // Every server an agent brings is in the catalog.
  for (const Agent& agent : AgentCatalog::shared()) {
    for (const auto& name : agent.mcp.value_or(std::vector<std::string>{})) {
      EXPECT_NE(Mcp::findServer(name, servers), nullptr) << agent.name << " brings " << name;
    }
  }
  for (const McpServer& server : servers) {
    // Filled with every default and a value for each parameter without one, no placeholder
    // is left: the template names no parameter that does not exist.
    JSONObject values;
    for (const auto& parameter : server.parameters) {
      if (!parameter.defaultValue) values.setValue("value", parameter.name);
    }
    const auto filled = Mcp::fillEntry(server, &values);
    ASSERT_TRUE(filled.has_value()) << server.name;
    EXPECT_EQ(JSONValue(*filled).formatDefault().find("{{"), std::string::npos) << server.name;
    for (const auto& [key, list] : server.permissions.members) EXPECT_TRUE(list.isArray()) << server.name;
  }
}

TEST(Mcp, ChosenNames) {
  struct Case {
    std::vector<JSONObject> layers;
    std::vector<Mcp::Bringer> agents;
    std::vector<Mcp::Bringer> skills;
    std::vector<std::string> chosen;
  };
  const Case cases[] = {
      {layers({R"({"mcp": ["a"]})", R"({"mcp": ["b", "a"]})"}), {}, {}, {"a", "b"}},
      {layers({R"({"skip": ["x"]})", R"({"mcp": ["x"]})"}), {{"agent", {"x", "y"}}}, {}, {"x", "y"}},
      {layers({R"({"skip": ["x"]})"}), {{"agent", {"x", "y"}}}, {}, {"y"}},
      {layers({R"({"mcp": ["c", 1]})"}), {{"agent", {"a"}}}, {{"skill", {"b", "a"}}}, {"c", "a", "b"}},
      {{}, {}, {{"skill", {"s"}}}, {"s"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Mcp::chosenNames(c.layers, c.agents, c.skills), c.chosen);
  EXPECT_EQ(Mcp::listedNames(object(R"({"mcp": ["a", null]})")), std::vector<std::string>{"a"});
}

TEST(Mcp, ChosenValuesMergePerServerAndParameter) {
  EXPECT_EQ(Mcp::chosenValues(layers({R"({"with": {"s": {"A": "1", "B": "2"}}})", R"({"with": {"s": {"B": "3"}, "t": {"C": "4"}}})",
                                      R"({"with": ["ignored"]})", R"({"mcp": ["s"]})"})),
            object(R"({"s": {"A": "1", "B": "3"}, "t": {"C": "4"}})"));
  EXPECT_EQ(Mcp::chosenValues(layers({R"({"with": "x"})"})), JSONObject{});
  EXPECT_EQ(Mcp::layerContent({"a"}, {}, object(R"({"a": {"X": "1"}})")), object(R"({"mcp": ["a"], "with": {"a": {"X": "1"}}})"));
  EXPECT_EQ(Mcp::layerContent({}, {"b"}, {}), object(R"({"skip": ["b"]})"));
  EXPECT_EQ(Mcp::layerContent({}, {}, {}), JSONObject{});
}

TEST(Mcp, LooksLikeSecret) {
  struct Case {
    const char* value;
    const char* name;
    bool secret;
  };
  const Case cases[] = {
      {"abcd1234", "API_KEY", true},
      {"abcd1234", "region", false},
      {"$TOKEN", "API_KEY", false},
      {"${GITHUB_TOKEN}", "github_token", false},
      {"abc1234", "password", false},      // 7 characters
      {"  abc1234\t", "password", false},  // trimmed first
      {"12345678", "api-key", false},      // a number
      {"/etc/ssl/key.pem", "private_key", false},
      {"abcdefgh", "DB_Passwd", true},
      {"ghp_abcdefghijklmnopqrstuvwxyz0123456789", "region", true},  // a known form, whatever the name
      {"$ghp_abcdefghijklmnopqrstuvwxyz0123456789", "API_KEY", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Mcp::looksLikeSecret(c.value, c.name), c.secret) << c.value << " " << c.name;
}

TEST(Mcp, FillEntry) {
  const McpServer dir = server({{"DIR", "", std::nullopt}},
                               R"({"command": "x", "args": ["--dir={{DIR}}", 3, {"{{DIR}}": "{{DIR}}/{{DIR}}", "o": "{{OTHER}}"}], "on": true})");
  const JSONObject values = object(R"({"DIR": "/srv"})");
  EXPECT_EQ(JSONValue(*Mcp::fillEntry(dir, &values)).formatDefault(),
            JSONValue(object(R"({"command": "x", "args": ["--dir=/srv", 3, {"{{DIR}}": "/srv//srv", "o": "{{OTHER}}"}], "on": true})"))
                .formatDefault());  // same members in the same order
  const JSONObject empty = object(R"({"DIR": ""})");
  EXPECT_EQ(*Mcp::fillEntry(server({{"DIR", "", std::nullopt}}, R"({"args": ["a{{DIR}}b"]})"), &empty), object(R"({"args": ["ab"]})"));

  const McpServer withDefault = server({{"REGION", "", "eu"}}, R"({"env": {"R": "{{REGION}}"}})");
  const JSONObject number = object(R"({"REGION": 5})");
  EXPECT_EQ(*Mcp::fillEntry(withDefault, &number), object(R"({"env": {"R": "eu"}})"));
  EXPECT_EQ(*Mcp::fillEntry(withDefault, nullptr), object(R"({"env": {"R": "eu"}})"));

  struct Case {
    std::vector<McpServer::Parameter> parameters;
    const char* values;
    Mcp::UnfilledError error;
  };
  const Case failures[] = {
      {{{"DIR", "", std::nullopt}}, "{}", missing("DIR")},
      {{{"DIR", "", std::nullopt}}, R"({"DIR": 5})", missing("DIR")},
      {{{"A", "", "a"}, {"B", "", std::nullopt}, {"API_KEY", "", std::nullopt}}, R"({"API_KEY": "abcd1234"})", missing("B")},
      {{{"A", "", "a"}, {"API_KEY", "", std::nullopt}, {"B", "", std::nullopt}}, R"({"API_KEY": "abcd1234"})", refused("API_KEY")},
      {{{"TOKEN", "", "abcdefgh"}}, "{}", refused("TOKEN")},  // defaults are tested as well
      {{{"UNUSED", "", std::nullopt}}, "{}", missing("UNUSED")},
  };
  for (const auto& c : failures) {
    const JSONObject given = object(c.values);
    const auto filled = Mcp::fillEntry(server(c.parameters), &given);
    ASSERT_FALSE(filled.has_value()) << c.values;
    EXPECT_EQ(filled.error(), c.error) << c.values;
  }
}
