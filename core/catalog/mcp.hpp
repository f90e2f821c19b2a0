#pragma once
// MCP servers: entries of a repository's .mcp.json from the shipped MCP catalog. An MCP layer
// chooses servers under "mcp", refuses servers that agents and skills bring under "skip", and
// gives parameter values under "with" ({"<server>": {"<parameter>": "<text>"}}). A server's
// entry is its catalog template with every {{NAME}} placeholder filled from those values or the
// parameter's default. .mcp.json is committed, so a value that looks like a secret is never
// written into it.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"

namespace qv {

struct McpServer {
  struct Parameter {
    std::string name;
    std::string summary;
    std::optional<std::string> defaultValue;
    friend bool operator==(const Parameter&, const Parameter&) = default;
  };
  // What the entry expects each person to set in their own environment; never filled.
  struct Variable {
    std::string name;
    std::string summary;
    friend bool operator==(const Variable&, const Variable&) = default;
  };

  std::string name;  // identity: the key in .mcp.json and in every layer
  std::int64_t version = 0;
  std::string title;
  std::string summary;
  JSONObject entry;  // the template of the entry under "mcpServers"
  std::vector<Parameter> parameters;
  std::vector<Variable> variables;
  JSONObject permissions;  // permission lists of the settings granted with the server

  // One catalog item; none when it is not an object or lacks a string "name", a "version"
  // written as a whole number or an "entry" object. Other members fall back to defaults.
  static std::optional<McpServer> fromValue(const JSONValue& value);

  bool hasCommand() const { return entry.getValue("command") != nullptr; }

  friend bool operator==(const McpServer&, const McpServer&) = default;
};

struct McpCatalog {
  std::vector<McpServer> servers;

  McpCatalog() = default;
  // The servers of the root's "servers" list that decode, in file order.
  explicit McpCatalog(const JSONObject& root);

  // The shipped catalog, loaded once per process.
  static const std::vector<McpServer>& shared();
  // The shipped catalog; empty when the resource is missing, not UTF-8 or not a JSON object.
  static std::vector<McpServer> load();
  // The resource format; none when the bytes are not UTF-8 or not a JSON object.
  static std::optional<McpCatalog> decode(std::string_view bytes);

  friend bool operator==(const McpCatalog&, const McpCatalog&) = default;
};

namespace Mcp {

// A chosen agent or skill and the MCP servers it brings, in its order.
struct Bringer {
  std::string name;
  std::vector<std::string> servers;
  friend bool operator==(const Bringer&, const Bringer&) = default;
};

// Why an entry cannot be filled: a parameter has no value (`missing`), or its value looks
// like a secret (`refused`).
struct Unfilled {
  enum class Case { missing, refused };
  Case kind = Case::missing;
  std::string parameter;

  static Unfilled missing(std::string parameter) { return {Case::missing, std::move(parameter)}; }
  static Unfilled refused(std::string parameter) { return {Case::refused, std::move(parameter)}; }

  friend bool operator==(const Unfilled&, const Unfilled&) = default;
};

struct UnfilledError {
  Unfilled reason;
  friend bool operator==(const UnfilledError&, const UnfilledError&) = default;
};

// The file in the repository's root.
inline constexpr std::string_view filePath = ".mcp.json";

const McpServer* findServer(std::string_view name, std::span<const McpServer> servers);
// The string items of the layer's "mcp" list.
std::vector<std::string> listedNames(const JSONObject& layer);
// {"mcp": chosen, "skip": skip, "with": values}, each member only when it is not empty.
JSONObject layerContent(const std::vector<std::string>& chosen, const std::vector<std::string>& skip,
                        const JSONObject& values);
// The merged "mcp" list of the layers, then the servers the agents and then the skills bring
// unless the merged "skip" holds them; each name once, at its first place.
std::vector<std::string> chosenNames(std::span<const JSONObject> layers, std::span<const Bringer> agentBringers,
                                     std::span<const Bringer> skillBringers);
// The merged "with" objects of the layers: a later layer wins per server and parameter.
JSONObject chosenValues(std::span<const JSONObject> layers);
// True when a value for the named parameter must not be written: it has the form of a known
// secret, or the name says secret and the value has the shape of one (a "$VAR" reference
// passes).
bool looksLikeSecret(std::string_view value, std::string_view parameterName);
// The server's entry with its placeholders filled. `values` is the server's member of the
// merged "with" object; a member that is not a string counts as absent. The first parameter
// in catalog order without a value, or with a value that looks like a secret, is the error.
std::expected<JSONObject, UnfilledError> fillEntry(const McpServer& server, const JSONObject* values);

}  // namespace Mcp

}  // namespace qv
