#pragma once
// The merge of a stack of settings layers, lowest scope first: a later layer wins for scalars,
// objects merge member by member, lists are joined without repeats, and a key's rule may say
// otherwise (`replace` takes the later value whole, `strictest` keeps the stricter one).

#include <span>

#include "json/json_value.hpp"
#include "settings/merge_rule.hpp"

namespace qv::Layers {

// The merged object of the layers, earliest first; an empty list gives an empty object.
JSONObject merge(std::span<const JSONObject> layers, const MergeRules& rules);

// Merges one layer into `result`; `prefix` holds the keys leading to these objects.
void mergeLayer(const JSONObject& layer, JSONObject& result, KeyPath& prefix, const MergeRules& rules);

// The earlier list unchanged, then each later item that no item so far equals.
JSONValue::Array union_(const JSONValue::Array& earlier, const JSONValue::Array& later);

}  // namespace qv::Layers
