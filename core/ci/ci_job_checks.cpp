// The checks of "jobs": calls of the repository's own reusable workflows after a stage.

#include <algorithm>
#include <unordered_set>

#include "ci/ci_model.hpp"
#include "ci/ci_text_pieces.hpp"
#include "ci/reading_detail.hpp"

namespace qv::CI {

using detail::field;
using detail::quoted;
using detail::take;

namespace {

// One permission name and the levels a job may ask for it.
struct PermissionRow {
  const char* name;
  std::vector<std::string> levels;
};

const std::vector<PermissionRow>& permissionTable() {
  // The table is built once on the first call; a function-local static is initialized only once,
  // even with concurrent callers.
  static const std::vector<PermissionRow> rows = [] {
    const std::vector<std::string> all{"read", "write", "none"};
    return std::vector<PermissionRow>{
        {"actions", all},       {"artifact-metadata", all}, {"attestations", all},
        {"checks", all},        {"code-quality", all},      {"contents", all},
        {"copilot-requests", {"write", "none"}},            {"deployments", all},
        {"discussions", all},   {"id-token", {"write", "none"}},
        {"issues", all},        {"packages", all},          {"pages", all},
        {"pull-requests", all}, {"security-events", all},   {"statuses", all},
        {"vulnerability-alerts", {"read", "none"}},
    };
  }();
  return rows;
}

// True when "stages" gives "build" no steps at all.
bool buildHasNoSteps(const JSONObject& config) {
  const JSONValue* stages = config.getValue("stages");
  const JSONValue* build = stages ? field(*stages, "build") : nullptr;
  if (!build) return false;
  // A text "build" counts as having no steps only when it is empty; a missing "build", or one of
  // another type, does not count.
  if (const JSONString* text = build->ifString()) return text->empty();
  if (const auto* items = build->ifArray()) return items->empty();
  return false;
}

}  // namespace

// The name is looked up in the table, and an unknown name gives none. A name that every JavaScript
// object carries is returned as an error instead.
JS::Result<std::optional<std::vector<std::string>>> permissionLevels(std::string_view name) {
  for (const auto& row : permissionTable()) {
    if (name == row.name) return row.levels;
  }
  if (JS::isObjectPrototypeName(name)) {
    return std::unexpected(JS::Unreadable{"the permission " + std::string(name) + " is a name of every JavaScript object"});
  }
  return std::nullopt;
}

std::vector<std::string> e2eJobNames(const JSONValue* e2e) {
  std::vector<std::string> names;
  for (const JSONValue& suite : detail::suitesOf(e2e)) {
    const JSONValue* name = field(suite, "name");
    // A suite named "smoke" gives e2e-prepare-smoke, e2e-smoke and e2e-report-smoke. A suite whose
    // name is not truthy, such as "" or a missing name, gives the bare names, so two unnamed
    // suites repeat them.
    const std::string suffix = JS::isTruthy(name) ? "-" + JS::toString(name) : "";
    for (const char* job : {"e2e-prepare", "e2e", "e2e-report"}) names.push_back(job + suffix);
  }
  return names;
}

void detail::checkJobs(const JSONObject& config, const AreaNames& areaNames, const std::vector<JSONValue>& schedule,
                       std::vector<std::string>& messages) {
  const std::vector<std::string> e2eNames = e2eJobNames(config.getValue("e2e"));
  const JSONValue* jobsValue = config.getValue("jobs");
  const std::vector<JSONValue> jobs =
      !jobsValue || jobsValue->isNull() ? std::vector<JSONValue>{} : take(JS::list(jobsValue, "jobs"));

  std::unordered_set<JS::SetKey, JS::SetKey::Hash> seenIds;
  for (const JSONValue& job : jobs) {
    const JSONValue* id = take(JS::member(&job, "id"));
    const std::string jobName = "The job " + quoted(JS::toString(id));
    const bool isObject = job.isObject();

    const JSONValue empty("");
    // A missing or null id is checked as the empty text.
    if (isLowercaseName(!id || id->isNull() ? &empty : id)) {
      // Only the first matching case is reported, so a repeated id that is also a stage name is
      // reported once, as a stage name.
      if (JS::includes(stageNames(), id)) {
        messages.push_back(jobName + " has the name of a stage.");
      } else if (JS::includes(e2eNames, id)) {
        messages.push_back(jobName + " has the name of a job of the e2e stage.");
      } else if (seenIds.contains(JS::SetKey(id))) {
        messages.push_back(jobName + " is there twice.");
      }
    } else {
      messages.push_back(jobName + " is not a lowercase name.");
    }
    // The id is recorded after the checks, so the first job with an id is never reported as a
    // repeat.
    seenIds.insert(JS::SetKey(id));

    const JSONValue* after = field(job, "after");
    // Only the texts static, unit and build are accepted; a job after build is refused as well
    // when build has no steps.
    if (const JSONString* stage = after ? after->ifString() : nullptr;
        stage && (*stage == "static" || *stage == "unit" || *stage == "build")) {
      if (*stage == "build" && buildHasNoSteps(config)) {
        messages.push_back(jobName + " comes after \"build\", which has no steps.");
      }
    } else {
      messages.push_back(jobName + " comes after " + quoted(JS::toString(after)) + ", which is not a stage.");
    }

    const JSONValue* workflow = field(job, "workflow");
    const std::string workflowMessage =
        jobName + " calls " + quoted(JS::toString(workflow)) + ": a workflow file of the repository's own, not qvt-.";
    // A well-formed file name that starts with qvt- gets the same message as a malformed name.
    if (isWorkflowFileName(!workflow || workflow->isNull() ? &empty : workflow)) {
      const JSONString* file = workflow->ifString();
      // A value that passed the name check but is not text is treated as unreadable.
      if (!file) stop("the workflow of the job " + JS::toString(id) + " is not text");
      if (hasPrefix(*file, "qvt-")) messages.push_back(workflowMessage);
    } else {
      messages.push_back(workflowMessage);
    }

    take(checkAreaNames(jobName, field(job, "areas"), areaNames, messages));

    // Secrets and depth are checked only when the job is an object.
    if (isObject) {
      if (const JSONValue* secrets = field(job, "secrets")) {
        const auto* items = secrets->ifArray();
        // "inherit" passes every secret. A list must be non-empty, name variables not starting
        // with GITHUB_, and hold no repeat; anything else, an empty list included, gets a single
        // message.
        if (secrets->ifString() && *secrets->ifString() == "inherit") {
          // every secret of the caller
        } else if (items && !items->empty()) {
          for (const JSONValue& item : *items) {
            const JSONString* name = item.ifString();
            if (name && isVariableName(*name)) {
              if (hasPrefix(*name, "GITHUB_")) {
                messages.push_back(jobName + " passes the secret " + quoted(*name) +
                                   ": names starting GITHUB_ are GitHub's.");
              }
            } else {
              messages.push_back(jobName + " passes the secret " + quoted(JS::toString(item)) +
                                 ", which is not a secret's name.");
            }
          }
          if (JS::hasDuplicates(*items)) messages.push_back(jobName + " passes a secret twice.");
        } else {
          messages.push_back(jobName + " has secrets that are neither \"inherit\" nor a list of names.");
        }
      }
      const JSONValue all("all");
      // The comparison is strict, so any other text, a number or a Boolean is reported.
      if (const JSONValue* depth = field(job, "depth"); depth && !JS::strictEquals(depth, &all)) {
        messages.push_back(jobName + " has the depth " + quoted(JS::toString(depth)) + "; only \"all\" is known.");
      }
    }

    take(checkEvents(jobName, field(job, "events"), schedule, messages));

    // An unknown name and a level outside the name's list are both reported: "id-token": "read"
    // ends with "it takes write, none."
    for (const auto& [permission, level] : take(JS::entries(field(job, "permissions"), "permissions"))) {
      const auto levels = take(permissionLevels(permission));
      if (!levels) {
        messages.push_back(jobName + " asks for the permission " + quoted(permission) +
                           ", which GITHUB_TOKEN does not have.");
      } else if (!JS::includes(*levels, &level)) {
        messages.push_back(jobName + " asks for " + quoted(permission + ": " + JS::toString(level)) + "; it takes " +
                           joinTexts(*levels, ", ") + ".");
      }
    }
  }
}

}  // namespace qv::CI
