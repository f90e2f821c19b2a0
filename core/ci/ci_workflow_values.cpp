/*
 * Builds the YAML texts that replace a workflow template's placeholders, reading them from the CI
 * configuration object through the JavaScript value rules of JS. The private helpers stepText and
 * jobText render one step or one job call and call stop on malformed input. The public builders
 * that return JS::Result run them inside detail::guarded. stageSteps feeds each step the areas
 * expression of its stage. stagesPermissions and stagesSecrets go through jobList and merge what
 * all configured jobs ask for into one block for the stages.
 */
#include "ci/ci_workflow_values.hpp"

#include <algorithm>

#include "ci/ci_model.hpp"
#include "ci/ci_text_pieces.hpp"
#include "ci/reading_detail.hpp"
#include "json/json_writer.hpp"

namespace qv::CI {

using detail::field;
using detail::isNonEmpty;
using detail::isPresent;
using detail::stop;
using detail::take;

namespace {

std::string joinLines(const std::vector<std::string>& lines) { return joinTexts(lines, "\n"); }

// The object's member, or undefined when "stages" or "timeouts" is not an object.
const JSONValue* nestedMember(const JSONObject& config, std::string_view table, std::string_view key) {
  const JSONValue* value = config.getValue(table);
  return value ? field(*value, key) : nullptr;
}

// Renders one step as a YAML list item indented six spaces, ending in a line feed so that steps
// can be concatenated directly.
std::string stepText(const JSONValue& step, std::string_view expression) {
  JSONObject fromCommand;
  // A plain string step is wrapped into a local object under "run", so both step forms take the
  // same path below.
  const JSONObject* object = step.ifObject();
  if (step.isString()) {
    fromCommand.setValue(step, "run");
    object = &fromCommand;
  }
  if (!object) stop("a step is neither a command nor an object");
  const JSONValue* run = object->getValue("run");
  if (!run || !run->isString()) stop("a step has no command");
  const std::string& command = *run->ifString();

  std::vector<std::string> lines;
  const JSONValue* name = object->getValue("name");
  // An explicit name goes through JSON stringify, so a text is quoted and a number is printed
  // bare. Without a name, the first line of the command is used; for "npm test\nnpm run lint" that
  // is "npm test", and a one-line command is used whole because find returns npos.
  lines.push_back("- name: " + (isPresent(name) ? JS::stringify(*name)
                                                 : quoteJSONString(command.substr(0, command.find('\n')))));

  std::vector<std::string> conditions;
  if (const JSONValue* areas = object->getValue("areas"); isNonEmpty(areas)) {
    conditions.push_back(areaCondition(take(JS::list(areas, "areas")), expression));
  }
  if (const JSONValue* events = object->getValue("events"); isNonEmpty(events)) {
    conditions.push_back(eventCondition(take(JS::list(events, "events"))));
  }
  // Only areas and events can add conditions, so there are at most two. Two conditions are each
  // parenthesised so the && cannot bind inside either one.
  if (conditions.size() == 1) lines.push_back("  if: " + conditions[0]);
  if (conditions.size() == 2) lines.push_back("  if: (" + conditions[0] + ") && (" + conditions[1] + ")");

  if (JS::isTruthy(object->getValue("continue-on-error"))) lines.push_back("  continue-on-error: true");
  if (const JSONValue* env = object->getValue("env"); JS::isTruthy(env)) {
    const auto pairs = take(JS::entries(env, "the env of a step"));
    // An env object with no members prints no "env:" key at all. Each value is converted with JS
    // toString and then quoted, so a number 1.50 becomes "1.5".
    if (!pairs.empty()) lines.push_back("  env:");
    for (const auto& [key, value] : pairs) lines.push_back("    " + key + ": " + quoteJSONString(JS::toString(value)));
  }

  // The search for $QVT_TURBO runs on the untrimmed command, but only the trimmed script is
  // emitted.
  std::string script = JS::trimEnd(command);
  // The turbo arguments are meant to split into words and must not expand as globs.
  if (command.find("$QVT_TURBO") != std::string::npos) script = "set -f\n# shellcheck disable=SC2086\n" + script;
  lines.push_back("  run: " + std::string(literalBlockHeader(script)));
  lines.push_back(indentLines(script, 4));
  return indentLines(joinLines(lines), 6) + "\n";
}

// Renders one call of a repository workflow. The first two conditions skip the job when the run
// was cancelled or any needed job failed. For a job without areas, depth or events the test reads
// "!cancelled() && !contains(needs.*.result, 'failure') && needs.changes.outputs.code == 'true'".
std::string jobText(const JSONValue& job) {
  std::vector<std::string> conditions{"!cancelled()", "!contains(needs.*.result, 'failure')"};
  if (const JSONValue* areas = field(job, "areas"); isNonEmpty(areas)) {
    conditions.push_back("(" + areaCondition(take(JS::list(areas, "areas")), "needs.changes.outputs.areas") + ")");
  } else {
    conditions.push_back("needs.changes.outputs.code == 'true'");
  }
  const JSONValue all("all");
  if (JS::strictEquals(field(job, "depth"), &all)) conditions.push_back("inputs.depth == 'all'");
  if (const JSONValue* events = field(job, "events"); isNonEmpty(events)) {
    conditions.push_back("(" + eventCondition(take(JS::list(events, "events"))) + ")");
  }

  std::vector<std::string> lines;
  lines.push_back(JS::toString(field(job, "id")) + ":");
  lines.push_back("  needs: [changes, " + JS::toString(field(job, "after")) + "]");
  lines.push_back("  if: ${{ " + joinTexts(conditions, " && ") + " }}");
  lines.push_back("  uses: ./.github/workflows/" + JS::toString(field(job, "workflow")));
  if (const JSONValue* permissions = field(job, "permissions"); JS::isTruthy(permissions)) {
    const auto pairs = take(JS::entries(permissions, "permissions"));
    // A "permissions:" key with nothing under it is refused by GitHub; "{}" grants nothing.
    lines.push_back(pairs.empty() ? "  permissions: {}" : "  permissions:");
    for (const auto& [key, value] : pairs) lines.push_back("    " + key + ": " + JS::toString(value));
  }
  lines.push_back("  with:");
  lines.push_back("    ref: ${{ inputs.ref }}");
  const JSONValue inherit("inherit");
  const JSONValue* secrets = field(job, "secrets");
  // "inherit" passes every secret and takes precedence over a list. A list maps each name to the
  // secret of the same name.
  if (JS::strictEquals(secrets, &inherit)) {
    lines.push_back("  secrets: inherit");
  } else if (isNonEmpty(secrets)) {
    lines.push_back("  secrets:");
    for (const JSONValue& item : take(JS::list(secrets, "secrets"))) {
      const std::string name = JS::toString(item);
      lines.push_back("    " + name + ": ${{ secrets." + name + " }}");
    }
  }
  // The leading line feed puts an empty line before each job, and every line is indented two
  // spaces under the jobs key.
  return "\n" + indentLines(joinLines(lines), 2) + "\n";
}

// True when a job's events name one of the workflow's events; a cron line stands for "schedule".
bool runsFor(const JSONValue& job, const std::vector<std::string>& events) {
  const JSONValue* jobEvents = field(job, "events");
  const auto* items = jobEvents ? jobEvents->ifArray() : nullptr;
  // A job that is not an object, or has no events array or an empty one, counts as running for
  // every event.
  if (!job.isObject() || !items || items->empty()) return true;
  return std::any_of(items->begin(), items->end(), [&](const JSONValue& item) {
    // An item that is not a known event name is read as a schedule. So a job whose only events
    // entry is a cron line is kept for a workflow whose events include "schedule".
    const std::string event = JS::includes(eventNames(), &item) ? item.ifString()->str() : "schedule";
    return std::find(events.begin(), events.end(), event) != events.end();
  });
}

}  // namespace

std::string envBlock(const JSONObject& config) {
  std::string out;
  // If reading env fails, for example because env is non-empty text, no variables are written and
  // no error is raised.
  const auto pairs = JS::entries(config.getValue("env"), "env");
  if (pairs) {
    for (const auto& [key, value] : *pairs) out += "  " + key + ": " + quoteJSONString(JS::toString(value)) + "\n";
  }
  // The packagesToken value is used as the variable name, and that variable receives the
  // workflow's GITHUB_TOKEN.
  if (const JSONValue* token = config.getValue("packagesToken"); JS::isTruthy(token)) {
    out += "  " + JS::toString(token) + ": ${{ secrets.GITHUB_TOKEN }}\n";
  }
  return out;
}

std::string permissionsLine(const JSONObject& config) {
  return JS::isTruthy(config.getValue("packagesToken")) ? "  packages: read\n" : "";
}

JS::Result<std::vector<JSONValue>> jobList(const JSONObject& config) {
  const JSONValue* jobs = config.getValue("jobs");
  // Both absent and null give no jobs. Any other value must be a list, or the empty text.
  if (!isPresent(jobs)) return std::vector<JSONValue>{};
  return JS::list(jobs, "jobs");
}

JS::Result<std::string> callSecrets(const JSONObject& config) {
  return detail::guarded([&] {
    const auto names = take(secretNames(take(jobList(config)), config.getValue("e2e")));
    if (names.empty()) return std::string();
    std::string out = "    secrets:\n";
    // Every secret is declared as optional, one under the other at six spaces.
    for (const std::string& name : names) out += "      " + name + ":\n        required: false\n";
    return out;
  });
}

std::string scheduleLines(const JSONObject& config) {
  std::string out;
  for (const JSONValue& entry : scheduleEntries(config)) out += "    - cron: " + JS::stringify(entry) + "\n";
  return out;
}

std::string_view areasExpression(std::string_view stage) {
  // The changes stage computes the areas itself and reads them from a step output. Later stages
  // read them from the changes job's output through needs.
  return stage == "changes" ? "steps.changes.outputs.areas" : "needs.changes.outputs.areas";
}

JS::Result<std::string> stageSteps(std::string_view stage, const JSONObject& config) {
  return detail::guarded([&] {
    std::vector<JSONValue> steps;
    // A configured stage replaces its defaults entirely, so an empty list gives the stage no
    // steps. A stage that is neither configured nor among the defaults gives the empty text.
    if (const JSONValue* configured = nestedMember(config, "stages", stage); isPresent(configured)) {
      steps = take(JS::list(configured, "the stage " + std::string(stage)));
    } else if (const auto found = defaultSteps().find(stage); found != defaultSteps().end()) {
      steps.assign(found->second.begin(), found->second.end());
    }
    std::string out;
    for (const JSONValue& step : steps) out += stepText(step, areasExpression(stage));
    return out;
  });
}

JS::Result<std::string> stepBlock(const JSONValue& step, std::string_view expression) {
  return detail::guarded([&] { return stepText(step, expression); });
}

JS::Result<std::string> jobBlock(const JSONValue& job) {
  return detail::guarded([&] { return jobText(job); });
}

JS::Result<std::string> jobBlocks(const JSONObject& config) {
  return detail::guarded([&] {
    std::string out;
    for (const JSONValue& job : take(jobList(config))) out += jobText(job);
    return out;
  });
}

std::string timeoutMinutes(std::string_view stage, const JSONObject& config) {
  // A configured timeout is printed through JS toString. Otherwise the default is used, and a
  // stage with neither gives the empty text.
  if (const JSONValue* minutes = nestedMember(config, "timeouts", stage); isPresent(minutes)) {
    return JS::toString(minutes);
  }
  const auto found = defaultTimeouts().find(stage);
  return found == defaultTimeouts().end() ? std::string() : std::to_string(found->second);
}

JS::Result<std::string> stagesPermissions(const JSONObject& config) {
  return detail::guarded([&] {
    std::vector<JSONValue> granting;
    for (const JSONValue& job : take(jobList(config))) {
      if (job.isObject() && JS::isTruthy(field(job, "permissions"))) granting.push_back(job);
    }
    // When no job asks for permissions, no permissions block is written at all.
    if (granting.empty()) return std::string();
    auto rank = [](const std::string& level) {
      const auto found = permissionRanks().find(level);
      return found == permissionRanks().end() ? 0 : found->second;
    };
    // The base grants always come first and keep their order. Further permissions follow in the
    // order in which jobs first name them.
    std::vector<std::pair<std::string, std::string>> levels{{"contents", "read"}};
    if (JS::isTruthy(config.getValue("packagesToken"))) levels.emplace_back("packages", "read");
    for (const JSONValue& job : granting) {
      for (const auto& [name, value] : take(JS::entries(field(job, "permissions"), "permissions"))) {
        const std::string level = JS::toString(value);
        auto present = std::find_if(levels.begin(), levels.end(), [&](const auto& entry) { return entry.first == name; });
        if (present != levels.end()) {
          // Each permission keeps the highest level found among the jobs, ranked by
          // permissionRanks. If one job asks issues: read and another issues: write, the line
          // holds whichever ranks higher. A level missing from the table ranks 0, so it neither
          // raises an existing grant nor adds a new one.
          if (rank(level) > rank(present->second)) present->second = level;
        } else if (rank(level) > 0) {
          levels.emplace_back(name, level);
        }
      }
    }
    std::string out = "    permissions:\n";
    for (const auto& [name, level] : levels) out += "      " + name + ": " + level + "\n";
    return out;
  });
}

JS::Result<std::string> stagesSecrets(const std::vector<std::string>& events, const JSONObject& config) {
  return detail::guarded([&] {
    const std::vector<JSONValue> jobs = take(jobList(config));
    const JSONValue inherit("inherit");
    // A single job that inherits secrets makes the whole stage inherit every secret, so the scan
    // stops there.
    for (const JSONValue& job : jobs) {
      if (job.isObject() && JS::strictEquals(field(job, "secrets"), &inherit)) return std::string("    secrets: inherit\n");
    }
    std::vector<JSONValue> taken;
    // Only jobs that run for one of this workflow's events contribute secret names.
    std::copy_if(jobs.begin(), jobs.end(), std::back_inserter(taken),
                 [&](const JSONValue& job) { return runsFor(job, events); });
    const auto names = take(secretNames(taken, config.getValue("e2e")));
    if (names.empty()) return std::string();
    std::string out = "    secrets:\n";
    for (const std::string& name : names) out += "      " + name + ": ${{ secrets." + name + " }}\n";
    return out;
  });
}

bool hasBuild(const JSONObject& config) {
  const JSONValue* stages = config.getValue("stages");
  // Without a stages object, or without a build member, the build stage uses its defaults and
  // counts as having steps. An explicitly empty build turns it off.
  if (!stages || !stages->isObject()) return true;
  const JSONValue* build = field(*stages, "build");
  if (!isPresent(build)) return true;
  return isNonEmpty(build);
}

}  // namespace qv::CI
