/*
 * Loads the CI template set shipped as the "ci-templates" JSON resource and decodes it strictly
 * into CITemplates. decode parses the object, requires a string "version" and two arrays of
 * objects, "files" and "optional", then requires string "path" and "template" (and "key" for
 * optional ones) on every element. One missing or mistyped member anywhere yields no set at all.
 * shared builds the set once in a function-local static and falls back to version "0" with no
 * templates when the lookup or the decoding fails.
 */
#include "ci/ci_templates.hpp"

#include "json/json_value.hpp"
#include "resources/resource_bundle.hpp"

namespace qv {

namespace {

// The member's string, or null when the member is absent or is not a string.
const JSONString* stringMember(const JSONObject& object, std::string_view key) {
  const JSONValue* value = object.getValue(key);
  return value ? value->ifString() : nullptr;
}

// The objects of an array member, or none when the member or any element has another type.
std::optional<std::vector<const JSONObject*>> objectsMember(const JSONObject& object, std::string_view key) {
  const JSONValue* value = object.getValue(key);
  const auto* items = value ? value->ifArray() : nullptr;
  if (!items) return std::nullopt;
  std::vector<const JSONObject*> out;
  for (const JSONValue& item : *items) {
    const JSONObject* element = item.ifObject();
    // One element of another type rejects the whole list rather than being skipped, so decode
    // fails instead of keeping part of the set.
    if (!element) return std::nullopt;
    out.push_back(element);
  }
  return out;
}

}  // namespace

CITemplates CITemplates::fallback() { return CITemplates{"0", {}, {}}; }

std::optional<CITemplates> CITemplates::decode(std::string_view json) {
  const auto parsed = JSONObject::parse(json);
  if (!parsed) return std::nullopt;
  const JSONString* version = stringMember(*parsed, "version");
  const auto files = objectsMember(*parsed, "files");
  const auto optional = objectsMember(*parsed, "optional");
  // All three are checked before anything is built. Empty "files" and "optional" arrays still
  // decode, to a set that isFallback reports as templateless.
  if (!version || !files || !optional) return std::nullopt;

  CITemplates out{*version, {}, {}};
  for (const JSONObject* file : *files) {
    const JSONString* path = stringMember(*file, "path");
    const JSONString* text = stringMember(*file, "template");
    if (!path || !text) return std::nullopt;
    out.files.push_back(File{*path, *text});
  }
  // An optional file needs "key" as well, the member of the configuration that switches it on.
  for (const JSONObject* file : *optional) {
    const JSONString* path = stringMember(*file, "path");
    const JSONString* key = stringMember(*file, "key");
    const JSONString* text = stringMember(*file, "template");
    if (!path || !key || !text) return std::nullopt;
    out.optional.push_back(OptionalFile{*path, *key, *text});
  }
  return out;
}

const CITemplates& CITemplates::shared() {
  // The lambda runs only on the first call; concurrent first calls wait for that one
  // initialization, and every later call returns the same object.
  static const CITemplates templates = [] {
    const auto bytes = resources::lookup("ci-templates", "json");
    if (!bytes) return fallback();
    // A resource that exists but does not decode gives the same fallback as a missing one.
    return decode(*bytes).value_or(fallback());
  }();
  return templates;
}

}  // namespace qv
