/*
 * Pins the YAML text that the workflow value helpers produce from a configuration: the steps of
 * each stage, the job blocks that call workflows, the env, permissions, schedule and timeout
 * lines, and the secrets handed on to the stages. Each test builds configurations with the support
 * helpers object and json and compares whole strings, so indentation and line order are part of
 * what is checked. Helpers that can fail return a result whose error carries a reason, and several
 * tests pin those reasons too.
 */
#include <gtest/gtest.h>

#include "ci/ci_workflow_values.hpp"
#include "ci_test_support.hpp"

using namespace qv;
using qv::testing::json;
using qv::testing::object;

// An empty config gets default steps for unit and static and none for changes; set -f turns off
// globbing and SC2086 is silenced so the unquoted $QVT_TURBO can split into several words without
// expanding patterns.
TEST(CIWorkflowValues, DefaultStages) {
  const auto config = object("{}");
  EXPECT_EQ(*CI::stageSteps("unit", config),
            "      - name: \"npx --no turbo run test $QVT_TURBO\"\n"
            "        run: |\n"
            "          set -f\n"
            "          # shellcheck disable=SC2086\n"
            "          npx --no turbo run test $QVT_TURBO\n");
  EXPECT_EQ(*CI::stageSteps("changes", config), "");
  EXPECT_NE(CI::stageSteps("static", config)->find("run lint check-types"), std::string::npos);
  EXPECT_TRUE(CI::hasBuild(config));

  // hasBuild is false for a build of [], "" or {}; null, or stages that is not an object, keeps
  // the default build.
  EXPECT_EQ(*CI::stageSteps("build", object(R"({"stages":{"build":[]}})")), "");
  EXPECT_FALSE(CI::hasBuild(object(R"({"stages":{"build":[]}})")));
  EXPECT_FALSE(CI::hasBuild(object(R"({"stages":{"build":""}})")));
  EXPECT_FALSE(CI::hasBuild(object(R"({"stages":{"build":{}}})")));
  EXPECT_TRUE(CI::hasBuild(object(R"({"stages":{"build":null}})")));
  EXPECT_TRUE(CI::hasBuild(object(R"({"stages":5})")));
  // A null build renders exactly the default build steps.
  EXPECT_EQ(*CI::stageSteps("build", object(R"({"stages":{"build":null}})")), *CI::stageSteps("build", config));
  // A number for build is neither absent nor a list, so rendering stops with a reason.
  EXPECT_EQ(CI::stageSteps("build", object(R"({"stages":{"build":5}})")).error().reason,
            "the stage build is not a list");
}

TEST(CIWorkflowValues, Steps) {
  // The areas expression comes from the caller: a job's needs output here, a step output in the
  // third case.
  const std::string expression = "needs.changes.outputs.areas";
  // A numeric name is written bare while text names are quoted; areas and events each form a
  // parenthesised condition joined with &&; continue-on-error 1 becomes true; env values are
  // quoted text, true as "true" and the inner quote escaped; run lines lose trailing spaces and
  // the final empty line.
  EXPECT_EQ(*CI::stepBlock(json(R"({"run":"npm test\nnpm run e2e  \n","name":42,"areas":["web"],
                                    "events":["pull_request"],"continue-on-error":1,"env":{"A":true,"B":"x\"y"}})"),
                           expression),
            "      - name: 42\n"
            "        if: (contains(fromJSON(needs.changes.outputs.areas), 'web')) && "
            "(github.event_name == 'pull_request')\n"
            "        continue-on-error: true\n"
            "        env:\n"
            "          A: \"true\"\n"
            "          B: \"x\\\"y\"\n"
            "        run: |\n"
            "          npm test\n"
            "          npm run e2e\n");
  // A cron line in events becomes a test on the schedule that fired, still in parentheses; an
  // empty env adds no env lines.
  EXPECT_EQ(*CI::stepBlock(json(R"({"run":"make","name":"Build it","events":["0 4 * * 1"],"env":{}})"), expression),
            "      - name: \"Build it\"\n"
            "        if: (github.event_name == 'schedule' && github.event.schedule == '0 4 * * 1')\n"
            "        run: |\n"
            "          make\n");
  // events as text adds no condition and a null name falls back to the command, so the if line is
  // the bare areas test.
  EXPECT_EQ(*CI::stepBlock(json(R"({"run":"make","areas":["web"],"events":"","name":null})"), "steps.changes.outputs.areas"),
            "      - name: \"make\"\n"
            "        if: contains(fromJSON(steps.changes.outputs.areas), 'web')\n"
            "        run: |\n"
            "          make\n");
  // A number step, a run that is not text, text env and text areas each stop with their own
  // reason.
  EXPECT_EQ(CI::stepBlock(json("5"), expression).error().reason, "a step is neither a command nor an object");
  EXPECT_EQ(CI::stepBlock(json(R"({"run":5})"), expression).error().reason, "a step has no command");
  EXPECT_EQ(CI::stepBlock(json(R"({"run":"x","env":"e"})"), expression).error().reason,
            "the env of a step is text, not an object");
  EXPECT_EQ(CI::stepBlock(json(R"({"run":"x","areas":"web"})"), expression).error().reason, "areas is not a list");
}

