/*
 * Holds the fixed CI tables declared in ci_model.hpp: the stage order, the stages that take a
 * time-out, the event names, the default step commands and the default time-outs in minutes. Each
 * is a function-local static that is built once on first use and returned by reference, so all
 * callers share one copy.
 */
#include "ci/ci_model.hpp"

namespace qv::CI {

const std::vector<std::string>& stageNames() {
  static const std::vector<std::string> names{"changes", "static", "unit", "build"};
  return names;
}

const std::vector<std::string>& timeoutStages() {
  static const std::vector<std::string> names{"changes", "static", "unit", "build", "e2e"};
  return names;
}

const std::vector<std::string>& eventNames() {
  static const std::vector<std::string> names{"pull_request", "merge_group", "schedule", "workflow_dispatch"};
  return names;
}

// Keyed with std::less<> so lookups can take a string_view without building a string. "changes"
// maps to an empty step list.
const std::map<std::string, std::vector<std::string>, std::less<>>& defaultSteps() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> steps{
      {"changes", {}},
      {"static", {"npx --no turbo run lint check-types $QVT_TURBO"}},
      {"unit", {"npx --no turbo run test $QVT_TURBO"}},
      {"build", {"npx --no turbo run build $QVT_TURBO"}},
  };
  return steps;
}

const std::map<std::string, int, std::less<>>& defaultTimeouts() {
  static const std::map<std::string, int, std::less<>> minutes{
      {"changes", 5}, {"static", 20}, {"unit", 20}, {"build", 20}, {"e2e", 30}};
  return minutes;
}

}  // namespace qv::CI
