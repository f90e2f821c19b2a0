/*
 * Tests content hashing, version comparison and CILock, which records a version and one hash per
 * file path. CILock::text and parse round-trip the lock as JSON. CI::planFiles compares rendered
 * files, the repository's current files and the lock to give each path a CIPlanAction, and
 * CILock::updated takes that plan to build the next lock. The plan tests run planFiles and then
 * updated, and check both results.
 */
#include <gtest/gtest.h>

#include "ci/ci_lock.hpp"
#include "ci/content_hash.hpp"
#include "ci_test_support.hpp"

using namespace qv;

TEST(ContentHash, GitBlobHashMatchesGit) {
  // The empty-input hash is checked even without git. The loop then compares against git
  // hash-object, whose output ends in a line feed, hence the appended newline.
  EXPECT_EQ(gitBlobHash(""), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
  if (!qv::testing::hasProgram("git")) GTEST_SKIP() << "git is not installed";
  qv::testing::TemporaryFolder folder;
  // Inputs cover empty text, line-end variants, non-ASCII bytes, a long text and an embedded NUL,
  // which is built with an explicit length of 8 so it is not cut short.
  const std::string texts[] = {"", "a", "a\n", "a\r\n", "caf\xC3\xA9\n", "\xEF\xBB\xBFname: x\n", std::string(5000, 'x'),
                               std::string("nul\0byte", 8)};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const auto file = folder.write("text" + std::to_string(i), texts[i]);
    const auto id = qv::testing::capture("git hash-object " + file.string());
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(gitBlobHash(texts[i]) + "\n", *id) << i;
  }
}

