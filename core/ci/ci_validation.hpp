#pragma once
// The validation of `.github/ci.json`: every problem as one sentence for the person, in a fixed
// order, or one reason when the configuration cannot be read the way the CI scripts read it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ci/ci_text_rules.hpp"
#include "ci/js_value.hpp"
#include "json/json_value.hpp"

namespace qv::CI {

// A secret's name with what stands in for it when the secret is empty (null for none).
using SecretPairs = std::vector<std::pair<std::string, JSONValue>>;

// Every problem of the configuration, in the order areas, schedule, timeouts, handoffs,
// packagesToken, env, stages, deploy, e2e, jobs; empty when it is valid.
JS::Result<std::vector<std::string>> problems(const JSONObject& config);

// The checks of "deploy" (never fails) and of the browser test suites.
std::vector<std::string> deployProblems(const JSONValue& deploy);
JS::Result<std::vector<std::string>> suiteProblems(const JSONValue& suite);
JS::Result<std::vector<std::string>> e2eProblems(const JSONValue& e2e);

// The secrets one suite reads, and those of every suite of "e2e" (absent: none), each name once.
JS::Result<SecretPairs> suiteSecrets(const JSONValue& suite);
JS::Result<SecretPairs> e2eSecrets(const JSONValue* e2e);

// The levels a GitHub token permission takes; none for an unknown permission. A name that every
// JavaScript object has fails, as the scripts would read it off the object's prototype.
JS::Result<std::optional<std::vector<std::string>>> permissionLevels(std::string_view name);

// The names of the jobs of the "e2e" stage, which the repository's own jobs must not take.
std::vector<std::string> e2eJobNames(const JSONValue* e2e);

}  // namespace qv::CI
