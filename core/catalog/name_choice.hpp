#pragma once
// How every catalog kind chooses its item names from a stack of its layers: merge the layers
// with no per-key rules, take the merged list of the kind, then the names that chosen items of
// other kinds bring unless the merged "skip" list holds them, each name once at its first
// place. "skip" never removes a name that a layer lists itself.

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "json/json_value.hpp"
#include "text/unicode_text.hpp"

namespace qv {

class NameChoice {
 public:
  NameChoice(std::span<const JSONObject> layers, std::string_view listKey);

  // Adds the brought names that are not skipped and not chosen yet.
  void bring(const std::vector<std::string>& names);
  const std::vector<std::string>& names() const { return names_; }

 private:
  using NameSet = std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>;
  NameSet skipped_;
  NameSet chosen_;
  std::vector<std::string> names_;

  void choose(const std::string& name);
};

// The first catalog item with that name.
template <class Item>
const Item* findByName(std::string_view name, std::span<const Item> catalog) {
  for (const Item& item : catalog) {
    if (text::canonicallyEqual(item.name, name)) return &item;
  }
  return nullptr;
}

// The items found for the names and the names the catalog lacks, each name once, in order of
// first appearance.
template <class Item>
std::pair<std::vector<Item>, std::vector<std::string>> resolveByName(std::span<const Item> catalog,
                                                                     const std::vector<std::string>& names) {
  std::pair<std::vector<Item>, std::vector<std::string>> result;
  std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual> seen;
  for (const auto& name : names) {
    if (!seen.insert(name).second) continue;
    if (const Item* item = findByName(name, catalog)) {
      result.first.push_back(*item);
    } else {
      result.second.push_back(name);
    }
  }
  return result;
}

// {listKey: chosen, "skip": skipped}, each member only when its list is not empty.
JSONObject choiceLayerContent(std::string_view listKey, const std::vector<std::string>& chosen,
                              const std::vector<std::string>& skipped);

}  // namespace qv
