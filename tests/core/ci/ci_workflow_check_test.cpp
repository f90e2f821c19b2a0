// The shipped templates rendered for varied configurations, checked by real tools: GitHub's
// workflow parser (schema, expressions, job references) and shellcheck on every `run:` body.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ci/ci_render.hpp"
#include "ci_test_support.hpp"

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Folder next to this source, found through __FILE__, that holds check.mjs, read.mjs and the npm
// modules they load.
const fs::path kCheckFolder = fs::path(__FILE__).parent_path() / "workflow_check";

// Configurations of different shapes: all defaults; a full one with areas, two cron lines,
// per-step events and env, two e2e suites and two jobs; one with an empty build, an e2e object and
// secrets: inherit; and one with a single schedule line as text. Some values carry a single quote
// or a quoted shell argument that the rendered YAML and shell must keep.
const char* const kConfigs[] = {
    "{}",
    R"({
      "areas": {"web": ["apps/web/"], "api": ["services/api", "packages/shared"]},
      "schedule": ["0 4 * * 1", "30 2 * * *"],
      "timeouts": {"changes": 3, "unit": 45, "e2e": 60},
      "packagesToken": "NODE_AUTH_TOKEN",
      "env": {"NODE_OPTIONS": "--max-old-space-size=4096", "RETRIES": 3, "STRICT": true},
      "handoffs": true,
      "stages": {
        "changes": [{"run": "npm run generate -- --check", "name": "Generated files", "areas": ["api"]}],
        "static": ["npm run lint", {"run": "npm run typecheck\nnpm run format:check\n", "continue-on-error": true,
                                    "events": ["pull_request", "0 4 * * 1"], "env": {"CHECK_MODE": "strict"}}],
        "unit": [{"run": "npx --no turbo run test $QVT_TURBO -- --coverage", "areas": ["web", "api"],
                  "events": ["merge_group"], "name": "Unit tests with coverage"}],
        "build": ["npx --no turbo run build $QVT_TURBO"]
      },
      "deploy": {"url": "https://example.com", "environment": "Production's own", "health": "/api/health",
                 "pages": ["/", "/pricing"]},
      "e2e": [
        {"name": "web", "dir": "apps/web", "areas": ["web"], "select": "node scripts/select-e2e.mjs \"$QVT_BASE\"",
         "build": "npm run build --workspace apps/web", "output": [".next/", "!.next/cache/", "public/"],
         "setup": "npm run db:seed", "args": "--project=chromium", "shardTests": 20, "runner": "ubuntu-24.04",
         "env": {"BASE_URL": "http://localhost:3000"}, "vars": ["E2E_USER"],
         "secrets": {"E2E_PASSWORD": null, "STRIPE_KEY": "sk_test_it's"}},
        {"name": "admin", "dir": "apps/admin/", "secrets": ["ADMIN_TOKEN"]}
      ],
      "jobs": [
        {"id": "deploy-preview", "after": "build", "workflow": "deploy-preview.yml", "areas": ["web"],
         "secrets": ["VERCEL_TOKEN"], "permissions": {"deployments": "write", "pull-requests": "write"},
         "events": ["pull_request"]},
        {"id": "audit", "after": "static", "workflow": "audit.yaml", "depth": "all", "events": ["0 4 * * 1"],
         "secrets": ["AUDIT_TOKEN"], "permissions": {"contents": "read", "security-events": "write"}}
      ]
    })",
    R"({
      "stages": {"build": [], "unit": ""},
      "e2e": {"dir": "e2e"},
      "deploy": {"url": "http://staging.example.com:8080", "pages": ["/status"]},
      "jobs": [{"id": "docs", "after": "unit", "workflow": "docs.yml", "secrets": "inherit", "permissions": {}}]
    })",
    R"({"e2e": {}, "deploy": {"url": "https://example.com", "health": "/up"}, "schedule": "15 1 * * 0",
        "timeouts": {"build": 90}})",
};

