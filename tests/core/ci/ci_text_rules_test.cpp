/*
 * Checks the CI model's fixed paths, default steps and timeouts, and the text rules that validate
 * a configuration: white space, names, cron lines, workflow file names, addresses, folders,
 * schedules and references to areas and events. Rules taking a JSONValue pointer read the value as
 * its text, so a list of one element reads as that element and a null pointer as "undefined". The
 * check functions add one message per bad entry and fail only when the member has the wrong shape.
 */
#include <gtest/gtest.h>

#include "ci/ci_model.hpp"
#include "ci/ci_text_rules.hpp"
#include "ci_test_support.hpp"

using namespace qv;
using qv::testing::held;
using qv::testing::object;

TEST(CIModel, PathsDefaultsAndOrderedEquality) {
  EXPECT_EQ(CI::configPath, ".github/ci.json");
  EXPECT_EQ(CI::lockPath, ".github/qvt/ci.lock.json");
  EXPECT_TRUE(CI::defaultSteps().at("changes").empty());
  EXPECT_EQ(CI::defaultSteps().at("unit"), (std::vector<std::string>{"npx --no turbo run test $QVT_TURBO"}));
  EXPECT_EQ(CI::defaultTimeouts().at("changes"), 5);
  EXPECT_EQ(CI::defaultTimeouts().at("e2e"), 30);
  const CIFile a{"a", "1"}, b{"b", "2"};
  // Files are compared in order, so the same files swapped make a different result.
  EXPECT_EQ((CIRendered{"1", {a, b}}), (CIRendered{"1", {a, b}}));
  EXPECT_NE((CIRendered{"1", {a, b}}), (CIRendered{"1", {b, a}}));
  EXPECT_NE(CIRenderError::unreadable("x"), CIRenderError::refused({"x"}));
}

TEST(CITextRules, WhiteSpaceSetIsExact) {
  for (char32_t c : {U'\t', U'\r', U' ', U'\u00a0', U'\u1680', U'\u200a', U'\u2028', U'\u202f', U'\u3000', U'\ufeff'}) {
    EXPECT_TRUE(CI::isWhiteSpace(c)) << static_cast<std::uint32_t>(c);
  }
  for (char32_t c : {U'\u0085', U'\u180e', U'\u200b', U'a', U'\u0008'}) {
    EXPECT_FALSE(CI::isWhiteSpace(c)) << static_cast<std::uint32_t>(c);
  }
  EXPECT_FALSE(CI::isNonBlank(" \u3000\t"));
  EXPECT_TRUE(CI::isNonBlank(" \u0085"));
  EXPECT_TRUE(CI::containsWhiteSpace("a\u2003b"));
}

TEST(CITextRules, Names) {
  for (const char* name : {"web", "a", "web-", "a--b", "x9"}) EXPECT_TRUE(CI::isLowercaseName(name)) << name;
  // A name starts with a lowercase ASCII letter and goes on with such letters, digits or hyphens;
  // "é" and "_" fail.
  for (const char* name : {"", "9a", "-a", "Web", "wEb", "a_b", "caf\u00e9"}) EXPECT_FALSE(CI::isLowercaseName(name)) << name;
  EXPECT_TRUE(CI::isLowercaseName(held(R"(["web"])")));  // the text of a list of one name
  // The text "undefined" is itself a lowercase name, so a missing value passes.
  EXPECT_TRUE(CI::isLowercaseName(nullptr));             // "undefined"

  for (const char* name : {"A", "_", "NPM_TOKEN", "A1"}) EXPECT_TRUE(CI::isVariableName(name)) << name;
  for (const char* name : {"", "1A", "npm", "A-B", "A B"}) EXPECT_FALSE(CI::isVariableName(name)) << name;
  EXPECT_TRUE(CI::isVariableName(held(R"(["NPM_TOKEN"])")));
}

TEST(CITextRules, CronLines) {
  EXPECT_TRUE(CI::isCronLine("a b c d e"));
  EXPECT_TRUE(CI::isCronLine("17 3 * * *"));
  // A cron line is five fields joined by single spaces: a doubled space, a tab, an edge space, or
  // four or six fields fail.
  for (const char* bad : {"a b  c d e", " a b c d e", "a b c d e ", "a b c d", "a b c d e f", "a b\tc d e f",
                          "a b c\td e", ""}) {
    EXPECT_FALSE(CI::isCronLine(bad)) << bad;
  }
}

