/*
 * Builds the placeholder table for one browser test suite, the values its copy of the e2e region
 * is filled with. These are the job id and label, the run condition from its areas, an env block
 * from env, vars and secrets, the select, build, download and setup step lines, the runner, and
 * the report paths. Paths from the suite are placed under its folder, and values that stand alone
 * on a YAML line go through yamlScalar. Also gives the deploy table, deployHasHealth for the
 * optional deploy workflow, and commonFolder, which chooses where the downloaded build is put.
 */
#include "ci/ci_suite_values.hpp"

#include "ci/ci_text_pieces.hpp"
#include "ci/ci_text_rules.hpp"
#include "ci/ci_workflow_values.hpp"
#include "ci/reading_detail.hpp"
#include "json/json_writer.hpp"

namespace qv::CI {

using detail::field;
using detail::isNonEmpty;
using detail::isPresent;
using detail::take;

namespace {

// A path inside the suite's folder: "web/" and "web" both give "web/<path>".
std::string placed(std::string_view path, std::string_view folder) {
  // Example: with folder "web" or "web/", "dist" gives "web/dist"; with ".", it stays "dist".
  if (folder == ".") return std::string(path);
  if (hasSuffix(folder, "/")) folder.remove_suffix(1);
  return std::string(folder) + "/" + std::string(path);
}

std::string joinLines(const std::vector<std::string>& lines) { return joinTexts(lines, "\n"); }

// Lines joined and indented by six spaces, with a final line feed; empty without lines.
std::string stepLines(const std::vector<std::string>& lines) {
  return lines.empty() ? std::string() : indentLines(joinLines(lines), 6) + "\n";
}

// Without a truthy select, every test runs with no arguments. Otherwise the repository's command
// runs in a block, and its output, with line feeds turned into spaces and trimmed at both ends,
// becomes args. run is true only when args is not empty.
std::vector<std::string> selectScript(const JSONValue* select) {
  if (!JS::isTruthy(select)) {
    return {"# Every test.", R"(printf 'run=true\nargs=\n' >> "$GITHUB_OUTPUT")"};
  }
  return {
      "set -euo pipefail",
      "# The arguments to Playwright, from the repository's own command:",
      "# nothing printed means no test covers the change.",
      "{",
      indentLines(JS::trimEnd(JS::toString(select)), 2),
      R"(} > "$RUNNER_TEMP/qvt-e2e-args.txt")",
      R"x(args="$(tr '\n' ' ' < "$RUNNER_TEMP/qvt-e2e-args.txt" | sed -E 's/^ +| +$//g')")x",
      R"(if [ -n "$args" ]; then run=true; else run=false; fi)",
      R"(printf 'run=%s\nargs=%s\n' "$run" "$args" >> "$GITHUB_OUTPUT")",
  };
}

PlaceholderTable suiteTable(const JSONValue& suite, const JSONObject& config) {
  const JSONValue* dir = field(suite, "dir");
  // A present dir names the folder; otherwise the repository root "." is used.
  const std::string folder = isPresent(dir) ? JS::toString(dir) : ".";
  const JSONValue* name = field(suite, "name");
  const bool named = JS::isTruthy(name);
  // Example: name "smoke" gives the id "-smoke", used in the artifact name, and the label "
  // smoke". Without a name, both are empty.
  const std::string id = named ? "-" + JS::toString(name) : "";
  const std::string label = named ? " " + JS::toString(name) : "";

  std::vector<std::string> env;
  for (const auto& [key, value] : take(JS::entries(field(suite, "env"), "the e2e env"))) {
    env.push_back(key + ": " + quoteJSONString(JS::toString(value)));
  }
  if (const JSONValue* vars = field(suite, "vars"); isPresent(vars)) {
    for (const JSONValue& item : take(JS::list(vars, "the e2e vars"))) {
      const std::string variable = JS::toString(item);
      env.push_back(variable + ": ${{ vars." + variable + " }}");
    }
  }
  // Secret lines come after the env and vars lines, each built by secretVariableLine from the
  // secret's fallback.
  for (const auto& [secret, fallback] : detail::suiteSecrets(suite)) env.push_back(secretVariableLine(secret, &fallback));

  const std::vector<std::string> select = selectScript(field(suite, "select"));

  std::vector<std::string> outputs;
  if (const JSONValue* output = field(suite, "output"); isPresent(output)) {
    for (const JSONValue& item : take(JS::list(output, "the e2e output"))) {
      const std::string path = JS::toString(item);
      // A leading "!" stays in front of the placed path, so "!dist/tmp" in folder "web" becomes
      // "!web/dist/tmp".
      outputs.push_back(hasPrefix(path, "!") ? "!" + placed(std::string_view(path).substr(1), folder)
                                             : placed(path, folder));
    }
  }

  std::vector<std::string> build, download;
  // The build step runs only when the count step succeeded, and the upload only when the build
  // did. The artifact name carries the suite's id.
  if (const JSONValue* command = field(suite, "build"); JS::isTruthy(command)) {
    const std::string script = JS::trimEnd(JS::toString(command));
    const std::string paths = joinLines(outputs);
    build = {
        "# Once a run, only when a shard will run.",
        "- name: Build for the browser tests",
        "  id: build",
        "  if: steps.count.outcome == 'success'",
        "  run: " + std::string(literalBlockHeader(script)),
        indentLines(script, 4),
        "- uses: actions/upload-artifact@cf430e030ddbb5b0abf93d22962f4752f3646cd9 # v7.0.2",
        "  if: steps.build.outcome == 'success'",
        "  with:",
        "    name: qvt-e2e-build" + id,
        "    path: " + std::string(literalBlockHeader(paths)),
        indentLines(paths, 6),
        "    include-hidden-files: true",
        "    if-no-files-found: error",
        "    retention-days: 1",
    };
    // The download path is commonFolder of the placed outputs, exclusions left out.
    download = {
        "# The build of e2e-prepare, where the build put it.",
        "- uses: actions/download-artifact@9000827ccba6bdab643e8b6fd33ac0654aef8333 # v8.0.2",
        "  with:",
        "    name: qvt-e2e-build" + id,
        "    path: " + yamlScalar(commonFolder(outputs)),
    };
  }
  std::vector<std::string> setup;
  if (const JSONValue* command = field(suite, "setup"); JS::isTruthy(command)) {
    const std::string script = JS::trimEnd(JS::toString(command));
    setup = {
        "# The repository's own preparation, at the root, before the tests.",
        "- name: Prepare the browser tests",
        "  run: " + std::string(literalBlockHeader(script)),
        indentLines(script, 4),
    };
  }

  PlaceholderTable table;
  table["e2e_id"] = id;
  table["e2e_label"] = label;
  // Browser tests wait on the build stage when the configuration has one, and on unit otherwise.
  table["e2e_after"] = hasBuild(config) ? "build" : "unit";
  const JSONValue* areas = field(suite, "areas");
  // Non-empty areas give a parenthesised condition on the changed areas. Otherwise the suite runs
  // when the changes job reports code changes.
  table["e2e_when"] = isNonEmpty(areas) ? "(" + areaCondition(take(JS::list(areas, "areas")), "needs.changes.outputs.areas") + ")"
                               : "needs.changes.outputs.code == 'true'";
  std::string envText;
  if (!env.empty()) {
    // Without any variable the block is empty text. Each line sits six spaces deep under a
    // four-space env key.
    envText = "    env:\n";
    for (const std::string& line : env) envText += "      " + line + "\n";
  }
  table["e2e_env"] = envText;
  // Values that stand alone on their line are written so that YAML reads them back as given.
  table["e2e_dir"] = yamlScalar(folder);
  table["e2e_select"] = indentLines(joinLines(select), 10);
  const JSONValue* args = field(suite, "args");
  // The arguments sit inside the lines of a script block, ten spaces deep.
  table["e2e_args"] = isPresent(args) ? indentFollowingLines(JS::toString(args), 10) : "";
  const JSONValue* shardTests = field(suite, "shardTests");
  // Without shardTests, 0 is filled in.
  table["e2e_shard_tests"] = isPresent(shardTests) ? JS::toString(shardTests) : "0";
  table["e2e_build"] = stepLines(build);
  table["e2e_download"] = stepLines(download);
  table["e2e_setup"] = stepLines(setup);
  const JSONValue* runner = field(suite, "runner");
  table["e2e_runner"] = yamlScalar(isPresent(runner) ? JS::toString(runner) : "ubuntu-latest");
  table["e2e_report"] = yamlScalar(placed("playwright-report/", folder));
  table["e2e_blob"] = yamlScalar(placed("blob-report/", folder));
  return table;
}

}  // namespace

JS::Result<PlaceholderTable> suiteValues(const JSONValue& suite, const JSONObject& config) {
  return detail::guarded([&] { return suiteTable(suite, config); });
}

// Example: "web/dist/a.js" and "web/dist/assets/" give the folders web/dist and web/dist/assets,
// whose shared start is "web/dist". Exclusions are ignored, and no kept paths or nothing shared
// gives ".".
std::string commonFolder(const std::vector<std::string>& outputs) {
  std::vector<std::vector<std::string>> folders;
  for (const std::string& output : outputs) {
    if (hasPrefix(output, "!")) continue;
    std::string folder;
    if (hasSuffix(output, "/")) {
      folder = output.substr(0, output.size() - 1);
    } else {
      auto pieces = JS::split(output, U'/');
      pieces.pop_back();
      folder = joinTexts(pieces, "/");
    }
    folders.push_back(JS::split(folder, U'/'));
  }
  std::vector<std::string> common;
  for (std::size_t at = 0; !folders.empty(); ++at) {
    const bool shared = std::all_of(folders.begin(), folders.end(), [&](const auto& pieces) {
      return at < pieces.size() && pieces[at] == folders.front()[at];
    });
    if (!shared) break;
    common.push_back(folders.front()[at]);
  }
  // A file at the top gives the folder "" (one empty piece), which is the top as well.
  const std::string folder = joinTexts(common, "/");
  return folder.empty() ? "." : folder;
}

bool deployHasHealth(const JSONObject& config) {
  const JSONValue* deploy = config.getValue("deploy");
  // Health counts as present with any value, null included, as long as deploy is an object.
  return deploy && deploy->isObject() && deploy->ifObject()->getValue("health");
}

PlaceholderTable deployValues(const JSONValue& deploy) {
  const JSONValue* environment = field(deploy, "environment");
  const JSONValue* url = field(deploy, "url");
  const JSONValue* health = field(deploy, "health");
  const JSONValue* pages = field(deploy, "pages");
  // hasHealth counts any health member, null included, while deploy_health below uses isPresent.
  const bool hasHealth = health != nullptr;

  PlaceholderTable table;
  // Single quotes are doubled inside the single-quoted value, so "it's prod" gives 'it''s prod'.
  // Without an environment, the value is 'Production'.
  table["deploy_environment"] =
      "'" + JS::replaceAll(isPresent(environment) ? JS::toString(environment) : "Production", U'\'', "''") + "'";
  // url and health are written as JSON text. Without url, the bare text null is used, and without
  // health, an empty quoted string.
  table["deploy_url"] = url ? JS::stringify(*url) : "null";
  table["deploy_health"] = isPresent(health) ? JS::stringify(*health) : "\"\"";
  std::string pageLines;
  if (pages && pages->isArray()) {
    // Each page goes on its own line, ten spaces deep. A pages member that is not a list gives no
    // lines.
    for (const JSONValue& page : *pages->ifArray()) pageLines += "          " + JS::toString(page) + "\n";
  }
  table["deploy_pages"] = pageLines;
  // With health, the pages step and the closing condition both require that the health step did
  // not report superseded.
  table["deploy_pages_if"] = hasHealth ? "        if: steps.health.outputs.superseded != 'true'\n" : "";
  table["deploy_close_if"] = hasHealth ? "success() && steps.health.outputs.superseded != 'true'" : "success()";
  return table;
}

}  // namespace qv::CI
