/*
 * Pins the exact messages that CI::problems gives for configurations written as JSON text, and the
 * reason it gives instead when a member cannot be read at all. Each test passes a table of Row
 * values to expectRows, which parses every row with the support helper object, validates it and
 * compares either the ordered message list or the error reason. The last test calls the helpers
 * behind validation directly: how suite secrets are merged and ordered, which job names an e2e
 * stage takes, and what levels a permission accepts.
 */
#include <gtest/gtest.h>

#include "ci/ci_validation.hpp"
#include "ci_test_support.hpp"

using namespace qv;
using qv::testing::held;
using qv::testing::object;

namespace {

// One configuration and what its validation gives: the messages, or the reason it stops.
struct Row {
  // JSON text of one whole configuration; it is also streamed into every failure so the broken row
  // can be told apart.
  std::string config;
  // Messages in the exact order validation lists them; empty means the configuration passes. Only
  // read when unreadable is null.
  std::vector<std::string> messages;
  // A non-null reason marks a row whose validation must fail; rows that expect messages leave it
  // null and can be written with two members.
  const char* unreadable = nullptr;
};

// ASSERT checks the kind of result first and returns from this helper on a mismatch, which skips
// the rows after it, because reading error() of a success or the value of a failure would be
// meaningless; content is compared with EXPECT so a wrong message still lets later rows run.
void expectRows(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    // object parses the row's text into the configuration; the result holds the message list when
    // the walk reached the end, or an error whose reason says what could not be read.
    const auto result = CI::problems(object(row.config));
    if (row.unreadable) {
      ASSERT_FALSE(result.has_value()) << row.config;
      EXPECT_EQ(result.error().reason, row.unreadable) << row.config;
    } else {
      // The streamed reason is only evaluated when the assertion fails, that is when result holds
      // an error, so error() is reached only then.
      ASSERT_TRUE(result.has_value()) << row.config << ": " << result.error().reason;
      EXPECT_EQ(*result, row.messages) << row.config;
    }
  }
}

// Shared end of the message for an event that is neither a listed event name nor a cron line of
// the configured schedule; a row adds the step or job and the quoted event in front, as with
// "push".
const std::string E1tail =
    ", which is not one of pull_request, merge_group, schedule, workflow_dispatch, nor a cron line of the schedule.";

}  // namespace