// What keeps GitHub's workflow parser from running here, or none.
std::optional<std::string> workflowOracleMissing() {
  // stderr is dropped so only the number is read; no output, or a major below 20 as atoi reads it
  // (0 for anything that is not a number), counts as missing.
  const auto nodeMajor = qv::testing::capture("node -p \"process.versions.node.split('.')[0]\" 2>/dev/null");
  if (!nodeMajor || std::atoi(nodeMajor->c_str()) < 20) return "the workflow parser needs node 20 or later";
  // Both modules must sit under node_modules of the check folder; the first absent one is named.
  for (const char* module : {"@actions/workflow-parser", "yaml"}) {
    if (!fs::exists(kCheckFolder / "node_modules" / module)) return std::string("the npm module ") + module + " is not installed";
  }
  return std::nullopt;
}

// Reads a whole file as bytes; a file that cannot be opened gives empty text, not an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Renders every configuration with the shared templates, runs check.mjs once over all rendered
// files, then lints as bash the run bodies it leaves in the runs folder.
TEST(CIWorkflowCheck, RenderedWorkflowsPassTheWorkflowParserAndShellcheck) {
  const auto missing = workflowOracleMissing();
  // value_or gives the macro empty text to carry when nothing is missing.
  QV_REQUIRE_ORACLE(!missing, missing.value_or(""));
  const auto& templates = CITemplates::shared();
  // The rendered files must come from templates that are not the fallback set.
  ASSERT_FALSE(templates.isFallback());

  // Every configuration rendered into its own folder, then one run of each tool over them all.
  qv::testing::TemporaryFolder folder;
  // Paths gathered as a space-separated tail for the command lines below, each with its leading
  // space.
  std::string files;
  for (std::size_t i = 0; i < std::size(kConfigs); ++i) {
    // An error carries either validation messages or one reason; the first message is printed when
    // there are any.
    const auto rendered = CI::renderFromText(kConfigs[i], std::nullopt, templates);
    ASSERT_TRUE(rendered.has_value()) << kConfigs[i] << "\n"
                                      << (rendered.error().messages.empty() ? rendered.error().reason
                                                                            : rendered.error().messages.front());
    for (const auto& file : rendered->files) {
      // Each configuration renders into its own configN folder, so files with the same path in
      // different configurations do not overwrite each other; write returns the full path put on
      // the command line.
      files += " " + folder.write("config" + std::to_string(i) + "/" + file.path, file.text).string();
    }
  }
  const auto runs = folder.path() / "runs";
  // stderr is merged and the exit status appended, so a clean run reads exactly "exit 0\n" and any
  // report from the parser shows up in the failure.
  const auto problems = qv::testing::capture("node " + (kCheckFolder / "check.mjs").string() + " --runs " +
                                             runs.string() + files + " 2>&1; echo \"exit $?\"");
  ASSERT_TRUE(problems.has_value());
  EXPECT_EQ(*problems, "exit 0\n");

  // shellcheck is asked for only here, so a machine without it still runs the parser check above.
  QV_REQUIRE_ORACLE(qv::testing::hasProgram("shellcheck"), "shellcheck is not installed");
  std::string scripts;
  std::size_t count = 0;
  // directory_iterator gives no set order; the scripts are only numbered, so nothing depends on
  // it.
  for (const auto& entry : fs::directory_iterator(runs)) {
    // Expressions are filled in by the runner before the shell sees the script.
    const std::string script = std::regex_replace(readFile(entry.path()), std::regex(R"(\$\{\{[^}]*\}\})"), "word");
    scripts += " " + folder.write("checked/" + std::to_string(count++) + ".sh", script).string();
  }
  // Over twenty bodies across the four configurations shows the runs folder was filled, so the
  // lint cannot pass on nothing.
  EXPECT_GT(count, 20u);
  // Captured like the parser run: any finding fails the comparison and prints its text.
  const auto lint = qv::testing::capture("shellcheck --shell=bash" + scripts + " 2>&1; echo \"exit $?\"");
  ASSERT_TRUE(lint.has_value());
  EXPECT_EQ(*lint, "exit 0\n");
}

