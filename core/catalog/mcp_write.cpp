/*
 * Plans the new .mcp.json for the chosen MCP servers, along with the settings that approve them.
 * `planWrite` goes through the chosen names once, fills each server's entry from its catalog
 * template and values, and picks an action by comparing the filled, found and managed entries. A
 * second pass over the managed record takes out or leaves entries that are no longer chosen. The
 * file is rebuilt only when something is written or removed, and `settings` is computed from the
 * resulting managed record. The raw-name helpers map the plan's enums to strings and back through
 * fixed tables.
 */
#include "catalog/mcp_write.hpp"

#include <utility>

#include "settings/layer_merge.hpp"
#include "settings/raw_names.hpp"

namespace qv {

namespace {

// Each enumerator pairs with one string, used in both directions by `rawName` and `fromRawName`.
constexpr RawNames<McpWrite::Change, 3> changeNames{
    {{McpWrite::Change::add, "add"}, {McpWrite::Change::update, "update"}, {McpWrite::Change::replace, "replace"}}};
constexpr RawNames<McpWrite::Reason, 2> reasonNames{{{McpWrite::Reason::changed, "changed"}, {McpWrite::Reason::own, "own"}}};

// A member that is present but not an object is treated as absent.
const JSONObject* objectMember(const JSONObject& object, std::string_view key) {
  const JSONValue* value = object.getValue(key);
  return value ? value->ifObject() : nullptr;
}

}  // namespace

std::string_view rawValue(McpWrite::Change change) { return rawName(changeNames, change); }
std::optional<McpWrite::Change> mcpChangeFromRaw(std::string_view text) { return fromRawName(changeNames, text); }
std::string_view rawValue(McpWrite::Reason reason) { return rawName(reasonNames, reason); }
std::optional<McpWrite::Reason> mcpReasonFromRaw(std::string_view text) { return fromRawName(reasonNames, text); }

namespace Mcp {

McpWrite planWrite(std::span<const McpServer> servers, const std::vector<std::string>& chosen, const JSONObject& values,
                   const JSONObject& managed, const std::optional<JSONObject>& file, const NameSet& replacing) {
  // The empty fallback lets `current` always be a valid reference, even without a file or its
  // "mcpServers".
  static const JSONObject noServers;
  const JSONObject* found = file ? objectMember(*file, "mcpServers") : nullptr;
  const JSONObject& current = found ? *found : noServers;

  McpWrite plan;
  // Starting from a copy keeps every entry the plan does not touch as it is.
  JSONObject newServers = current;
  NameSet seen;
  for (const std::string& name : chosen) {
    // Unknown, missing and refused names count as seen: their entries stay untouched.
    if (!seen.insert(name).second) continue;
    const McpServer* server = findServer(name, servers);
    if (!server) {
      plan.unknown.push_back(name);
      continue;
    }
    auto filled = fillEntry(*server, objectMember(values, name));
    if (!filled) {
      // A missing parameter goes to `missing`; every other kind of failure goes to `refused`.
      const Unfilled& reason = filled.error().reason;
      auto& list = reason.kind == Unfilled::Case::missing ? plan.missing : plan.refused;
      list.push_back({name, reason.parameter});
      continue;
    }
    const JSONObject record{{"version", JSONValue(server->version)}, {"entry", *filled}};
    const JSONObject* managedServer = objectMember(managed, name);
    const JSONObject* managedEntry = managedServer ? objectMember(*managedServer, "entry") : nullptr;
    const JSONObject* foundEntry = objectMember(current, name);

    const auto writeEntry = [&](McpWrite::Change change) {
      newServers.setValue(*filled, name);
      plan.write.push_back({name, change});
      plan.managed.setValue(record, name);
    };
    if (!foundEntry) {
      writeEntry(McpWrite::Change::add);
    } else if (*foundEntry == *filled) {
      plan.managed.setValue(record, name);
    } else if (!managedEntry && replacing.contains(name)) {
      writeEntry(McpWrite::Change::replace);
    } else if (!managedEntry) {
      // No record is added, so the entry stays unmanaged.
      plan.asked.push_back({name, McpWrite::Reason::own});
    } else if (*foundEntry == *managedEntry) {
      writeEntry(McpWrite::Change::update);
    } else {
      plan.asked.push_back({name, McpWrite::Reason::changed});
      // The old record is kept so the next plan still sees the entry as changed. The dereference
      // holds because `managedEntry` is only non-null when `managed` has the name.
      plan.managed.setValue(*managed.getValue(name), name);
    }
  }

  for (const auto& [name, record] : managed.members) {
    if (seen.contains(name)) continue;
    const JSONObject* foundEntry = objectMember(current, name);
    // The record is not carried over, so it drops out of the managed record.
    if (!foundEntry) continue;  // already gone from the file: silently forgotten
    const JSONObject* managedServer = record.ifObject();
    const JSONObject* managedEntry = managedServer ? objectMember(*managedServer, "entry") : nullptr;
    if (managedEntry && *managedEntry == *foundEntry) {
      // Setting `nullopt` removes the key.
      newServers.setValue(std::nullopt, name);
      plan.remove.push_back(name);
    } else {
      // The entry stays in the file, but its record is not carried into `plan.managed`, so it is
      // no longer managed.
      plan.left.push_back(name);
    }
  }

  if (!plan.write.empty() || !plan.remove.empty()) {
    // A missing file starts from an empty object. Otherwise `plan.file` stays none.
    plan.file = file.value_or(JSONObject{});
    plan.file->setValue(JSONValue(std::move(newServers)), "mcpServers");
  }
  // The settings come from the new managed record, so only servers managed after this write are
  // approved.
  plan.settings = settings(servers, plan.managed);
  return plan;
}

JSONObject settings(std::span<const McpServer> servers, const JSONObject& managed) {
  // Nothing managed gives an empty object, not an object with an empty list.
  if (managed.isEmpty()) return {};
  static const JSONValue::Array none;
  JSONObject permissions;
  JSONValue::Array enabled;
  for (const auto& [name, record] : managed.members) {
    // Every managed name is enabled, even one the catalog no longer holds. Permissions come only
    // from servers the catalog still holds.
    enabled.emplace_back(name);
    const McpServer* server = findServer(name, servers);
    if (!server) continue;
    for (const auto& [key, granted] : server->permissions.members) {
      const JSONValue* present = permissions.getValue(key);
      // Non-array values on either side count as empty lists, and `Layers::union_` combines each
      // key across servers.
      const JSONValue::Array& earlier = present && present->ifArray() ? *present->ifArray() : none;
      const JSONValue::Array& later = granted.ifArray() ? *granted.ifArray() : none;
      permissions.setValue(JSONValue(Layers::union_(earlier, later)), key);
    }
  }
  JSONObject result{{"enabledMcpjsonServers", JSONValue(std::move(enabled))}};
  if (!permissions.isEmpty()) result.setValue(JSONValue(std::move(permissions)), "permissions");
  return result;
}

}  // namespace Mcp

}  // namespace qv
