#include <gtest/gtest.h>

#include "catalog/mcp_adopt.hpp"
#include "catalog/mcp_write.hpp"
#include "layer_objects.hpp"

using namespace qv;
using fixtures::layers;
using fixtures::object;

namespace {

const std::vector<McpServer> catalog{
    {"fs", 1, "", "", object(R"({"command": "npx", "args": ["--dir={{DIR}}", "--mode={{MODE}}"]})"),
     {{"DIR", "", std::nullopt}, {"MODE", "", "ro"}}, {}, {}},
    {"api", 1, "", "", object(R"({"url": "https://{{HOST}}/v1", "headers": {"X-Key": "{{API_TOKEN}}"}})"),
     {{"HOST", "", std::nullopt}, {"API_TOKEN", "", std::nullopt}}, {}, {}},
    {"plain", 1, "", "", object(R"({"command": "plain", "on": true, "n": 2, "x": null})"), {}, {}, {}},
};

const char* const found = R"({
  "plain": {"command": "plain", "on": true, "n": 2.0, "x": null},
  "fs": {"command": "npx", "args": ["--dir=/srv", "--mode=ro"]},
  "api": {"url": "https://example.com/v1", "headers": {"X-Key": "$API_TOKEN"}},
  "other": {"command": "hand"}})";

using Offer = McpAdopt::Offer;

}  // namespace

TEST(McpAdopt, MatchesText) {
  struct Case {
    const char* pattern;
    const char* text;
    std::optional<McpAdopt::Captured> captured;
  };
  const Case cases[] = {
      {"--dir={{DIR}}", "--dir=/srv", McpAdopt::Captured{{"DIR", "/srv"}}},
      {"--dir={{DIR}}", "--root=/srv", std::nullopt},
      {"--dir={{DIR}}", "--dir=", McpAdopt::Captured{{"DIR", ""}}},
      {"{{HOST}}:{{PORT}}", "a:b:c", McpAdopt::Captured{{"HOST", "a"}, {"PORT", "b:c"}}},
      {"{{A}}{{B}}", "xy", McpAdopt::Captured{{"A", ""}, {"B", "xy"}}},
      {"{{A}}/{{A}}", "x/x", McpAdopt::Captured{{"A", "x"}}},
      {"{{A}}/{{A}}", "x/y", std::nullopt},
      {"a{{X}}a", "a", std::nullopt},  // head and tail may not overlap
      {"a{{X}}a", "aa", McpAdopt::Captured{{"X", ""}}},
      {"<{{X}}>", "<line\nbreak>", McpAdopt::Captured{{"X", "line\nbreak"}}},
      {"<{{X}}>", "<x>\n", std::nullopt},  // the tail ends the text
      {"[{{X}}](.*)", "[é](.*)", McpAdopt::Captured{{"X", "é"}}},  // literal text matches itself only
      {"[{{X}}](.*)", "[é](ab)", std::nullopt},
      {"{{{A}}}", "{v}", McpAdopt::Captured{{"A", "v"}}},
      {"{{not a name}}", "{{not a name}}", McpAdopt::Captured{}},
      {"{{not a name}}", "{{not-a-name}}", std::nullopt},
      {"{{A}}", "anything at all", McpAdopt::Captured{{"A", "anything at all"}}},
  };
  for (const auto& c : cases) {
    McpAdopt::Captured captured;
    const bool matched = McpAdopt::matchesText(c.pattern, c.text, captured);
    EXPECT_EQ(matched, c.captured.has_value()) << c.pattern << " / " << c.text;
    if (matched && c.captured) {
      EXPECT_EQ(captured, *c.captured) << c.pattern << " / " << c.text;
    }
  }
}

TEST(McpAdopt, MatchesValuesOfTheSameShape) {
  const McpServer& fs = catalog[0];
  EXPECT_EQ(McpAdopt::capturedValues(fs, JSONValue(object(R"({"args": ["--dir=/a", "--mode=rw"], "command": "npx"})"))),
            (McpAdopt::Captured{{"DIR", "/a"}, {"MODE", "rw"}}));
  for (const char* text : {
           R"({"command": "npx", "args": ["--dir=/a", "--mode=rw"], "env": {}})",  // a member more
           R"({"command": "npx", "args": ["--dir=/a"]})",                          // a shorter list
           R"({"command": "npx", "args": "--dir=/a --mode=rw"})",                  // another kind
           R"({"command": "npm", "args": ["--dir=/a", "--mode=rw"]})",
       }) {
    EXPECT_FALSE(McpAdopt::capturedValues(fs, JSONValue(object(text))).has_value()) << text;
  }
  EXPECT_FALSE(McpAdopt::capturedValues(fs, JSONValue("npx")).has_value());

  // One placeholder in two places must capture the same text.
  const McpServer twice{"t", 1, "", "", object(R"({"a": "{{X}}", "b": ["{{X}}"]})"), {}, {}, {}};
  EXPECT_TRUE(McpAdopt::capturedValues(twice, JSONValue(object(R"({"a": "1", "b": ["1"]})"))).has_value());
  EXPECT_FALSE(McpAdopt::capturedValues(twice, JSONValue(object(R"({"a": "1", "b": ["2"]})"))).has_value());

  McpAdopt::Captured captured;
  EXPECT_FALSE(McpAdopt::matches(JSONValue(true), JSONValue(false), captured));
  EXPECT_FALSE(McpAdopt::matches(JSONValue(nullptr), JSONValue(0), captured));
  EXPECT_TRUE(McpAdopt::matches(JSONValue(1), JSONValue(*JSONNumber::fromText("1e0")), captured));
}

