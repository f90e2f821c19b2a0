/*
 * Tests Mcp::planWrite, which takes the server catalog, the chosen names, fill-in values per
 * server, the managed record of earlier writes, the current file (nullopt when absent) and the
 * names allowed to overwrite hand-written entries, and returns an McpWrite plan. The plan sorts
 * servers into written, asked, removed, left, unknown, refused and missing, and carries the next
 * managed record, the next file object and settings derived from the managed record. Mcp::settings
 * is also tested on its own, along with the round trip of the Change and Reason raw texts.
 */
#include <gtest/gtest.h>

#include "catalog/mcp_write.hpp"
#include "layer_objects.hpp"

using namespace qv;
using fixtures::object;

namespace {

// "s" fills {{DIR}} inside a text argument and leaves the number 3 alone. "t" and "u" carry
// permission objects: their allow lists share "b", and t's "deny" is not a list. "k" needs
// API_KEY, and the unwritable-names test expects it to be refused even though the values supply
// one.
const std::vector<McpServer> writeCatalog{
    {"s", 3, "S", "", object(R"({"command": "x", "args": ["--dir={{DIR}}", 3]})"), {{"DIR", "", std::nullopt}}, {}, {}},
    {"t", 1, "T", "", object(R"({"command": "t"})"), {}, {}, object(R"({"allow": ["b", "c"], "deny": "not a list"})")},
    {"u", 2, "U", "", object(R"({"command": "u"})"), {}, {}, object(R"({"allow": ["a", "b"], "ask": ["q"]})")},
    {"k", 1, "K", "", object(R"({"command": "k", "env": {"KEY": "{{API_KEY}}"}})"), {{"API_KEY", "", std::nullopt}}, {}, {}},
};

// Values are keyed by server name and then by placeholder. Filling "s" with DIR=/srv gives exactly
// sEntry.
const JSONObject values = object(R"({"s": {"DIR": "/srv"}, "k": {"API_KEY": "abcd1234"}})");
// The "s" template after filling, used as the expected file entry.
const char* const sEntry = R"({"command": "x", "args": ["--dir=/srv", 3]})";

// The managed record of servers written with these entries.
JSONObject managedRecord(std::initializer_list<std::pair<const char*, const char*>> entries) {
  JSONObject record;
  for (const auto& [name, entry] : entries) {
    // Every record entry is stored at version 1, below the catalog's 3 for "s", so planning over
    // it counts as an update rather than an add.
    record.setValue(JSONObject{{"version", 1}, {"entry", object(entry)}}, name);
  }
  return record;
}

// Runs planWrite with the shared catalog and values. By default no name may overwrite a
// hand-written entry.
McpWrite plan(const std::vector<std::string>& chosen, const JSONObject& managed, std::optional<JSONObject> file,
              const Mcp::NameSet& replacing = {}) {
  return Mcp::planWrite(writeCatalog, chosen, values, managed, file, replacing);
}

using Written = McpWrite::Written;
using Asked = McpWrite::Asked;

}  // namespace

// "s" is chosen twice yet yields one add. The managed record stores the catalog version 3 with the
// filled entry, and the settings enable the server.
TEST(McpWrite, AddsAChosenServerToAMissingFile) {
  McpWrite expected;
  expected.write = {{"s", McpWrite::Change::add}};
  expected.managed = object(R"({"s": {"version": 3, "entry": {"command": "x", "args": ["--dir=/srv", 3]}}})");
  expected.file = object(R"({"mcpServers": {"s": {"command": "x", "args": ["--dir=/srv", 3]}}})");
  expected.settings = object(R"({"enabledMcpjsonServers": ["s"]})");
  EXPECT_EQ(plan({"s", "s"}, {}, std::nullopt), expected);

  // With no fill-in values, DIR is reported missing and nothing else is planned: no file, no
  // managed record, no settings.
  const McpWrite withoutValue = Mcp::planWrite(writeCatalog, {"s"}, {}, {}, std::nullopt, {});
  EXPECT_EQ(withoutValue.missing, (std::vector<McpWrite::NotFilled>{{"s", "DIR"}}));
  EXPECT_FALSE(withoutValue.file.has_value());
  EXPECT_EQ(withoutValue.managed, JSONObject{});
  EXPECT_EQ(withoutValue.settings, JSONObject{});
}