// Each job becomes a call of a workflow under .github/workflows: needs lists changes and its after
// stage, and the if runs it unless something was cancelled or failed.
TEST(CIWorkflowValues, Jobs) {
  const auto config = object(R"({"jobs":[
      {"id":"deploy","after":"build","workflow":"deploy.yml","areas":["web","api"],"depth":"all",
       "events":["workflow_dispatch"],"permissions":{"contents":"write","id-token":"write"},"secrets":["A","B"]},
      {"id":"lint","after":"static","workflow":"lint.yml","depth":["all"],"secrets":"inherit","permissions":{}}]})");
  // deploy: its two areas are joined with || in parentheses, depth all adds inputs.depth == 'all',
  // and the event test follows. lint: with no areas it waits on the code output of changes, depth
  // as a list adds nothing, an empty permissions object renders as {}, and inherit is passed as it
  // stands.
  EXPECT_EQ(*CI::jobBlocks(config),
            "\n"
            "  deploy:\n"
            "    needs: [changes, build]\n"
            "    if: ${{ !cancelled() && !contains(needs.*.result, 'failure') && "
            "(contains(fromJSON(needs.changes.outputs.areas), 'web') || "
            "contains(fromJSON(needs.changes.outputs.areas), 'api')) && inputs.depth == 'all' && "
            "(github.event_name == 'workflow_dispatch') }}\n"
            "    uses: ./.github/workflows/deploy.yml\n"
            "    permissions:\n"
            "      contents: write\n"
            "      id-token: write\n"
            "    with:\n"
            "      ref: ${{ inputs.ref }}\n"
            "    secrets:\n"
            "      A: ${{ secrets.A }}\n"
            "      B: ${{ secrets.B }}\n"
            "\n"
            "  lint:\n"
            "    needs: [changes, static]\n"
            "    if: ${{ !cancelled() && !contains(needs.*.result, 'failure') && needs.changes.outputs.code == 'true' }}\n"
            "    uses: ./.github/workflows/lint.yml\n"
            "    permissions: {}\n"
            "    with:\n"
            "      ref: ${{ inputs.ref }}\n"
            "    secrets: inherit\n");
  // A job without members still renders, with id, after and workflow as undefined and no
  // permissions or secrets lines.
  EXPECT_EQ(*CI::jobBlock(json("{}")),
            "\n  undefined:\n    needs: [changes, undefined]\n"
            "    if: ${{ !cancelled() && !contains(needs.*.result, 'failure') && needs.changes.outputs.code == 'true' }}\n"
            "    uses: ./.github/workflows/undefined\n    with:\n      ref: ${{ inputs.ref }}\n");
  // jobs as an object, secrets as text other than inherit, and permissions as text each stop with
  // a reason.
  EXPECT_EQ(CI::jobBlocks(object(R"({"jobs":{}})")).error().reason, "jobs is not a list");
  EXPECT_EQ(CI::jobBlock(json(R"({"secrets":"all"})")).error().reason, "secrets is not a list");
  EXPECT_EQ(CI::jobBlock(json(R"({"permissions":"all"})")).error().reason, "permissions is text, not an object");
}

