#pragma once
// Taking MCP servers written by hand in a repository's .mcp.json into its MCP layer. A found
// entry that has the shape of a catalog server's template gives back the texts that stand in
// place of the template's {{NAME}} placeholders; accepting the offer chooses the server in the
// layer and stores those values under "with", so that the next plan fills the very same entry
// and takes it under management without rewriting it. A server whose values look like secrets
// is never offered: layers are stored on the backend.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/mcp.hpp"
#include "json/json_value.hpp"

namespace qv::McpAdopt {

struct Offer {
  std::string name;  // a catalog server
  bool choose = false;  // the layers do not choose it yet
  JSONObject with;      // parameter name -> text read from the file
  friend bool operator==(const Offer&, const Offer&) = default;
};

// Placeholder name -> the text found in its place, for a whole entry.
using Captured = std::map<std::string, std::string, std::less<>>;

// One offer per catalog server, in catalog order, whose entry in `found` (the "mcpServers"
// object of the current .mcp.json) matches its template, is not in the managed record, holds
// no value that looks like a secret, and has something to take in.
std::vector<Offer> offers(std::span<const McpServer> servers, std::span<const JSONObject> layers,
                          const JSONObject& managed, const JSONObject& found);
// The layer with the offers' names added to "mcp" and their values set under "with"; every
// other member stays as it is.
JSONObject apply(const JSONObject& layer, std::span<const Offer> offers);
// The placeholder texts of a found value that matches the server's entry template.
std::optional<Captured> capturedValues(const McpServer& server, const JSONValue& value);
// Whether a found value has the template's shape: same kinds, same keys, same list lengths,
// equal plain values, and strings that match `matchesText`. One placeholder must capture the
// same text wherever it appears.
bool matches(const JSONValue& pattern, const JSONValue& value, Captured& captured);
// Whether the text is the template with some text in place of each placeholder. Each
// placeholder takes as little as the rest of the template allows.
bool matchesText(std::string_view pattern, std::string_view text, Captured& captured);

}  // namespace qv::McpAdopt