TEST(CITextRules, FileNamesAddressesAndFolders) {
  for (const char* name : {"\"a.yml\"", "\"b.yaml\"", "\"release_1-x.yml\"", R"(["r.yml"])"}) {
    EXPECT_TRUE(CI::isWorkflowFileName(held(name))) << name;
  }
  for (const char* name : {"\".yml\"", "\".yaml\"", "\"deploy.json\"", "\"sub/dir.yml\"", "\"a b.yml\"", "null"}) {
    EXPECT_FALSE(CI::isWorkflowFileName(held(name))) << name;
  }
  // A missing value reads as "undefined", which lacks a .yml or .yaml ending; a stem is needed
  // before the ending, and a slash or space fails.
  EXPECT_FALSE(CI::isWorkflowFileName(nullptr));

  for (const char* address : {"https://example.com", "http://localhost:8080", "https://x"}) {
    EXPECT_TRUE(CI::isAddressWithoutPath(address)) << address;
  }
  for (const char* address : {"https://example.com/", "https://example.com/a", "https://", "http://", "ftp://x",
                              "https://a b", "example.com"}) {
    EXPECT_FALSE(CI::isAddressWithoutPath(address)) << address;
  }

  EXPECT_TRUE(CI::isFolderPath(held("\"web/tests\"")));
  // ".." is refused only as a whole segment; here, unlike names, a list of one folder fails.
  EXPECT_TRUE(CI::isFolderPath(held("\"a/..b\"")));
  for (const char* folder : {"\"\"", "\"/abs\"", "\"../web\"", "\"a/../b\"", "\"a/..\"", R"(["web"])", "5"}) {
    EXPECT_FALSE(CI::isFolderPath(held(folder))) << folder;
  }
  EXPECT_TRUE(CI::hasPrefix("qvt-x", "qvt-"));
  EXPECT_TRUE(CI::hasSuffix("a.mjs", ".mjs"));
}

TEST(CITextRules, ScheduleEntries) {
  using A = JSONValue::Array;
  // A missing or null schedule gives the single default line; one text becomes a list of one, and
  // a list is kept as given, entries unchecked, even when empty.
  EXPECT_EQ(CI::scheduleEntries(object("{}")), (A{"17 3 * * *"}));
  EXPECT_EQ(CI::scheduleEntries(object(R"({"schedule":null})")), (A{"17 3 * * *"}));
  EXPECT_EQ(CI::scheduleEntries(object(R"({"schedule":"0 4 * * 1"})")), (A{"0 4 * * 1"}));
  EXPECT_EQ(CI::scheduleEntries(object(R"({"schedule":[5,"a"]})")), (A{5, "a"}));
  EXPECT_EQ(CI::scheduleEntries(object(R"({"schedule":[]})")), A{});
}

TEST(CITextRules, AreaAndEventReferences) {
  std::vector<std::string> messages;
  const CI::AreaNames areas{"web", "api"};
  // Each name not among the areas adds a message and the check still succeeds; case counts, so
  // "Web" is reported, while empty text, null and a missing member add nothing.
  ASSERT_TRUE(CI::checkAreaNames("The job \"x\"", held(R"(["web","Web",3,"api"])"), areas, messages));
  ASSERT_TRUE(CI::checkAreaNames("S", held("\"\""), areas, messages));
  ASSERT_TRUE(CI::checkAreaNames("S", held("null"), areas, messages));
  ASSERT_TRUE(CI::checkAreaNames("S", nullptr, areas, messages));
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "The job \"x\" names the area \"Web\", which \"areas\" does not have.",
                          "The job \"x\" names the area \"3\", which \"areas\" does not have.",
                      }));
  // A text or an object is not a list: the check fails with an error instead of a message.
  EXPECT_EQ(CI::checkAreaNames("S", held("\"web\""), areas, messages).error().reason,
            "the areas of S is not a list");
  EXPECT_EQ(CI::checkAreaNames("S", held("{}"), areas, messages).error().reason, "the areas of S is not a list");

  messages.clear();
  const std::vector<JSONValue> schedule{"0 4 * * 1", 5};
  // An entry passes as one of the four event names or as a line of this schedule; "17 3 * * *"
  // fails because this schedule lacks it, and ["schedule"] fails though it reads as "schedule".
  ASSERT_TRUE(CI::checkEvents("S", held(R"(["push","pull_request","0 4 * * 1",5.0,"5",["schedule"],"17 3 * * *"])"),
                              schedule, messages));
  // Of 5.0 and "5" only one matches the schedule's 5, so matching is not by text alone.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "S runs on \"push\", which is not one of pull_request, merge_group, schedule, "
                          "workflow_dispatch, nor a cron line of the schedule.",
                          "S runs on \"5\", which is not one of pull_request, merge_group, schedule, "
                          "workflow_dispatch, nor a cron line of the schedule.",
                          "S runs on \"schedule\", which is not one of pull_request, merge_group, schedule, "
                          "workflow_dispatch, nor a cron line of the schedule.",
                          "S runs on \"17 3 * * *\", which is not one of pull_request, merge_group, schedule, "
                          "workflow_dispatch, nor a cron line of the schedule.",
                      }));
  EXPECT_EQ(CI::checkEvents("S", held("3"), schedule, messages).error().reason, "the events of S is not a list");
}
