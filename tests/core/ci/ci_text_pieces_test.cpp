#include <gtest/gtest.h>

#include "ci/ci_text_pieces.hpp"
#include "ci_test_support.hpp"

using namespace qv;
using qv::testing::held;
using qv::testing::json;

TEST(CITextPieces, HeaderComment) {
  EXPECT_EQ(CI::headerComment(".github/workflows/a.yml", "1.4.0"),
            "# Written by Quorvalent from packages/ci 1.4.0. Do not edit it here:\n"
            "# change .github/ci.json, or the templates of Quorvalent (decision 0021).\n");
  EXPECT_EQ(CI::headerComment("scripts/x.mjs", "2"),
            "// Written by Quorvalent from packages/ci 2. Do not edit it here:\n"
            "// change .github/ci.json, or the templates of Quorvalent (decision 0021).\n");
  EXPECT_EQ(CI::headerComment("scripts/x.js", "2").substr(0, 2), "# ");
}

TEST(CITextPieces, IndentLines) {
  EXPECT_EQ(CI::indentLines("a\n\nb", 2), "  a\n\n  b");
  EXPECT_EQ(CI::indentLines("", 4), "");
  EXPECT_EQ(CI::indentLines("a\n", 1), " a\n");
  EXPECT_EQ(CI::indentLines("  \nx\r\n", 2), "    \n  x\r\n");
}

TEST(CITextPieces, Conditions) {
  using A = JSONValue::Array;
  EXPECT_EQ(CI::areaCondition({"web", "api"}, "needs.changes.outputs.areas"),
            "contains(fromJSON(needs.changes.outputs.areas), 'web') || "
            "contains(fromJSON(needs.changes.outputs.areas), 'api')");
  EXPECT_EQ(CI::areaCondition({}, "x"), "");
  EXPECT_EQ(CI::areaCondition({"web"}, "x"), "contains(fromJSON(x), 'web')");
  EXPECT_EQ(CI::eventCondition(A{"pull_request", "0 4 * * 1"}),
            "github.event_name == 'pull_request' || "
            "(github.event_name == 'schedule' && github.event.schedule == '0 4 * * 1')");
  EXPECT_EQ(CI::eventCondition(A{"schedule", "workflow_dispatch"}),
            "github.event_name == 'schedule' || github.event_name == 'workflow_dispatch'");
  EXPECT_EQ(CI::eventCondition(A{5}), "(github.event_name == 'schedule' && github.event.schedule == '5')");
  EXPECT_EQ(CI::eventCondition({}), "");
}

TEST(CITextPieces, SecretNamesAndLines) {
  EXPECT_EQ(CI::distinctNames({{"A", "B"}, {"B", "C", "A"}}), (std::vector<std::string>{"A", "B", "C"}));
  const auto jobs = *json(R"([{"secrets":["NPM_TOKEN"]},{"secrets":["NPM_TOKEN"]},{"secrets":"inherit"},3])").ifArray();
  EXPECT_EQ(*CI::secretNames(jobs, held(R"({"secrets":{"NPM_TOKEN":null,"SENTRY_DSN":"x"}})")),
            (std::vector<std::string>{"NPM_TOKEN", "SENTRY_DSN"}));
  EXPECT_EQ(CI::secretNames({}, held(R"({"secrets":"x"})")).error().reason, "the e2e secrets is text, not an object");

  EXPECT_EQ(CI::secretVariableLine("API_KEY", nullptr), "API_KEY: ${{ secrets.API_KEY }}");
  EXPECT_EQ(CI::secretVariableLine("API_KEY", held("null")), "API_KEY: ${{ secrets.API_KEY }}");
  EXPECT_EQ(CI::secretVariableLine("API_KEY", held("\"it's\"")), "API_KEY: \"${{ secrets.API_KEY || 'it''s' }}\"");
  EXPECT_EQ(CI::secretVariableLine("K", held("\"a\\\"b\"")), "K: \"${{ secrets.K || 'a\\\"b' }}\"");

  EXPECT_EQ(CI::workflowEvents().at(".github/workflows/qvt-nightly.yml"),
            (std::vector<std::string>{"schedule", "workflow_dispatch"}));
  EXPECT_FALSE(CI::workflowEvents().contains(".github/workflows/other.yml"));
  EXPECT_EQ(CI::permissionRanks().at("write"), 2);
}

// The words YAML reads as booleans or null (YAML 1.1 and 1.2), and ".inf" and ".nan", come out
// quoted in every case, so that they stay text; words that only begin like them stay plain.
TEST(CITextPieces, YamlScalarQuotesYamlsOwnWordsInAnyCase) {
  const char* const quoted[] = {
      "y",    "Y",     "yes",   "Yes",  "YES",  "yEs",  "n",     "N",     "no",    "No",    "NO",   "nO",
      "true", "True",  "TRUE",  "tRUE", "false", "False", "FALSE", "on",   "On",    "ON",    "off",  "Off",
      "OFF",  "oFf",   "null",  "Null", "NULL", "nuLL", ".inf",  ".Inf",  ".INF",  ".nan",  ".NaN", ".NAN",
  };
  for (const char* word : quoted) {
    EXPECT_EQ(CI::yamlScalar(word), "\"" + std::string(word) + "\"") << word;
  }
  const char* const plain[] = {"yesterday", "Nope", "offline", "Only", "nullish", "True_1", ".info", "nan", "inf",
                               "ya", "web"};
  for (const char* word : plain) EXPECT_EQ(CI::yamlScalar(word), word) << word;
}
