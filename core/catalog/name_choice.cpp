/*
 * Implements name choice. The constructor merges the layers, loads the skip set, then chooses the
 * merged list's names first. `bring` adds names later unless they are skipped. `choose` keeps each
 * canonical name once, in first-seen order.
 */
#include "catalog/name_choice.hpp"

#include "settings/layer_merge.hpp"

namespace qv {

NameChoice::NameChoice(std::span<const JSONObject> layers, std::string_view listKey) {
  const JSONObject merged = Layers::merge(layers, MergeRules{});
  for (auto& name : merged.stringList("skip")) skipped_.insert(std::move(name));
  // `choose` is called directly here, bypassing skip, so names a layer lists are never skipped.
  for (const auto& name : merged.stringList(listKey)) choose(name);
}

void NameChoice::bring(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (!skipped_.contains(name)) choose(name);
  }
}

void NameChoice::choose(const std::string& name) {
  // The first spelling of a canonically equal name is the one kept in `names_`.
  if (chosen_.insert(name).second) names_.push_back(name);
}

namespace {

JSONValue stringArray(const std::vector<std::string>& names) {
  JSONValue::Array array;
  array.reserve(names.size());
  for (const auto& name : names) array.emplace_back(name);
  return JSONValue(std::move(array));
}

}  // namespace

JSONObject choiceLayerContent(std::string_view listKey, const std::vector<std::string>& chosen,
                              const std::vector<std::string>& skipped) {
  JSONObject content;
  // Empty lists are left out, so an empty choice gives an empty object.
  if (!chosen.empty()) content.setValue(stringArray(chosen), listKey);
  if (!skipped.empty()) content.setValue(stringArray(skipped), "skip");
  return content;
}

}  // namespace qv
