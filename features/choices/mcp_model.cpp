#include "choices/mcp_model.hpp"

namespace qv {

namespace {

// The member of `object` named `key` when it is an object; an empty object otherwise.
JSONObject objectMember(const JSONObject& object, std::string_view key) {
  const JSONValue* member = object.getValue(key);
  return member && member->ifObject() ? *member->ifObject() : JSONObject{};
}

std::optional<std::string> parameterValue(const JSONObject& with, std::string_view parameter,
                                          std::string_view server) {
  const JSONValue* values = with.getValue(server);
  const JSONValue* value = values && values->ifObject() ? values->ifObject()->getValue(parameter) : nullptr;
  if (!value || !value->ifString()) return std::nullopt;
  return *value->ifString();
}

}  // namespace

McpModel::McpModel(LayerTarget target, std::vector<LayerTarget> lower, std::shared_ptr<Backend> backend, Tasks& tasks,
                   McpCatalog catalog, AgentCatalog agents, SkillCatalog skills)
    : BroughtItemsModel(target, std::move(lower), std::move(backend), tasks, std::move(catalog), std::move(agents),
                        std::move(skills)) {}

void McpModel::lowerReadsEnd(const std::vector<JSONObject>& contents) {
  set(inheritedValues_, Mcp::chosenValues(contents));
}

std::vector<McpModel::Row> McpModel::rows() const {
  auto rows = BroughtItemsModel::rows();
  // This layer's values over the lower ones.
  const JSONObject layers[] = {JSONObject{{"with", inheritedValues_}}, content()};
  const JSONObject values = Mcp::chosenValues(layers);
  for (auto& row : rows) {
    const JSONValue* given = values.getValue(row.server.name);
    const auto filled = Mcp::fillEntry(row.server, given ? given->ifObject() : nullptr);
    if (!filled) row.unfilled = filled.error().reason;
  }
  return rows;
}

JSONObject McpModel::values() const { return objectMember(content(), "with"); }

std::optional<std::string> McpModel::ownValue(std::string_view parameter, std::string_view server) const {
  return parameterValue(values(), parameter, server);
}

std::optional<std::string> McpModel::inheritedValue(std::string_view parameter, std::string_view server) const {
  return parameterValue(inheritedValues_, parameter, server);
}

bool McpModel::setValue(std::string_view value, std::string_view parameter, std::string_view server) {
  const bool refused = !value.empty() && Mcp::looksLikeSecret(value, parameter);
  if (refused) value = {};
  const JSONObject start = content();
  JSONObject with = objectMember(start, "with");
  JSONObject values = objectMember(with, server);
  values.setValue(value.empty() ? std::nullopt : std::optional<JSONValue>(value), parameter);
  with.setValue(values.isEmpty() ? std::nullopt : std::optional<JSONValue>(std::move(values)), server);
  JSONObject changed = start;
  changed.setValue(with.isEmpty() ? std::nullopt : std::optional<JSONValue>(std::move(with)), "with");
  if (!(changed == start)) writeContent(changed);
  return !refused;
}

}  // namespace qv
