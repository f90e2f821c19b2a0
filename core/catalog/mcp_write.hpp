#pragma once
// The plan of a repository's .mcp.json for its chosen MCP servers, and the settings that go
// with them. Each server compares the entry filled now, the entry in the file and the entry
// written last time (the managed record): an entry somebody wrote or changed by hand is never
// written over, unless the system never wrote it and the person chose to replace it; an entry
// no longer chosen is taken out only when unchanged since it was written.
//
// The managed record: {"<server>": {"version": n, "entry": {...}}}.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "catalog/mcp.hpp"
#include "json/json_value.hpp"
#include "text/unicode_text.hpp"

namespace qv {

struct McpWrite {
  // A chosen server that cannot be written, and the first parameter that stops it.
  struct NotFilled {
    std::string name;
    std::string parameter;
    friend bool operator==(const NotFilled&, const NotFilled&) = default;
  };
  // `add`: the file had no entry of this name; `update`: the file's entry was still the one
  // written last time; `replace`: an entry the system never wrote, replaced by choice.
  enum class Change { add, update, replace };
  // `changed`: edited after the system wrote it; `own`: the system never wrote it.
  enum class Reason { changed, own };
  struct Written {
    std::string name;
    Change change = Change::add;
    friend bool operator==(const Written&, const Written&) = default;
  };
  struct Asked {
    std::string name;
    Reason reason = Reason::own;
    friend bool operator==(const Asked&, const Asked&) = default;
  };

  std::vector<NotFilled> missing;
  std::vector<NotFilled> refused;
  std::vector<Written> write;
  std::vector<Asked> asked;
  std::vector<std::string> remove;   // unchanged entries no longer chosen, taken out
  std::vector<std::string> left;     // changed entries no longer chosen, kept
  std::vector<std::string> unknown;  // chosen names the catalog does not hold
  JSONObject managed;                // the managed record after the write
  std::optional<JSONObject> file;    // the whole new .mcp.json; none when it does not change
  JSONObject settings;               // what the repository's settings must say about the servers

  friend bool operator==(const McpWrite&, const McpWrite&) = default;
};

std::string_view rawValue(McpWrite::Change change);
std::optional<McpWrite::Change> mcpChangeFromRaw(std::string_view text);
std::string_view rawValue(McpWrite::Reason reason);
std::optional<McpWrite::Reason> mcpReasonFromRaw(std::string_view text);

namespace Mcp {

using NameSet = std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>;

// `chosen` from `chosenNames`, `values` from `chosenValues`, `managed` the record of the last
// write (empty when none), `file` the current .mcp.json (none when missing or blank), and
// `replacing` the servers whose hand-written entry the person chose to replace.
McpWrite planWrite(std::span<const McpServer> servers, const std::vector<std::string>& chosen, const JSONObject& values,
                   const JSONObject& managed, const std::optional<JSONObject>& file, const NameSet& replacing);
// {"enabledMcpjsonServers": [managed names], "permissions": {...}}: the managed servers
// approved, with the union of their catalog permissions; an empty object when nothing is
// managed.
JSONObject settings(std::span<const McpServer> servers, const JSONObject& managed);

}  // namespace Mcp

}  // namespace qv