TEST(McpWrite, DecidesEachFoundEntry) {
  // This entry differs from sEntry only in member order and in 3.0 against 3, and the plan treats
  // it as equal.
  const char* const file = R"({"mcpServers": {"s": {"args": ["--dir=/srv", 3.0], "command": "x"}}})";
  // Equal whatever the member order: nothing written, taken under management.
  McpWrite same = plan({"s"}, {}, object(file));
  EXPECT_TRUE(same.write.empty());
  EXPECT_FALSE(same.file.has_value());
  EXPECT_NE(same.managed.getValue("s"), nullptr);
  EXPECT_EQ(same.settings, object(R"({"enabledMcpjsonServers": ["s"]})"));

  const JSONObject handWritten = object(R"({"mcpServers": {"s": {"command": "mine"}}})");
  // A file entry with no managed record is the user's own. It is asked with reason own, and
  // neither the file nor the record is touched.
  const McpWrite own = plan({"s"}, {}, handWritten);
  EXPECT_EQ(own.asked, (std::vector<Asked>{{"s", McpWrite::Reason::own}}));
  EXPECT_FALSE(own.file.has_value());
  EXPECT_EQ(own.managed, JSONObject{});
  // Listing "s" among the names that may replace turns the same case into a replace that writes
  // the catalog entry.
  const McpWrite replaced = plan({"s"}, {}, handWritten, {"s"});
  EXPECT_EQ(replaced.write, (std::vector<Written>{{"s", McpWrite::Change::replace}}));
  EXPECT_EQ(replaced.file, object((std::string(R"({"mcpServers": {"s": )") + sEntry + "}}").c_str()));

  const JSONObject managed = managedRecord({{"s", R"({"command": "old"})"}});
  // The file still holds the entry last written, so the server is updated and its recorded version
  // rises from 1 to 3.
  const McpWrite updated = plan({"s"}, managed, object(R"({"mcpServers": {"s": {"command": "old"}}})"));
  EXPECT_EQ(updated.write, (std::vector<Written>{{"s", McpWrite::Change::update}}));
  EXPECT_EQ(*updated.managed.getValueAtPath(std::vector<std::string>{"s", "version"}), JSONValue(3));

  // Changed by hand since the last write: asked, the old record kept, replacing has no effect.
  const McpWrite changed = plan({"s"}, managed, object(R"({"mcpServers": {"s": {"command": "edited"}}})"), {"s"});
  EXPECT_EQ(changed.asked, (std::vector<Asked>{{"s", McpWrite::Reason::changed}}));
  EXPECT_TRUE(changed.write.empty());
  EXPECT_EQ(changed.managed, managed);
  EXPECT_EQ(changed.settings, object(R"({"enabledMcpjsonServers": ["s"]})"));
}

TEST(McpWrite, ServersNoLongerChosen) {
  // None of these servers is chosen. "t" is unchanged since the last write and is removed. "u" was
  // edited and is left. "gone" is absent from the file, so it is in neither list. The hand-written
  // "x" and the keys around "mcpServers" stay, in their original order.
  const JSONObject managed = managedRecord({{"t", R"({"command": "t"})"}, {"u", R"({"command": "u"})"}, {"gone", "{}"}});
  const McpWrite result = plan({}, managed,
                               object(R"({"before": 1, "mcpServers": {"u": {"command": "edited"}, "t": {"command": "t"},
                                          "x": {"command": "hand"}}, "after": [2]})"));
  EXPECT_EQ(result.remove, std::vector<std::string>{"t"});
  EXPECT_EQ(result.left, std::vector<std::string>{"u"});
  EXPECT_EQ(result.managed, JSONObject{});
  EXPECT_EQ(result.settings, JSONObject{});
  ASSERT_TRUE(result.file.has_value());
  EXPECT_EQ(result.file->keys(), (std::vector<std::string>{"before", "mcpServers", "after"}));
  EXPECT_EQ(*result.file, object(R"({"before": 1, "mcpServers": {"u": {"command": "edited"}, "x": {"command": "hand"}}, "after": [2]})"));

  // Only a left entry: the file does not change.
  EXPECT_FALSE(plan({}, managed, object(R"({"mcpServers": {"u": {"command": "edited"}}})")).file.has_value());
}