// Covers the top-level members and stage steps. Validation reports several problems per member in
// the order the keys appear, an array where an object of areas is expected is read by index (the
// area "0"), and text where an object is needed, as for areas, env or stages, stops the walk with
// a reason instead of a message. Timeouts take whole minutes from 1 to 360, so 0, 1.5, "20" and
// 361 are refused while 360 passes. A step that is blank, a number, empty text or a list has
// nothing to run; a null step stops the walk.
TEST(CIValidation, TopLevelAndStages) {
  // Area names in steps are matched exactly against the configured keys: with "Web" configured, a
  // step naming "Web" passes that check and "web" does not. A cron line is accepted as an event,
  // including the 17 3 * * * line when no schedule is configured.
  expectRows({
      {"{}", {}},
      {R"({"areas":{"web":[]}})", {"The area \"web\" has no paths."}},
      {R"({"areas":{"Web":["a"]}})", {"The area \"Web\" is not a lowercase name."}},
      {R"({"areas":{"Web":1}})", {"The area \"Web\" is not a lowercase name.", "The area \"Web\" has no paths."}},
      {R"({"areas":["x"]})", {"The area \"0\" is not a lowercase name.", "The area \"0\" has no paths."}},
      {R"({"areas":"web"})", {}, "areas is text, not an object"},
      {R"({"schedule":[]})", {"The schedule has no cron line."}},
      {R"({"schedule":null})", {"The schedule \"null\" is not a cron line of five fields."}},
      {R"({"schedule":["1 2 3 4 5","1 2 3 4 5"]})", {"The schedule has a cron line twice."}},
      {R"({"schedule":["1 2  3 4 5"," a b c d e","a b c d e"]})",
       {"The schedule \"1 2  3 4 5\" is not a cron line of five fields.",
        "The schedule \" a b c d e\" is not a cron line of five fields."}},
      {R"({"timeouts":{"unit":0,"static":1.5,"build":"20","e2e":361,"changes":360,"deploy":5,"toString":5}})",
       {"The timeout of \"unit\" is not a number of minutes from 1 to 360.",
        "The timeout of \"static\" is not a number of minutes from 1 to 360.",
        "The timeout of \"build\" is not a number of minutes from 1 to 360.",
        "The timeout of \"e2e\" is not a number of minutes from 1 to 360.",
        "The timeout of \"deploy\" is not for one of changes, static, unit, build, e2e."}},
      {R"({"timeouts":{"valueOf":0}})", {"The timeout of \"valueOf\" is not a number of minutes from 1 to 360."}},
      {R"({"handoffs":null})", {"\"handoffs\" is \"null\"; it is true or false."}},
      {R"({"handoffs":false})", {}},
      {R"({"packagesToken":["NPM_TOKEN"]})", {}},
      {R"({"packagesToken":"npm"})", {"The packagesToken \"npm\" is not an environment variable name."}},
      {R"({"env":{"A_1":1,"a":2}})", {"The variable \"a\" is not an environment variable name."}},
      {R"({"env":"x"})", {}, "env is text, not an object"},
      {R"({"stages":{"deploy":[],"e2e":"x","unit":""}})",
       {"The stage \"deploy\" is not one of changes, static, unit, build.",
        "The stage \"e2e\" is not one of changes, static, unit, build."}},
      {R"({"stages":{"unit":null}})", {}, "the stage unit is not a list"},
      {R"({"stages":"x"})", {}, "stages is text, not an object"},
      {R"({"stages":{"unit":[{"run":"  "},5,"",[]]}})",
       {"A step of the stage \"unit\" has nothing to run.", "A step of the stage \"unit\" has nothing to run.",
        "A step of the stage \"unit\" has nothing to run.", "A step of the stage \"unit\" has nothing to run."}},
      {R"({"stages":{"unit":[{"run":"npm test","areas":["web"],"events":["push"]}]}})",
       {"A step of the stage \"unit\" names the area \"web\", which \"areas\" does not have.",
        "A step of the stage \"unit\" runs on \"push\"" + E1tail}},
      {R"({"stages":{"unit":[{"run":"x","events":["17 3 * * *"]}]}})", {}},
      {R"({"areas":{"Web":["a"]},"stages":{"unit":[{"run":"x","areas":["Web","web"]}]}})",
       {"The area \"Web\" is not a lowercase name.",
        "A step of the stage \"unit\" names the area \"web\", which \"areas\" does not have."}},
      {R"({"stages":{"unit":[null]}})", {}, "reads areas of null"},
      {R"({"stages":{"unit":[{"run":"x","areas":"web"}]}})", {},
       "the areas of A step of the stage \"unit\" is not a list"},
      {R"({"stages":{"build":[{"run":"x","env":{"a":1,"B":2}},{"run":"y","env":0}]}})",
       {"A step of the stage \"build\" sets \"a\", which is not an environment variable name."}},
      {R"({"stages":{"build":[{"run":"x","env":"x"}]}})", {}, "the env of a step is text, not an object"},
      // Problems found before a member that cannot be read are dropped with the walk.
      {R"({"areas":{"Web":["a"]},"jobs":5})", {}, "jobs is not a list"},
  });
}

