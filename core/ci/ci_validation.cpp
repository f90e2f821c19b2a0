// The validation walk and its checks of the top-level members, the stages and their steps.

#include "ci/ci_validation.hpp"

#include <algorithm>

#include "ci/ci_model.hpp"
#include "ci/reading_detail.hpp"

namespace qv::CI {

using detail::field;
using detail::quoted;
using detail::take;

namespace {

bool isOneOf(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Messages come in the order the header states. take unwraps each JS::Result, and problems runs
// this whole walk inside detail::guarded.
std::vector<std::string> walk(const JSONObject& config) {
  std::vector<std::string> out;

  // Areas: every key counts as an area name for references, valid or not.
  AreaNames areaNames;
  // Keys are added before they are checked, so a step that names an invalid area gets no second
  // message.
  for (const auto& [key, value] : take(JS::entries(config.getValue("areas"), "areas"))) {
    areaNames.insert(key);
    if (!isLowercaseName(key)) out.push_back("The area " + quoted(key) + " is not a lowercase name.");
    // Only a non-empty list passes; both "web": [] and "web": "apps/web" get "has no paths".
    if (!(value.ifArray() && !value.ifArray()->empty())) out.push_back("The area " + quoted(key) + " has no paths.");
  }

  // A present null enters here: it becomes a one-entry list and fails the cron test, while
  // scheduleEntries below takes null for the default.
  if (const JSONValue* schedule = config.getValue("schedule")) {
    const JSONValue::Array lines = schedule->ifArray() ? *schedule->ifArray() : JSONValue::Array{*schedule};
    // Only an empty array reaches this message.
    if (lines.empty()) out.push_back("The schedule has no cron line.");
    for (const JSONValue& line : lines) {
      if (!(line.ifString() && isCronLine(*line.ifString()))) {
        out.push_back("The schedule " + quoted(JS::toString(line)) + " is not a cron line of five fields.");
      }
    }
    if (JS::hasDuplicates(lines)) out.push_back("The schedule has a cron line twice.");
  }
  const std::vector<JSONValue> schedule = scheduleEntries(config);

  for (const auto& [key, value] : take(JS::entries(config.getValue("timeouts"), "timeouts"))) {
    // The scripts read a prototype name off every object, so its value is examined like a stage's.
    if (isOneOf(timeoutStages(), key) || JS::isObjectPrototypeName(key)) {
      // The && short-circuits, so the number is parsed only for an integer; 0 and 361 are out, 1,
      // 30 and 360 are in.
      const bool inRange = JS::isInteger(&value) && [&] {
        const double minutes = *JS::parseNumber(value.ifNumber()->text);
        return minutes >= 1 && minutes <= 360;
      }();
      if (!inRange) out.push_back("The timeout of " + quoted(key) + " is not a number of minutes from 1 to 360.");
    } else {
      out.push_back("The timeout of " + quoted(key) + " is not for one of changes, static, unit, build, e2e.");
    }
  }

  // Null is not a boolean, so "handoffs": null is reported too.
  if (const JSONValue* handoffs = config.getValue("handoffs"); handoffs && !handoffs->isBool()) {
    out.push_back("\"handoffs\" is " + quoted(JS::toString(handoffs)) + "; it is true or false.");
  }
  if (const JSONValue* token = config.getValue("packagesToken"); token && !isVariableName(token)) {
    out.push_back("The packagesToken " + quoted(JS::toString(token)) + " is not an environment variable name.");
  }
  for (const auto& [key, value] : take(JS::entries(config.getValue("env"), "env"))) {
    if (!isVariableName(key)) out.push_back("The variable " + quoted(key) + " is not an environment variable name.");
  }

  for (const auto& [name, value] : take(JS::entries(config.getValue("stages"), "stages"))) {
    if (!isOneOf(stageNames(), name)) {
      out.push_back("The stage " + quoted(name) + " is not one of changes, static, unit, build.");
      // An unknown stage's steps are not checked at all.
      continue;
    }
    const std::string subject = "A step of the stage " + quoted(name);
    for (const JSONValue& step : take(JS::list(&value, "the stage " + name))) {
      // A string step is its own command. A number, list or null also reads itself as the command
      // and fails the string test.
      const JSONValue* run = step.isObject() ? field(step, "run") : &step;
      if (!(run && run->ifString() && isNonBlank(*run->ifString()))) out.push_back(subject + " has nothing to run.");
      // Strings and numbers skip the reference checks; objects, lists and null have their "areas"
      // and "events" read through JS::member.
      if (step.isObject() || step.isArray() || step.isNull()) {
        take(checkAreaNames(subject, take(JS::member(&step, "areas")), areaNames, out));
        take(checkEvents(subject, take(JS::member(&step, "events")), schedule, out));
      }
      if (const JSONValue* env = field(step, "env"); JS::isTruthy(env)) {
        for (const auto& [key, ignored] : take(JS::entries(env, "the env of a step"))) {
          if (!isVariableName(key)) {
            out.push_back(subject + " sets " + quoted(key) + ", which is not an environment variable name.");
          }
        }
      }
    }
  }

  if (const JSONValue* deploy = config.getValue("deploy")) {
    auto found = deployProblems(*deploy);
    out.insert(out.end(), found.begin(), found.end());
  }
  if (const JSONValue* e2e = config.getValue("e2e")) {
    auto found = detail::e2eProblems(*e2e);
    out.insert(out.end(), found.begin(), found.end());
    // The suites' area references are checked after the other e2e problems, so their messages
    // follow them.
    detail::checkSuiteAreas(*e2e, areaNames, out);
  }
  // Jobs come last and are checked against the same area names and schedule as the steps.
  detail::checkJobs(config, areaNames, schedule, out);
  return out;
}

}  // namespace

// The result holds either the message list or the one failure that detail::guarded returns.
JS::Result<std::vector<std::string>> problems(const JSONObject& config) {
  return detail::guarded([&] { return walk(config); });
}

}  // namespace qv::CI