TEST(CIWorkflowValues, EnvironmentScheduleAndTimeouts) {
  // env values become quoted text in key order, 1.50 written as 1.5, and a packagesToken adds that
  // variable set from the GitHub token.
  EXPECT_EQ(CI::envBlock(object(R"({"env":{"B":true,"A":1.50},"packagesToken":"NPM_TOKEN"})")),
            "  B: \"true\"\n  A: \"1.5\"\n  NPM_TOKEN: ${{ secrets.GITHUB_TOKEN }}\n");
  // env as text adds nothing rather than failing.
  EXPECT_EQ(CI::envBlock(object(R"({"env":"text"})")), "");
  // A non-empty token name adds packages: read; empty text adds nothing.
  EXPECT_EQ(CI::permissionsLine(object(R"({"packagesToken":"T"})")), "  packages: read\n");
  EXPECT_EQ(CI::permissionsLine(object(R"({"packagesToken":""})")), "");

  // No schedule gives the default cron line, an empty list none, and a non-text entry is written
  // bare.
  EXPECT_EQ(CI::scheduleLines(object("{}")), "    - cron: \"17 3 * * *\"\n");
  EXPECT_EQ(CI::scheduleLines(object(R"({"schedule":[]})")), "");
  EXPECT_EQ(CI::scheduleLines(object(R"({"schedule":["0 4 * * 1",5]})")),
            "    - cron: \"0 4 * * 1\"\n    - cron: 5\n");

  // A null, missing or text timeout falls back to the stage default: 20 for unit, 5 for changes,
  // 30 for e2e.
  EXPECT_EQ(CI::timeoutMinutes("unit", object(R"({"timeouts":{"unit":null}})")), "20");
  EXPECT_EQ(CI::timeoutMinutes("unit", object(R"({"timeouts":{"unit":45}})")), "45");
  EXPECT_EQ(CI::timeoutMinutes("changes", object("{}")), "5");
  EXPECT_EQ(CI::timeoutMinutes("e2e", object(R"({"timeouts":"x"})")), "30");
}

// stagesSecrets takes the events the stages run for: a job with events passes its secrets only
// when one matches, a cron line counting as schedule, and a job without events passes them for
// both event sets here; suite secrets come last and each name appears once, at its first place.
TEST(CIWorkflowValues, SecretsHandedOn) {
  const auto config = object(R"({"jobs":[
      {"id":"a","secrets":["NIGHTLY"],"events":["0 4 * * 1"]},
      {"id":"b","secrets":["ALWAYS","NIGHTLY"]},
      {"id":"c","secrets":["PR_ONLY"],"events":["pull_request"]}],
      "e2e":{"secrets":{"SUITE":"x"}}})");
  EXPECT_EQ(*CI::stagesSecrets({"schedule", "workflow_dispatch"}, config),
            "    secrets:\n      NIGHTLY: ${{ secrets.NIGHTLY }}\n      ALWAYS: ${{ secrets.ALWAYS }}\n"
            "      SUITE: ${{ secrets.SUITE }}\n");
  EXPECT_EQ(*CI::stagesSecrets({"pull_request"}, config),
            "    secrets:\n      ALWAYS: ${{ secrets.ALWAYS }}\n      NIGHTLY: ${{ secrets.NIGHTLY }}\n"
            "      PR_ONLY: ${{ secrets.PR_ONLY }}\n      SUITE: ${{ secrets.SUITE }}\n");
  EXPECT_EQ(*CI::stagesSecrets({}, object("{}")), "");
  // callSecrets declares each name a job or suite lists, each not required, whatever the events.
  EXPECT_EQ(*CI::callSecrets(config),
            "    secrets:\n      NIGHTLY:\n        required: false\n      ALWAYS:\n        required: false\n"
            "      PR_ONLY:\n        required: false\n      SUITE:\n        required: false\n");

  // One job with inherit makes stagesSecrets inherit everything, while callSecrets still declares
  // only the named X.
  const auto inheriting = object(R"({"jobs":[{"id":"a","secrets":"inherit"},{"id":"b","secrets":["X"]}]})");
  EXPECT_EQ(*CI::stagesSecrets({"pull_request"}, inheriting), "    secrets: inherit\n");
  EXPECT_EQ(*CI::callSecrets(inheriting), "    secrets:\n      X:\n        required: false\n");
}

TEST(CIWorkflowValues, StagesPermissions) {
  // contents write from the first job is kept over read from the second; issues none and the
  // unknown x add nothing.
  EXPECT_EQ(*CI::stagesPermissions(object(R"({"jobs":[{"permissions":{"contents":"write"}},
                                                     {"permissions":{"contents":"read","issues":"none","x":"admin"}}]})")),
            "    permissions:\n      contents: write\n");
  // A packagesToken adds packages: read, between contents and the other permissions.
  EXPECT_EQ(*CI::stagesPermissions(object(R"({"packagesToken":"T",
                                             "jobs":[{"permissions":{"contents":"write","issues":"write"}}]})")),
            "    permissions:\n      contents: write\n      packages: read\n      issues: write\n");
  // An empty permissions object still gives contents: read, while a job with no permissions member
  // adds no block.
  EXPECT_EQ(*CI::stagesPermissions(object(R"({"jobs":[{"permissions":{}}]})")), "    permissions:\n      contents: read\n");
  EXPECT_EQ(*CI::stagesPermissions(object(R"({"jobs":[{"id":"a"}]})")), "");
}
