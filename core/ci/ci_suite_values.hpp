#pragma once
// The values of one browser test suite for its copy of the "e2e" region, and the deploy values.

#include <map>
#include <string>
#include <vector>

#include "ci/js_value.hpp"
#include "json/json_value.hpp"

namespace qv::CI {

// Placeholder name to replacement text.
using PlaceholderTable = std::map<std::string, std::string, std::less<>>;

// The fifteen "e2e_" values of one suite. A suite that is not an object reads every member as
// missing.
JS::Result<PlaceholderTable> suiteValues(const JSONValue& suite, const JSONObject& config);

// The deepest folder that holds every output that is not an exclusion ("!…"); "." for none.
std::string commonFolder(const std::vector<std::string>& outputs);

// The six "deploy_" values; a deploy that is not an object reads every member as missing.
PlaceholderTable deployValues(const JSONValue& deploy);

// True when "deploy" is an object with a member "health", whatever its value.
bool deployHasHealth(const JSONObject& config);

}  // namespace qv::CI
