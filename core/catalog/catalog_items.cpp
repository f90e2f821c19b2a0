/*
 * Small helpers for lenient catalog reading: they extract the root object and read a string or
 * version member, giving a fallback or none instead of failing.
 */
#include "catalog/catalog_items.hpp"

#include "json/json_locations.hpp"
#include "json/json_record.hpp"
#include "text/utf8.hpp"

namespace qv::Catalog {

std::optional<JSONObject> rootObject(std::string_view bytes) {
  // Invalid UTF-8 is rejected before parsing, so the parser only sees valid text.
  if (!text::isValidUtf8(bytes)) return std::nullopt;
  auto root = JSONLocations::parse(bytes);
  if (!root) return std::nullopt;
  JSONValue value = std::move(*root).value();
  // A root that parses but is an array or a scalar gives none.
  if (JSONObject* object = value.ifObject()) return std::move(*object);
  return std::nullopt;
}

std::string stringMember(const JSONObject& object, std::string_view key, std::string fallback) {
  const JSONValue* value = object.getValue(key);
  return value && value->ifString() ? value->ifString()->str() : std::move(fallback);
}

std::optional<std::int64_t> versionMember(const JSONObject& object) {
  const JSONValue* value = object.getValue("version");
  const JSONNumber* number = value ? value->ifNumber() : nullptr;
  return number ? JSONRecordReader::integerLiteral(*number) : std::nullopt;
}

}  // namespace qv::Catalog
