#include "settings/layer_merge.hpp"

#include <algorithm>

namespace qv::Layers {

namespace {

std::ptrdiff_t positionIn(const std::vector<JSONValue>& list, const JSONValue& value) {
  const auto it = std::find(list.begin(), list.end(), value);
  return it == list.end() ? -1 : it - list.begin();
}

// Whether the later value replaces the present one under a `strictest` list: a present value
// outside the list never holds; a new value outside the list, or less strict, is dropped.
bool strictestTakesNew(const std::vector<JSONValue>& list, const JSONValue& present, const JSONValue& next) {
  const auto presentAt = positionIn(list, present);
  if (presentAt < 0) return true;
  const auto nextAt = positionIn(list, next);
  return nextAt >= presentAt;
}

}  // namespace

JSONObject merge(std::span<const JSONObject> layers, const MergeRules& rules) {
  JSONObject result;
  KeyPath prefix;
  for (const auto& layer : layers) mergeLayer(layer, result, prefix, rules);
  return result;
}

void mergeLayer(const JSONObject& layer, JSONObject& result, KeyPath& prefix, const MergeRules& rules) {
  for (const auto& [key, value] : layer.members) {
    prefix.push_back(key);
    const MergeRule* rule = nullptr;
    if (!rules.empty()) {
      const auto found = rules.find(keyPathText(prefix));
      if (found != rules.end()) rule = &found->second;
    }
    JSONValue* present = result.getValue(key);
    if (rule && rule->name == MergeRule::Name::replace) {
      result.setValue(value, key);
    } else if (rule && rule->name == MergeRule::Name::strictest) {
      if (!present || strictestTakesNew(rule->values, *present, value)) result.setValue(value, key);
    } else if (!present) {
      result.setValue(value, key);
    } else if (present->isArray() && value.isArray()) {
      *present = union_(*present->ifArray(), *value.ifArray());
    } else if (present->isObject() && value.isObject()) {
      // Merged in place: the member keeps its position, and deeper rules apply.
      mergeLayer(*value.ifObject(), *present->ifObject(), prefix, rules);
    } else {
      *present = value;
    }
    prefix.pop_back();
  }
}

JSONValue::Array union_(const JSONValue::Array& earlier, const JSONValue::Array& later) {
  JSONValue::Array out = earlier;
  for (const auto& item : later) {
    if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
  }
  return out;
}

}  // namespace qv::Layers