TEST(ContentHash, LockHash) {
  EXPECT_EQ(lockHash(""), "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(lockHash("abc"), "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Neither hash normalizes line ends, so LF and CRLF versions of a text hash differently.
  EXPECT_NE(lockHash("a\n"), lockHash("a\r\n"));
  EXPECT_NE(gitBlobHash("a\n"), gitBlobHash("a\r\n"));
}

TEST(ContentHash, CompareVersions) {
  // order is the expected result of compareVersions: -1, 0 or 1.
  struct Case {
    const char* a;
    const char* b;
    int order;
  } const cases[] = {
      {"1.2", "1.2.0", 0},   {"1.10", "1.9", 1},   {"2", "10", -1},       {"1..2", "1.2", 0},
      {".1", "0.1", 1},      {"1.2-beta", "1.2", -1}, {"+3", "3", 0},     {"-1", "0", -1},
      {" 1", "0", 0},        {"", "0.0", 0},       {"99999999999999999999", "0", 0},
      {"9223372036854775807", "9223372036854775806", 1},  {"-9223372036854775808", "0", -1},
      {"+-5", "0", 0},       {"1.0.1", "1", 1},    {"1", "1.0.1", -1},
  };
  // Traced from the cases: dot-separated parts compare as integers, so 1.10 beats 1.9. Missing
  // parts count as zero, so 1.2 equals 1.2.0 and 1.0.1 is above 1. Empty parts are skipped, so
  // 1..2 equals 1.2, and .1 is read as 1, which beats 0.1. A sign is honoured, so -1 is below 0. A
  // part that is not wholly an int64, such as 2-beta, a leading space, +-5 or twenty nines, counts
  // as zero.
  for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(CILock, TextAndParse) {
  // The empty lock has a null version and an empty files object, and parsing nullopt gives that
  // same lock.
  EXPECT_EQ(CILock::empty().text(), "{\n  \"version\": null,\n  \"files\": {}\n}\n");
  EXPECT_EQ(*CILock::parse(CILock::empty().text()), CILock::empty());
  EXPECT_EQ(*CILock::parse(std::nullopt), CILock::empty());

  // The files are given out of order, include a quote that text must escape, and end with an empty
  // hash, which is still written.
  const CILock lock{"1.4.0", {{".github/workflows/b.yml", "sha256:b"}, {"7", "sha256:7"}, {"a\"b", ""}}};
  EXPECT_EQ(lock.text(),
            "{\n"
            "  \"version\": \"1.4.0\",\n"
            "  \"files\": {\n"
            "    \"7\": \"sha256:7\",\n"
            "    \".github/workflows/b.yml\": \"sha256:b\",\n"
            "    \"a\\\"b\": \"\"\n"
            "  }\n"
            "}\n");
  // Parsing keeps the order of the text, so it equals reordered, whose files are listed in the
  // written order; equality therefore depends on file order.
  const CILock reordered{"1.4.0", {{"7", "sha256:7"}, {".github/workflows/b.yml", "sha256:b"}, {"a\"b", ""}}};
  EXPECT_EQ(*CILock::parse(lock.text()), reordered);
  EXPECT_EQ(*CILock::parse(reordered.text()), reordered);
  // A path given twice keeps its first place and takes the later hash.
  EXPECT_EQ((CILock{std::nullopt, {{"a", "1"}, {"b", "2"}, {"a", "3"}}}).text(),
            "{\n  \"version\": null,\n  \"files\": {\n    \"a\": \"3\",\n    \"b\": \"2\"\n  }\n}\n");

  // Unknown members are ignored, and a missing version reads as null.
  EXPECT_EQ(*CILock::parse(R"({"files":{"x":"h"},"other":1})"), (CILock{std::nullopt, {{"x", "h"}}}));
  // A non-text version, a non-object files member, a missing files member, a non-text hash and a
  // non-object top level all report notAnObject.
  for (const char* broken : {R"({"version":1,"files":{}})", R"({"version":"1","files":[]})", R"({"version":"1"})",
                             R"({"files":{"x":5}})", "[]"}) {
    EXPECT_EQ(CILock::parse(broken).error(), JSONFileError::notAnObject()) << broken;
  }
  // Unparsable text gives invalidJSON, while a repeated key is reported by name.
  EXPECT_EQ(CILock::parse("").error().kind, JSONFileError::Case::invalidJSON);
  EXPECT_EQ(CILock::parse(R"({"files":{},"files":{}})").error(), JSONFileError::duplicateKey("files"));
  EXPECT_EQ(lock.hashForPath("7"), "sha256:7");
  EXPECT_EQ(lock.hashForPath("8"), std::nullopt);
}

TEST(CIPlan, ActionsAndRawValues) {
  // Every action round-trips through its raw text, and an unknown raw text gives nullopt.
  for (auto action : {CIPlanAction::none, CIPlanAction::add, CIPlanAction::update, CIPlanAction::changed,
                      CIPlanAction::own, CIPlanAction::remove, CIPlanAction::leave}) {
    EXPECT_EQ(ciPlanActionFromRaw(rawValue(action)), action);
  }
  EXPECT_EQ(ciPlanActionFromRaw("keep"), std::nullopt);
  // add and update are written. own is written here because its path is in the replacing set;
  // changed and remove are not written. Only own is asked about.
  const CIReplacing replacing{"b"};
  EXPECT_TRUE((CIPlanEntry{"a", CIPlanAction::add}).isWritten(replacing));
  EXPECT_TRUE((CIPlanEntry{"a", CIPlanAction::update}).isWritten(replacing));
  EXPECT_FALSE((CIPlanEntry{"a", CIPlanAction::changed}).isWritten(replacing));
  EXPECT_TRUE((CIPlanEntry{"b", CIPlanAction::own}).isWritten(replacing));
  EXPECT_FALSE((CIPlanEntry{"b", CIPlanAction::remove}).isWritten(replacing));
  EXPECT_TRUE((CIPlanEntry{"b", CIPlanAction::own}).isAsked());
  EXPECT_FALSE((CIPlanEntry{"b", CIPlanAction::update}).isAsked());
}

TEST(CIPlan, EveryActionAndTheUpdatedLock) {
  // T is the rendered text, K a hand edit, and old an earlier written text.
  const std::string T = "rendered\n", K = "edited\n", old = "written before\n";
  const std::vector<CIFile> rendered{{"same", T}, {"new", T}, {"silent", T}, {"edited", T}, {"unknown", T},
                                     {"crlf", T}, {"emptyHash", T}};
  const std::map<std::string, std::string> current{
      {"same", T},        {"silent", old},          {"edited", K},   {"unknown", K}, {"crlf", "rendered\r\n"},
      {"emptyHash", K},   {".github/gone-unchanged", old}, {"package.json", old}, {"gone-edited", K},
      {"gone-empty", old},
      {".github/../x", old}, {"/etc/x", old},       {"a//b", old},   {"./a", old},
      {std::string("..\0/x", 5), old},  // a NUL byte ends the path early in file calls: ".."
  };
  const CILock lock{"1", {{"same", "sha256:wrong"},
                          {"silent", lockHash(old)},
                          {"edited", lockHash(old)},
                          {"crlf", lockHash(T)},
                          {"emptyHash", ""},
                          {".github/gone-unchanged", lockHash(old)},
                          {"package.json", lockHash(old)},
                          {"gone-edited", lockHash(old)},
                          {"gone-empty", ""},
                          {"gone-missing", lockHash(old)},
                          {".github/../x", lockHash(old)},
                          {"/etc/x", lockHash(old)},
                          {"a//b", lockHash(old)},
                          {"./a", lockHash(old)},
                          {std::string("..\0/x", 5), lockHash(old)}}};
  const auto plan = CI::planFiles(rendered, current, lock);
  using A = CIPlanAction;
  // Traced: same already holds T, so none despite a wrong lock hash. new has no current file, so
  // add. silent still holds its locked text, so update. edited and crlf differ from both T and
  // their lock hash, so changed. unknown has no lock entry and emptyHash an empty one, so own.
  // gone-missing has no current file and gets no entry.
  const std::vector<CIPlanEntry> expected{
      {"same", A::none, T, T},
      {"new", A::add, std::nullopt, T},
      {"silent", A::update, old, T},
      {"edited", A::changed, K, T},
      {"unknown", A::own, K, T},
      {"crlf", A::changed, "rendered\r\n", T},
      {"emptyHash", A::own, K, T},
      {".github/gone-unchanged", A::remove, old, std::nullopt},
      // Only what the renderer could have written, under .github/, is ever deleted.
      {"package.json", A::leave, old, std::nullopt},
      {"gone-edited", A::leave, K, std::nullopt},
      {"gone-empty", A::leave, old, std::nullopt},
      // Lock paths that are not plain relative paths are never deleted.
      {".github/../x", A::leave, old, std::nullopt},
      {"/etc/x", A::leave, old, std::nullopt},
      {"a//b", A::leave, old, std::nullopt},
      {"./a", A::leave, old, std::nullopt},
      {std::string("..\0/x", 5), A::leave, old, std::nullopt},
  };
  EXPECT_EQ(plan, expected);

  // Kept "edited" and "crlf" (changed) keep their old hashes, kept "unknown" (own) leaves the lock,
  // the replaced "emptyHash" is locked with the rendered text.
  const CILock next = lock.updated(plan, {"emptyHash"}, "2");
  // same's wrong hash becomes the rendered one, every removed or left path drops out, and the
  // version becomes the one passed.
  EXPECT_EQ(next.text(), (CILock{"2", {{"same", lockHash(T)},
                                {"new", lockHash(T)},
                                {"silent", lockHash(T)},
                                {"edited", lockHash(old)},
                                {"crlf", lockHash(T)},
                                {"emptyHash", lockHash(T)}}})
                             .text());
  EXPECT_EQ(*CILock::parse(next.text()), next);
  // Updating an empty lock with an empty plan only sets the version.
  EXPECT_EQ(CILock::empty().updated({}, {}, "3"), (CILock{"3", {}}));
}

TEST(CIPlan, TheIssuesExample) {
  const std::vector<CIFile> rendered{{"P", "T"}};
  // The current K still matches its lock hash, so it is updated to T, and the next lock records
  // T's hash.
  const auto plan = CI::planFiles(rendered, {{"P", "K"}}, CILock{std::nullopt, {{"P", lockHash("K")}}});
  EXPECT_EQ(plan, (std::vector<CIPlanEntry>{{"P", CIPlanAction::update, "K", "T"}}));
  EXPECT_EQ(CILock{}.updated(plan, {}, "2"), (CILock{"2", {{"P", lockHash("T")}}}));
}

// A workflow the lock knows that is no longer rendered (its job or suite was taken out of the
// configuration) is deleted only while it holds exactly what was last written; one changed by
// hand since, or whose lock entry has no hash, stays in the repository and leaves the lock.
TEST(CIPlan, AWorkflowNoLongerRenderedIsRemovedOnlyWhileItHoldsTheLockedText) {
  const std::string written = "# Written by Quorvalent\njobs: {}\n";
  const std::string edited = "# Written by Quorvalent\njobs: {}\n# kept by hand\n";
  const std::vector<CIFile> rendered{{".github/workflows/qvt-pull-request.yml", "on: pull_request\n"}};
  const std::map<std::string, std::string> current{
      {".github/workflows/qvt-pull-request.yml", "on: pull_request\n"},
      {".github/workflows/deploy.yml", written},
      {".github/workflows/audit.yml", edited},
      {".github/workflows/docs.yml", written},
      {".github/workflows/crlf.yml", "# Written by Quorvalent\r\njobs: {}\r\n"},
  };
  // docs has an empty hash, crlf differs from the locked text only in its line ends, and gone has
  // no current file, so none of them counts as holding the locked text.
  const CILock lock{"1.4.0", {{".github/workflows/qvt-pull-request.yml", lockHash("on: pull_request\n")},
                              {".github/workflows/deploy.yml", lockHash(written)},
                              {".github/workflows/audit.yml", lockHash(written)},
                              {".github/workflows/docs.yml", ""},
                              {".github/workflows/crlf.yml", lockHash(written)},
                              {".github/workflows/gone.yml", lockHash(written)}}};
  const auto plan = CI::planFiles(rendered, current, lock);
  using A = CIPlanAction;
  EXPECT_EQ(plan, (std::vector<CIPlanEntry>{
                      {".github/workflows/qvt-pull-request.yml", A::none, "on: pull_request\n", "on: pull_request\n"},
                      {".github/workflows/deploy.yml", A::remove, written, std::nullopt},
                      {".github/workflows/audit.yml", A::leave, edited, std::nullopt},
                      {".github/workflows/docs.yml", A::leave, written, std::nullopt},
                      {".github/workflows/crlf.yml", A::leave, "# Written by Quorvalent\r\njobs: {}\r\n", std::nullopt},
                  }));
  // Neither a removed nor a left file stays in the lock.
  EXPECT_EQ(lock.updated(plan, {}, "1.5.0"),
            (CILock{"1.5.0", {{".github/workflows/qvt-pull-request.yml", lockHash("on: pull_request\n")}}}));
}