// Covers the deploy check and the e2e stage, given as one object or as a list of named suites. The
// deploy url must be an address without a path: a port is accepted, a trailing slash or an ftp
// address is not. For e2e, dir must lie inside the repository, output needs a build and at least
// one path that is not an exclusion starting with !, and a list needs distinct lowercase suite
// names, each suite being checked again as a single e2e object, so a bad name gives two messages.
TEST(CIValidation, DeployAndSuites) {
  // End of the url message; an absent url is quoted as "undefined".
  const std::string D3 = " is not an address without a path, such as https://example.com.";
  // Reported when there is neither a health path nor a non-empty pages list, as for {} or pages:
  // [].
  const std::string D8 = "The deploy check has neither a health path nor pages to ask.";
  // Secrets listed by name may repeat without a message but must not start with GITHUB_; given as
  // an object, each value must be text or null. Areas named by the stage or a suite must exist
  // under the top-level areas, and areas as text stops the walk.
  expectRows({
      {R"({"deploy":5})", {"\"deploy\" is not an object."}},
      {R"({"deploy":{}})", {"The deploy url \"undefined\"" + D3, D8}},
      {R"({"deploy":{"url":"https://example.com:8443","health":"/up","x":1}})",
       {"\"deploy\" has the key \"x\", which is not one of url, environment, health, pages."}},
      {R"({"deploy":{"url":"https://a.b/","environment":"   ","health":"up","pages":["/a","b c",3]}})",
       {"The deploy url \"https://a.b/\"" + D3, "The deploy environment is not a name.",
        "The deploy health \"up\" is not a path that starts with /.",
        "The deploy page \"b c\" is not a path that starts with /.",
        "The deploy page \"3\" is not a path that starts with /."}},
      {R"({"deploy":{"url":"ftp://a","environment":1,"health":null}})",
       {"The deploy url \"ftp://a\"" + D3, "The deploy environment is not a name.",
        "The deploy health \"null\" is not a path that starts with /."}},
      {R"({"deploy":{"url":"http://a","pages":[]}})", {D8}},
      {R"({"deploy":{"url":"http://a","pages":"/"}})", {"The deploy pages are not a list of paths."}},
      {R"({"e2e":5})", {"\"e2e\" is not an object."}},
      {R"({"e2e":{}})", {}},
      {R"({"e2e":{"timeout":1,"dir":"../web"}})",
       {"\"e2e\" has the key \"timeout\", which is not one of name, dir, areas, select, build, output, setup, args, "
        "shardTests, runner, env, vars, secrets.",
        "The e2e folder \"../web\" is not a folder of the repository."}},
      {R"({"e2e":{"dir":"/abs","name":"Web","select":" ","runner":null,"shardTests":0}})",
       {"The e2e folder \"/abs\" is not a folder of the repository.", "The e2e name \"Web\" is not a lowercase name.",
        "The e2e \"select\" is not a command or a word.", "The e2e \"runner\" is not a command or a word.",
        "The e2e \"shardTests\" is \"0\"; it is a number of tests."}},
      {R"({"e2e":{"dir":"web/tests","shardTests":1}})", {}},
      {R"({"e2e":{"shardTests":2.5}})", {"The e2e \"shardTests\" is \"2.5\"; it is a number of tests."}},
      {R"({"e2e":{"output":["dist"]}})", {"The e2e \"output\" has no build to keep."}},
      {R"({"e2e":{"build":"b"}})", {"The e2e build has no \"output\": the paths every shard serves."}},
      {R"({"e2e":{"build":"b","output":[]}})", {"The e2e build has no \"output\": the paths every shard serves."}},
      {R"({"e2e":{"build":"b","output":["!dist/cache"]}})", {"The e2e output only takes paths out."}},
      {R"({"e2e":{"build":"b","output":["dist","!dist/cache"]}})", {}},
      {R"({"e2e":{"build":"b","output":["/dist","a/../b"]}})",
       {"The e2e output \"/dist\" is not a path in the e2e folder.",
        "The e2e output \"a/../b\" is not a path in the e2e folder."}},
      {R"({"e2e":{"build":"b","output":["!"]}})",
       {"The e2e output \"!\" is not a path in the e2e folder.", "The e2e output only takes paths out."}},
      {R"({"e2e":{"build":"b","output":[5]}})", {}, "an e2e output is not text"},
      {R"({"e2e":{"build":"b","output":["dist",5]}})", {"The e2e output \"5\" is not a path in the e2e folder."}},
      {R"({"e2e":{"env":{"a":1},"vars":["V","v"]}})",
       {"The e2e sets \"a\", which is not an environment variable name.",
        "The e2e reads the variable \"v\", which is not a variable's name."}},
      {R"({"e2e":{"env":"x"}})", {}, "the e2e env is text, not an object"},
      {R"({"e2e":{"vars":"x"}})", {}, "the e2e vars is not a list"},
      {R"({"e2e":{"vars":null,"secrets":["API_KEY","API_KEY"]}})", {}},
      {R"({"e2e":{"secrets":["GITHUB_TOKEN","api"]}})",
       {"The e2e reads the secret \"GITHUB_TOKEN\": names starting GITHUB_ are GitHub's.",
        "The e2e reads the secret \"api\", which is not a secret's name."}},
      {R"({"e2e":{"secrets":{"API_KEY":5,"B":null,"C":"c"}}})",
       {"What stands in for the e2e secret \"API_KEY\" is not text."}},
      {R"({"e2e":{"secrets":"API_KEY"}})",
       {"The e2e secrets are neither a list of names nor names with what stands in for them."}},
      {R"({"e2e":[]})", {"\"e2e\" is an empty list."}},
      {R"({"e2e":[{"name":"web"},{"name":"web"},{}]})",
       {"The e2e suite \"web\" is there twice.",
        "An e2e suite of the list has the name \"undefined\", not a lowercase name."}},
      {R"({"e2e":[{"name":"Web"}]})",
       {"An e2e suite of the list has the name \"Web\", not a lowercase name.",
        "The e2e name \"Web\" is not a lowercase name."}},
      {R"({"e2e":{"areas":["web"]}})",
       {"The e2e stage names the area \"web\", which \"areas\" does not have."}},
      {R"({"e2e":[{"name":"admin","areas":["web"]}]})",
       {"The e2e suite \"admin\" names the area \"web\", which \"areas\" does not have."}},
      {R"({"e2e":{"areas":"web"}})", {}, "the areas of The e2e stage is not a list"},
  });
}

// Covers the jobs list. An id must be lowercase and must not match a stage or one of the job names
// the configured e2e stage adds, such as e2e-report, or e2e-report-web for a suite named web; e2e
// itself is free when there is no e2e stage. after must name a stage other than changes, and not
// one configured with no steps; workflow must be a file name with no folder that does not start
// with qvt-.
TEST(CIValidation, Jobs) {
  // End of the workflow message; an absent workflow is quoted as "undefined".
  const std::string J7tail = ": a workflow file of the repository's own, not qvt-.";
  // Valid after and workflow members, so a row built with it tests only its own members.
  const char* ok = R"("after":"static","workflow":"release.yml")";
  // Wraps members, raw JSON without braces, in a one-job list: job(ok) gives
  // {"jobs":[{"after":"static","workflow":"release.yml"}]}.
  auto job = [](const std::string& members) { return R"({"jobs":[{)" + members + "}]}"; };
  // A job with a valid "after" and "workflow" besides the members given.
  auto valid = [&](const std::string& members) { return job(members + "," + ok); };
  // Secrets are "inherit" or a non-empty list of names; each bad name is reported, then a repeat
  // once for the job. depth is "all" or absent. A permission is checked against permissionLevels:
  // an unknown level lists the ones it takes, a name the token lacks is named, and toString stops
  // the walk. A job that is a number has every member read as absent, while null stops the walk
  // and jobs as empty text gives nothing.
  expectRows({
      {valid(R"("id":"lint")"), {}},
      {valid(R"("id":"Lint")"), {"The job \"Lint\" is not a lowercase name."}},
      {job(ok), {"The job \"undefined\" is not a lowercase name."}},
      {valid(R"("id":"unit")"), {"The job \"unit\" has the name of a stage."}},
      {std::string(R"({"e2e":{},"jobs":[{"id":"e2e-report",)") + ok + "}]}", {"The job \"e2e-report\" has the name of a job of the e2e stage."}},
      {std::string(R"({"e2e":{"name":"web"},"jobs":[{"id":"e2e-report-web",)") + ok + "}]}", {"The job \"e2e-report-web\" has the name of a job of the e2e stage."}},
      {valid(R"("id":"e2e")"), {}},
      {std::string(R"({"jobs":[{"id":"lint",)") + ok + R"(},{"id":"lint",)" + ok + "}]}", {"The job \"lint\" is there twice."}},
      {job(R"("id":"a","workflow":"r.yml")"), {"The job \"a\" comes after \"undefined\", which is not a stage."}},
      {job(R"("id":"a","after":"changes","workflow":"r.yml")"), {"The job \"a\" comes after \"changes\", which is not a stage."}},
      {std::string(R"({"stages":{"build":[]},"jobs":[{"id":"a","after":"build","workflow":"r.yml"}]})"), {"The job \"a\" comes after \"build\", which has no steps."}},
      {std::string(R"({"jobs":[{"id":"a","after":"build","workflow":"r.yml"}]})"), {}},
      {job(R"("id":"a","after":"unit")"), {"The job \"a\" calls \"undefined\"" + J7tail}},
      {job(R"("id":"a","after":"unit","workflow":"qvt-nightly.yml")"), {"The job \"a\" calls \"qvt-nightly.yml\"" + J7tail}},
      {job(R"("id":"a","after":"unit","workflow":"sub/dir.yml")"), {"The job \"a\" calls \"sub/dir.yml\"" + J7tail}},
      {job(R"("id":"a","after":"unit","workflow":["release.yml"])"), {}, "the workflow of the job a is not text"},
      {valid(R"("id":"a","secrets":"inherit","depth":"all")"), {}},
      {valid(R"("id":"a","secrets":[],"depth":"full")"),
       {"The job \"a\" has secrets that are neither \"inherit\" nor a list of names.",
        "The job \"a\" has the depth \"full\"; only \"all\" is known."}},
      {valid(R"("id":"a","secrets":["NPM_TOKEN","NPM_TOKEN","GITHUB_TOKEN",5],"depth":null)"),
       {"The job \"a\" passes the secret \"GITHUB_TOKEN\": names starting GITHUB_ are GitHub's.",
        "The job \"a\" passes the secret \"5\", which is not a secret's name.", "The job \"a\" passes a secret twice.",
        "The job \"a\" has the depth \"null\"; only \"all\" is known."}},
      {valid(R"("id":"a","secrets":"all")"), {"The job \"a\" has secrets that are neither \"inherit\" nor a list of names."}},
      {valid(R"("id":"a","areas":["web"],"events":["push","schedule"])"),
       {"The job \"a\" names the area \"web\", which \"areas\" does not have.", "The job \"a\" runs on \"push\"" + E1tail}},
      {valid(R"("id":"lint","permissions":{"contents":"admin","deploy-keys":"read","id-token":"read","issues":"write"})"),
       {"The job \"lint\" asks for \"contents: admin\"; it takes read, write, none.",
        "The job \"lint\" asks for the permission \"deploy-keys\", which GITHUB_TOKEN does not have.",
        "The job \"lint\" asks for \"id-token: read\"; it takes write, none."}},
      {valid(R"("id":"lint","permissions":{"toString":"read","contents":"admin"})"), {}, "the permission toString is a name of every JavaScript object"},
      {valid(R"("id":"a","permissions":"x")"), {}, "permissions is text, not an object"},
      {R"({"jobs":[3]})",
       {"The job \"undefined\" is not a lowercase name.",
        "The job \"undefined\" comes after \"undefined\", which is not a stage.",
        "The job \"undefined\" calls \"undefined\"" + J7tail}},
      {R"({"jobs":[null]})", {}, "reads id of null"},
      {R"({"jobs":""})", {}},
  });
}

// The same two permission messages on a job whose other members are valid, so nothing else is
// reported.
TEST(CIValidation, TheIssuesExample) {
  expectRows({{R"({"jobs":[{"id":"lint","after":"static","workflow":"release.yml",
                 "permissions":{"contents":"admin","deploy-keys":"read"}}]})",
               {"The job \"lint\" asks for \"contents: admin\"; it takes read, write, none.",
                "The job \"lint\" asks for the permission \"deploy-keys\", which GITHUB_TOKEN does not have."}}});
}