// "nope" has no catalog entry and is reported unknown, while "k" is refused for API_KEY. Neither
// entry is removed or left, the managed record comes out empty, and the file is not rewritten.
TEST(McpWrite, UnwritableNamesLeaveTheirEntriesAlone) {
  const JSONObject managed = managedRecord({{"k", R"({"command": "k"})"}, {"nope", R"({"command": "n"})"}});
  const JSONObject file = object(R"({"mcpServers": {"k": {"command": "k"}, "nope": {"command": "n"}}})");
  const McpWrite result = plan({"nope", "k"}, managed, file);
  EXPECT_EQ(result.unknown, std::vector<std::string>{"nope"});
  EXPECT_EQ(result.refused, (std::vector<McpWrite::NotFilled>{{"k", "API_KEY"}}));
  EXPECT_TRUE(result.remove.empty());
  EXPECT_TRUE(result.left.empty());
  EXPECT_EQ(result.managed, JSONObject{});
  EXPECT_FALSE(result.file.has_value());
}

TEST(McpWrite, FileShapesAndPlacement) {
  // "mcpServers" of another kind is replaced in its place; so is a server whose value is not
  // an object.
  const McpWrite notAnObject = plan({"t"}, {}, object(R"({"a": 1, "mcpServers": [], "z": 2})"));
  EXPECT_EQ(notAnObject.file->keys(), (std::vector<std::string>{"a", "mcpServers", "z"}));
  // A server whose value is the text "x" counts as absent, so "t" is added and keeps its slot
  // between "q" and "r".
  const McpWrite notAnEntry = plan({"t"}, {}, object(R"({"mcpServers": {"q": {}, "t": "x", "r": {}}})"));
  EXPECT_EQ(notAnEntry.write, (std::vector<Written>{{"t", McpWrite::Change::add}}));
  EXPECT_EQ(notAnEntry.file->getValue("mcpServers")->ifObject()->keys(), (std::vector<std::string>{"q", "t", "r"}));
  // A file without "mcpServers" gets it last.
  EXPECT_EQ(plan({"t"}, {}, object(R"({"a": 1})")).file->keys(), (std::vector<std::string>{"a", "mcpServers"}));
}

TEST(McpWrite, SettingsApproveManagedServersWithTheirPermissions) {
  // Settings come from the managed record alone. Every managed name is enabled in record order,
  // even one the catalog lacks. Allow lists are merged with the duplicate "b" kept once, t's
  // non-list deny becomes empty, and u supplies ask.
  EXPECT_EQ(Mcp::settings(writeCatalog, managedRecord({{"t", "{}"}, {"unknown", "{}"}, {"u", "{}"}})),
            object(R"({"enabledMcpjsonServers": ["t", "unknown", "u"],
                       "permissions": {"allow": ["b", "c", "a"], "deny": [], "ask": ["q"]}})"));
  // A server without permissions adds no "permissions" key, and an empty record gives an empty
  // object.
  EXPECT_EQ(Mcp::settings(writeCatalog, managedRecord({{"s", "{}"}})), object(R"({"enabledMcpjsonServers": ["s"]})"));
  EXPECT_EQ(Mcp::settings(writeCatalog, {}), JSONObject{});
}

TEST(McpWrite, RawTexts) {
  for (const auto change : {McpWrite::Change::add, McpWrite::Change::update, McpWrite::Change::replace}) {
    EXPECT_EQ(mcpChangeFromRaw(rawValue(change)), change);
  }
  for (const auto reason : {McpWrite::Reason::changed, McpWrite::Reason::own}) {
    EXPECT_EQ(mcpReasonFromRaw(rawValue(reason)), reason);
  }
  EXPECT_EQ(rawValue(McpWrite::Change::replace), "replace");
  EXPECT_EQ(rawValue(McpWrite::Reason::changed), "changed");
  // "Add" with a capital letter and the empty text are both rejected.
  EXPECT_FALSE(mcpChangeFromRaw("Add").has_value());
  EXPECT_FALSE(mcpReasonFromRaw("").has_value());
}
