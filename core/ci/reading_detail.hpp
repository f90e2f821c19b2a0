#pragma once
// The steps of the validation walk as the walk itself calls them: they stop with
// `detail::UnreadableStop` instead of returning a failure.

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

inline std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace qv::CI::detail