// Values that validation accepts but that YAML reads otherwise when pasted as they stand: block
// texts whose first line starts with spaces, words that start with YAML's indicators, hold ": "
// or " #", or read as booleans. Each is rendered, read back with a real YAML reader, and
// compared with what was configured; GitHub's parser must accept every file too.
TEST(CIWorkflowCheck, HostileValuesReadBackAsConfigured) {
  // Only the node tools are needed here; shellcheck is not used.
  const auto missing = workflowOracleMissing();
  QV_REQUIRE_ORACLE(!missing, missing.value_or(""));

  // One hostile value: config renders it, and job, step and path find where it lands in the
  // read-back nightly workflow, which must equal expected.
  struct Case {
    std::string config;
    std::string job;
    std::string step;  // a step's "name", or the start of its "uses"; empty for the job itself
    // Keys followed from the job or the found step down to the value, such as with then path.
    std::vector<std::string> path;
    // The text YAML must give back: a run or setup text gains one final newline when it has none,
    // and output paths are joined one per line.
    std::string expected;
  };
  // Builds a static stage with one step named hostile whose run is the given JSON text, quotes
  // included: step(R"("x")") gives {"stages": {"static": [{"name": "hostile", "run": "x"}]}}.
  const auto step = [](std::string_view run) {
    return R"({"stages": {"static": [{"name": "hostile", "run": )" + std::string(run) + "}]}}";
  };
  // Wraps members, raw JSON without braces, into an e2e stage given as one object.
  const auto suite = [](std::string_view members) { return R"({"e2e": {)" + std::string(members) + "}}"; };
  // A dir is checked where it is a working directory and where it starts an artifact path, as
  // tests #e2e/blob-report/. The download path for the output out #1/ reads back without its
  // trailing slash, and the args text is pasted as it stands into the playwright command line,
  // newline included.
  const std::vector<Case> cases{
      {step(R"("  # prepare\nnpm test")"), "static", "hostile", {"run"}, "  # prepare\nnpm test\n"},
      {step(R"("\n\n   \n  indented\n")"), "static", "hostile", {"run"}, "\n\n   \n  indented\n"},
      {suite(R"("dir": "@acme/web")"), "e2e", "Install the browsers", {"working-directory"}, "@acme/web"},
      {suite(R"("dir": "e2e: web")"), "e2e-report", "Merge the reports of the shards", {"working-directory"},
       "e2e: web"},
      {suite(R"("dir": "tests #e2e")"), "e2e", "Run the browser tests", {"working-directory"}, "tests #e2e"},
      {suite(R"("dir": "tests #e2e")"), "e2e", "actions/upload-artifact", {"with", "path"}, "tests #e2e/blob-report/"},
      {suite(R"("dir": " web")"), "e2e-prepare", "Count the browser tests", {"working-directory"}, " web"},
      {suite(R"("dir": "true")"), "e2e", "Install the browsers", {"working-directory"}, "true"},
      {suite(R"("dir": "True")"), "e2e", "Install the browsers", {"working-directory"}, "True"},
      {suite(R"("dir": "NULL")"), "e2e", "Install the browsers", {"working-directory"}, "NULL"},
      {suite(R"("dir": "2024.10")"), "e2e", "Install the browsers", {"working-directory"}, "2024.10"},
      {suite(R"("dir": "*web")"), "e2e-report", "actions/upload-artifact", {"with", "path"}, "*web/playwright-report/"},
      {suite(R"("runner": "group: big")"), "e2e", "", {"runs-on"}, "group: big"},
      {suite(R"("runner": "[big, gpu]")"), "e2e", "", {"runs-on"}, "[big, gpu]"},
      {suite(R"("build": "  # once\nnpm run build", "output": ["dist/"])"), "e2e-prepare",
       "Build for the browser tests", {"run"}, "  # once\nnpm run build\n"},
      {suite(R"("build": "npm run build", "output": [" dist/", "lib/"])"), "e2e-prepare", "actions/upload-artifact",
       {"with", "path"}, " dist/\nlib/\n"},
      {suite(R"("build": "npm run build", "output": ["out #1/"])"), "e2e", "actions/download-artifact",
       {"with", "path"}, "out #1"},
      {suite(R"("setup": "  # seed\nnpm run seed")"), "e2e", "Prepare the browser tests", {"run"},
       "  # seed\nnpm run seed\n"},
      {suite(R"("setup": "   # seed\n  npm run seed\n\nnpm run check\n")"), "e2e", "Prepare the browser tests",
       {"run"}, "   # seed\n  npm run seed\n\nnpm run check\n"},
      {suite(R"("args": "--grep @smoke\n--project=web")"), "e2e", "Run the browser tests", {"run"},
       "set -f\n# shellcheck disable=SC2086\nnpx --no playwright test $ARGS --grep @smoke\n--project=web "
       "--shard=\"$SHARD\" --reporter=blob\n"},
  };

  qv::testing::TemporaryFolder folder;
  std::string files;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The case must render and also pass validation with no messages, so every value here is one
    // validation accepts.
    const auto rendered = CI::renderFromText(cases[i].config, std::nullopt, CITemplates::shared());
    ASSERT_TRUE(rendered.has_value()) << cases[i].config;
    ASSERT_EQ(CI::validationMessages(qv::testing::object(cases[i].config)), std::vector<std::string>{});
    for (const auto& file : rendered->files) {
      // Only the nightly workflow is kept, one file per case named by its index, and every value
      // is looked up there.
      if (file.path != ".github/workflows/qvt-nightly.yml") continue;
      files += " " + folder.write(std::to_string(i) + ".yml", file.text).string();
    }
  }
  // GitHub's parser must accept all the files first, captured the same way as above.
  const auto check = qv::testing::capture("node " + (kCheckFolder / "check.mjs").string() + files +
                                          " 2>&1; echo \"exit $?\"");
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(*check, "exit 0\n");

  // read.mjs prints each file read back as one JSON line, in the order given; the loop pairs lines
  // with cases by position.
  const auto read = qv::testing::capture("node " + (kCheckFolder / "read.mjs").string() + files + " 2>&1");
  ASSERT_TRUE(read.has_value()) << "YAML could not read a rendered file";
  std::istringstream lines(*read);
  for (const Case& c : cases) {
    std::string line;
    // A missing line means fewer documents came back than there are cases.
    ASSERT_TRUE(std::getline(lines, line));
    const JSONObject document = qv::testing::object(line);
    // Looks key up in value when it is an object; null or a non-object gives null, so a path that
    // goes astray ends at ASSERT_NE instead of a crash.
    const auto member = [](const JSONValue* value, std::string_view key) -> const JSONValue* {
      const JSONObject* object = value ? value->ifObject() : nullptr;
      return object ? object->getValue(key) : nullptr;
    };
    const JSONValue* found = member(document.getValue("jobs"), c.job);
    // Searches the job's steps for the first whose name equals step or whose uses starts with it,
    // so actions/upload-artifact matches whatever follows in uses; with no match found stays null.
    if (!c.step.empty()) {
      const JSONValue* steps = member(found, "steps");
      // static so the empty fallback outlives the loop that refers to it.
      static const JSONValue::Array none;
      const JSONValue::Array* items = steps ? steps->ifArray() : nullptr;
      // Reset so a job with no matching step yields null, not the job.
      found = nullptr;
      for (const JSONValue& item : items ? *items : none) {
        const JSONValue* name = member(&item, "name");
        const JSONValue* uses = member(&item, "uses");
        if ((name && name->ifString() && *name->ifString() == c.step) ||
            (uses && uses->ifString() && uses->ifString()->starts_with(c.step))) {
          found = &item;
          break;
        }
      }
    }
    // For the runner cases step is empty and path is just runs-on on the job.
    for (const std::string& key : c.path) found = member(found, key);
    ASSERT_NE(found, nullptr) << c.config << "\n" << line;
    // Compared as a JSON string, so a value YAML read as a boolean, null or number, like true,
    // NULL or 2024.10, would not match.
    EXPECT_EQ(*found, JSONValue(c.expected)) << c.config;
  }
}