TEST(McpAdopt, Offers) {
  const JSONObject servers = object(found);
  // Nothing chosen yet: fs offers its directory (its mode equals the default), plain is
  // offered with nothing to store, api's token reference is harmless.
  EXPECT_EQ(McpAdopt::offers(catalog, {}, {}, servers),
            (std::vector<Offer>{{"fs", true, object(R"({"DIR": "/srv"})")},
                                {"api", true, object(R"({"HOST": "example.com", "API_TOKEN": "$API_TOKEN"})")},
                                {"plain", true, {}}}));

  // Chosen servers: only values the layers do not give yet; nothing left means no offer.
  EXPECT_EQ(McpAdopt::offers(catalog, layers({R"({"mcp": ["fs", "plain"]})", R"({"mcp": ["api"], "with": {"api": {"HOST": "other"}}})"}),
                             {}, servers),
            (std::vector<Offer>{{"fs", false, object(R"({"DIR": "/srv"})")}, {"api", false, object(R"({"API_TOKEN": "$API_TOKEN"})")}}));
  EXPECT_EQ(McpAdopt::offers(catalog, layers({R"({"mcp": ["fs"], "with": {"fs": {"DIR": 5}}})"}), {}, servers),
            (std::vector<Offer>{{"api", true, object(R"({"HOST": "example.com", "API_TOKEN": "$API_TOKEN"})")},
                                {"plain", true, {}}}));

  // Managed servers are never offered; a value that looks like a secret drops the server.
  const JSONObject secret = object(R"({"api": {"url": "https://example.com/v1", "headers": {"X-Key": "abcd1234efgh"}}})");
  EXPECT_TRUE(McpAdopt::offers(catalog, {}, {}, secret).empty());
  EXPECT_EQ(McpAdopt::offers(catalog, {}, object(R"({"fs": {}, "plain": 1})"), servers),
            (std::vector<Offer>{{"api", true, object(R"({"HOST": "example.com", "API_TOKEN": "$API_TOKEN"})")}}));
}

TEST(McpAdopt, AcceptedOffersPlanTheFoundEntryUnchanged) {
  const JSONObject file = object(std::string(R"({"mcpServers": )") + found + "}");
  const std::vector<Offer> offers = McpAdopt::offers(catalog, {}, {}, *file.getValue("mcpServers")->ifObject());
  const std::vector<JSONObject> stack{McpAdopt::apply({}, offers)};
  const McpWrite plan = Mcp::planWrite(catalog, Mcp::chosenNames(stack, {}, {}), Mcp::chosenValues(stack), {}, file, {});
  EXPECT_TRUE(plan.write.empty());
  EXPECT_TRUE(plan.asked.empty());
  EXPECT_EQ(plan.managed.keys(), (std::vector<std::string>{"fs", "api", "plain"}));
}

TEST(McpAdopt, Apply) {
  const std::vector<Offer> offers{{"a", true, object(R"({"X": "1"})")}, {"b", true, {}}, {"c", false, {}}};
  EXPECT_EQ(McpAdopt::apply(object(R"({"skip": ["z"]})"), offers).formatDefault(),
            object(R"({"skip": ["z"], "mcp": ["a", "b"], "with": {"a": {"X": "1"}}})").formatDefault());
  EXPECT_EQ(McpAdopt::apply(object(R"({"with": {"a": {"Y": "0", "X": "0"}, "b": 1}, "mcp": ["b", 3]})"), offers).formatDefault(),
            object(R"({"with": {"a": {"Y": "0", "X": "1"}, "b": 1}, "mcp": ["b", "a"]})").formatDefault());
  // Nothing to choose or store: "with" stays as it is, "mcp" keeps its string items.
  EXPECT_EQ(McpAdopt::apply(object(R"({"mcp": ["x", 1], "with": "odd"})"), std::vector<Offer>{{"c", false, {}}}),
            object(R"({"mcp": ["x"], "with": "odd"})"));
  EXPECT_EQ(McpAdopt::apply(object(R"({"mcp": [1]})"), std::vector<Offer>{}), object(R"({"mcp": [1]})"));
}
