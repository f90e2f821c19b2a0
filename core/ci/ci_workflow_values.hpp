#pragma once
// The replacement texts of the workflow placeholders: environment, permissions, secrets, cron
// lines, the steps of the stages, the repository's own jobs and the time-outs. Each text is YAML
// at the indentation where the templates put its placeholder; every line ends with a line feed.

#include <string>
#include <string_view>
#include <vector>

#include "ci/js_value.hpp"
#include "json/json_value.hpp"

namespace qv::CI {

// "env": the workflow's variables, then the packages token; never fails.
std::string envBlock(const JSONObject& config);
// "permissions": "  packages: read" when a packages token is set.
std::string permissionsLine(const JSONObject& config);
// The configuration's "jobs" as a list; absent or null is none.
JS::Result<std::vector<JSONValue>> jobList(const JSONObject& config);
// "call_secrets": the secrets the reusable workflow declares.
JS::Result<std::string> callSecrets(const JSONObject& config);
// "schedule": one cron line per schedule entry.
std::string scheduleLines(const JSONObject& config);

// The areas expression of a stage's steps.
std::string_view areasExpression(std::string_view stage);
// "changes", "static", "unit", "build": the steps of one stage.
JS::Result<std::string> stageSteps(std::string_view stage, const JSONObject& config);
// One step, a command text or an object.
JS::Result<std::string> stepBlock(const JSONValue& step, std::string_view areasExpression);
// One call of a reusable workflow of the repository, preceded by an empty line.
JS::Result<std::string> jobBlock(const JSONValue& job);
// "jobs": every job's block.
JS::Result<std::string> jobBlocks(const JSONObject& config);
// "timeout_<stage>": the stage's minutes.
std::string timeoutMinutes(std::string_view stage, const JSONObject& config);

// "stages_permissions": the strongest level of each permission the jobs ask for.
JS::Result<std::string> stagesPermissions(const JSONObject& config);
// "stages_secrets": the secrets handed to the stages of a workflow running for `events`.
JS::Result<std::string> stagesSecrets(const std::vector<std::string>& events, const JSONObject& config);

// True when the build stage has steps (its defaults included).
bool hasBuild(const JSONObject& config);

}  // namespace qv::CI