// Calls the secret, job name and permission helpers directly on JSON values built with held.
TEST(CIValidation, SecretsAndJobNames) {
  using Pairs = CI::SecretPairs;
  // Names from a list come back without value and without repeats; integer-like names come first
  // in ascending order, 2 before 10, then the others in first-seen order, B before A.
  EXPECT_EQ(*CI::suiteSecrets(*held(R"({"secrets":["B","A","B","10","2"]})")),
            (Pairs{{"2", nullptr}, {"10", nullptr}, {"B", nullptr}, {"A", nullptr}}));
  // From an object each name keeps its text, or null for null; the integer-like "1" again comes
  // first.
  EXPECT_EQ(*CI::suiteSecrets(*held(R"({"secrets":{"A":"x","1":null}})")), (Pairs{{"1", nullptr}, {"A", "x"}}));
  // Text is refused with a reason, while a value that is neither list, object nor text, such as 5,
  // gives no secrets.
  EXPECT_EQ(CI::suiteSecrets(*held(R"({"secrets":"A"})")).error().reason, "the e2e secrets is text, not an object");
  EXPECT_TRUE(CI::suiteSecrets(*held("5"))->empty());
  // Secrets of all suites are merged: A keeps "first" from the first suite though the second lists
  // it again without a value, and B is added after it.
  EXPECT_EQ(*CI::e2eSecrets(held(R"([{"secrets":{"A":"first"}},{"secrets":["A","B"]}])")),
            (Pairs{{"A", "first"}, {"B", nullptr}}));
  // A null suite list gives no secrets.
  EXPECT_TRUE(CI::e2eSecrets(nullptr)->empty());

  // Each suite adds three names, e2e-prepare, e2e and e2e-report, ending in -name when it has one;
  // a suite without a name, or a non-object such as 3, gets the bare names, and repeats are kept.
  EXPECT_EQ(CI::e2eJobNames(held(R"([{"name":"web"},{},3])")),
            (std::vector<std::string>{"e2e-prepare-web", "e2e-web", "e2e-report-web", "e2e-prepare", "e2e",
                                      "e2e-report", "e2e-prepare", "e2e", "e2e-report"}));
  // With no e2e stage no names are taken.
  EXPECT_TRUE(CI::e2eJobNames(nullptr).empty());
  // The outer result holds a value for a recognised name, and the inner optional the levels it
  // takes: vulnerability-alerts takes read or none.
  EXPECT_EQ(**CI::permissionLevels("vulnerability-alerts"), (std::vector<std::string>{"read", "none"}));
  // deploy-keys is recognised but takes no level, the case validation reports as a permission
  // GITHUB_TOKEN does not have.
  EXPECT_FALSE(CI::permissionLevels("deploy-keys")->has_value());
  // For __proto__ the outer result itself holds no value.
  EXPECT_FALSE(CI::permissionLevels("__proto__").has_value());
}
