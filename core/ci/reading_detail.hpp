#pragma once
// Shared by the validation and the value builders: the steps of the walk as the walk itself
// calls them (they stop with `detail::UnreadableStop` instead of returning a failure) and the
// small readings of values they all use.

#include <string>
#include <vector>

#include "ci/ci_text_rules.hpp"
#include "ci/ci_validation.hpp"
#include "ci/unreadable_stop.hpp"

namespace qv::CI::detail {

// The suites of "e2e": a list's items, none when absent, else the one value.
std::vector<JSONValue> suitesOf(const JSONValue* e2e);

std::vector<std::string> suiteProblems(const JSONValue& suite);
std::vector<std::string> e2eProblems(const JSONValue& e2e);
SecretPairs suiteSecrets(const JSONValue& suite);
SecretPairs e2eSecrets(const JSONValue* e2e);
void checkSuiteAreas(const JSONValue& e2e, const AreaNames& areaNames, std::vector<std::string>& messages);
void checkJobs(const JSONObject& config, const AreaNames& areaNames, const std::vector<JSONValue>& schedule,
               std::vector<std::string>& messages);

// A member of an object value; undefined for every other kind.
inline const JSONValue* field(const JSONValue& value, std::string_view key) {
  const JSONObject* object = value.ifObject();
  return object ? object->getValue(key) : nullptr;
}

// Neither absent nor null.
inline bool isPresent(const JSONValue* value) { return value && !value->isNull(); }

// A text of at least one code unit, or a list of at least one item.
inline bool isNonEmpty(const JSONValue* value) {
  if (!value) return false;
  if (const JSONString* text = value->ifString()) return !text->empty();
  if (const auto* items = value->ifArray()) return !items->empty();
  return false;
}

inline std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace qv::CI::detail
