#pragma once
// Lenient reading of shipped catalogs whose items are read one by one: an item that lacks a
// required member is left out and the others load; optional members of another kind fall back
// to their defaults.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_value.hpp"

namespace qv::Catalog {

// The document's root object; none when the bytes are not UTF-8, not JSON or not an object.
std::optional<JSONObject> rootObject(std::string_view bytes);
// The member's text, or `fallback` when it is absent or not a string.
std::string stringMember(const JSONObject& object, std::string_view key, std::string fallback = {});
// The items of the member's list that `decode` turns into values, in order; empty when the
// member is absent or not a list. `decode` takes a JSONValue and gives an optional item.
template <class Decode>
auto listItems(const JSONObject& object, std::string_view key, Decode decode) {
  std::vector<typename decltype(decode(std::declval<const JSONValue&>()))::value_type> items;
  const JSONValue* list = object.getValue(key);
  if (!list || !list->ifArray()) return items;
  for (const JSONValue& item : *list->ifArray()) {
    if (auto decoded = decode(item)) items.push_back(std::move(*decoded));
  }
  return items;
}
// The member "version" when it is a number written as a whole number in the 64-bit range.
std::optional<std::int64_t> versionMember(const JSONObject& object);

}  // namespace qv::Catalog
