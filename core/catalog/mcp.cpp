/*
 * Reads the shipped MCP catalog into `McpServer` records and implements the `Mcp` operations over
 * layers. `fromValue` decodes each catalog item, `McpCatalog` gathers them from the root's
 * "servers" list, and `shared` caches one load per process. Name choice merges the layers' "mcp"
 * lists and then adds what agents and skills bring. `fillEntry` takes each parameter's value from
 * the merged "with" object or the parameter's default. It refuses values that look like secrets
 * and then replaces the {{NAME}} placeholders in every string of the server's entry template.
 */
#include "catalog/mcp.hpp"

#include <utility>

#include "catalog/catalog_items.hpp"
#include "catalog/name_choice.hpp"
#include "resources/resource_bundle.hpp"
#include "settings/layer_merge.hpp"
#include "settings/settings_validator.hpp"

namespace qv {

namespace {

// A list item that is an object with a string "name", made into an item from its name,
// its summary and its fields.
template <class Make>
auto namedItems(const JSONObject& object, std::string_view key, Make make) {
  // Items that are not objects or lack a string "name" give none here. The summary and the whole
  // object go to `make` for the kind-specific fields.
  return Catalog::listItems(object, key, [&](const JSONValue& item) {
    const JSONObject* fields = item.ifObject();
    const JSONValue* name = fields ? fields->getValue("name") : nullptr;
    using Item = decltype(make(std::string{}, std::string{}, JSONObject{}));
    if (!name || !name->ifString()) return std::optional<Item>();
    return std::optional<Item>(make(*name->ifString(), Catalog::stringMember(*fields, "summary"), *fields));
  });
}

}  // namespace

std::optional<McpServer> McpServer::fromValue(const JSONValue& value) {
  const JSONObject* object = value.ifObject();
  if (!object) return std::nullopt;
  const JSONValue* name = object->getValue("name");
  // A missing "version", or one that is not a whole number, rejects the whole server along with
  // the other required members.
  const std::optional<std::int64_t> version = Catalog::versionMember(*object);
  const JSONValue* entry = object->getValue("entry");
  if (!name || !name->ifString() || !version || !entry || !entry->ifObject()) return std::nullopt;

  McpServer server;
  server.name = *name->ifString();
  server.version = *version;
  // The title falls back to the server's name when absent.
  server.title = Catalog::stringMember(*object, "title", server.name);
  server.summary = Catalog::stringMember(*object, "summary");
  server.entry = *entry->ifObject();
  server.parameters = namedItems(*object, "parameters", [](std::string name, std::string summary, const JSONObject& fields) {
    // Only a string "default" counts. Any other type leaves the parameter without a default, so a
    // value must then be given.
    const JSONValue* fallback = fields.getValue("default");
    std::optional<std::string> defaultValue;
    if (fallback && fallback->ifString()) defaultValue = *fallback->ifString();
    return Parameter{std::move(name), std::move(summary), std::move(defaultValue)};
  });
  server.variables = namedItems(*object, "variables", [](std::string name, std::string summary, const JSONObject&) {
    return Variable{std::move(name), std::move(summary)};
  });
  // Permissions are optional; a non-object value is ignored and leaves them empty.
  if (const JSONValue* permissions = object->getValue("permissions"); permissions && permissions->ifObject()) {
    server.permissions = *permissions->ifObject();
  }
  return server;
}

McpCatalog::McpCatalog(const JSONObject& root) : servers(Catalog::listItems(root, "servers", McpServer::fromValue)) {}

std::optional<McpCatalog> McpCatalog::decode(std::string_view bytes) {
  const std::optional<JSONObject> root = Catalog::rootObject(bytes);
  if (!root) return std::nullopt;
  return McpCatalog(*root);
}

std::vector<McpServer> McpCatalog::load() { return resources::loadCatalog<McpCatalog>("mcp-catalog", "json", decode).servers; }

const std::vector<McpServer>& McpCatalog::shared() {
  // A function-local static: the resource is loaded on the first call and reused afterwards.
  static const std::vector<McpServer> servers = load();
  return servers;
}

namespace Mcp {

const McpServer* findServer(std::string_view name, std::span<const McpServer> servers) { return findByName(name, servers); }

std::vector<std::string> listedNames(const JSONObject& layer) { return layer.stringList("mcp"); }

JSONObject layerContent(const std::vector<std::string>& chosen, const std::vector<std::string>& skip,
                        const JSONObject& values) {
  JSONObject content = choiceLayerContent("mcp", chosen, skip);
  // "with" is added only when there are values, next to the list members that `choiceLayerContent`
  // writes.
  if (!values.isEmpty()) content.setValue(values, "with");
  return content;
}

std::vector<std::string> chosenNames(std::span<const JSONObject> layers, std::span<const Bringer> agentBringers,
                                     std::span<const Bringer> skillBringers) {
  NameChoice choice(layers, "mcp");
  for (const auto& bringer : agentBringers) choice.bring(bringer.servers);
  for (const auto& bringer : skillBringers) choice.bring(bringer.servers);
  return choice.names();
}

JSONObject chosenValues(std::span<const JSONObject> layers) {
  // Only the "with" objects take part: a layer's other members never reach the values.
  std::vector<JSONObject> withs;
  // Each layer is reduced to a fresh object holding only its "with", and a non-object "with"
  // counts as absent. `Layers::merge` with default rules then combines just those.
  withs.reserve(layers.size());
  for (const JSONObject& layer : layers) {
    JSONObject only;
    if (const JSONValue* with = layer.getValue("with"); with && with->isObject()) only.setValue(*with, "with");
    withs.push_back(std::move(only));
  }
  const JSONObject merged = Layers::merge(withs, MergeRules{});
  const JSONValue* with = merged.getValue("with");
  // A missing or non-object merged "with" gives an empty object.
  return with && with->ifObject() ? *with->ifObject() : JSONObject{};
}

bool looksLikeSecret(std::string_view value, std::string_view parameterName) {
  // A value in a known secret form is refused whatever the parameter is called. Otherwise, both
  // the name and the value must point to a secret.
  if (SettingsValidator::matchesSecretForm(value)) return true;
  return SettingsValidator::keyNamesASecret(parameterName) && SettingsValidator::valueLooksSecret(value);
}

namespace {

// A placeholder ("{{NAME}}") and the text that replaces it.
using Filling = std::pair<std::string, std::string>;

// Every occurrence of each placeholder replaced by its text, parameter by parameter; a
// replaced text is not searched again for the same placeholder.
std::string fillText(std::string text, std::span<const Filling> fillings) {
  for (const auto& [placeholder, value] : fillings) {
    std::size_t at = text.find(placeholder);
    while (at != std::string::npos) {
      text.replace(at, placeholder.size(), value);
      // The search resumes after the inserted text, so a value that holds its own placeholder is
      // not replaced again. For example, "{{A}}-{{A}}" with A = "x" gives "x-x". A later
      // placeholder inside an earlier value is still filled, because each placeholder scans the
      // whole text.
      at = text.find(placeholder, at + value.size());
    }
  }
  return text;
}

// Recurses through arrays and object member values. Object keys, numbers, booleans and nulls stay
// unchanged.
JSONValue fillValue(const JSONValue& value, std::span<const Filling> fillings) {
  if (const JSONString* text = value.ifString()) return JSONValue(fillText(*text, fillings));
  if (const JSONValue::Array* list = value.ifArray()) {
    JSONValue::Array filled;
    filled.reserve(list->size());
    for (const JSONValue& item : *list) filled.push_back(fillValue(item, fillings));
    return JSONValue(std::move(filled));
  }
  if (const JSONObject* object = value.ifObject()) {
    JSONObject filled;
    filled.members.reserve(object->members.size());
    for (const auto& [key, member] : object->members) filled.members.push_back({key, fillValue(member, fillings)});
    return JSONValue(std::move(filled));
  }
  return value;
}

}  // namespace

std::expected<JSONObject, UnfilledError> fillEntry(const McpServer& server, const JSONObject* values) {
  std::vector<Filling> fillings;
  fillings.reserve(server.parameters.size());
  for (const McpServer::Parameter& parameter : server.parameters) {
    // With `values` null, every parameter must have a default.
    const JSONValue* given = values ? values->getValue(parameter.name) : nullptr;
    std::string text;
    // A given value that is not a string falls through to the default, as if absent.
    if (given && given->ifString()) {
      text = *given->ifString();
    } else if (parameter.defaultValue) {
      text = *parameter.defaultValue;
    } else {
      return std::unexpected(UnfilledError{Unfilled::missing(parameter.name)});
    }
    // Defaults pass the same secret check as given values.
    if (looksLikeSecret(text, parameter.name)) return std::unexpected(UnfilledError{Unfilled::refused(parameter.name)});
    fillings.emplace_back("{{" + parameter.name + "}}", std::move(text));
  }
  // The entry is an object, and `fillValue` keeps objects as objects, so `ifObject` is not null
  // here.
  JSONValue filled = fillValue(JSONValue(server.entry), fillings);
  return std::move(*filled.ifObject());
}

}  // namespace Mcp

}  // namespace qv
