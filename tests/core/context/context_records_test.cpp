/*
 * Checks the plain record types behind the count: token estimates from byte sizes, names taken
 * from paths, summed totals, the identity strings that group items and notes, and the round trip
 * between enum values and their raw texts.
 */
#include <gtest/gtest.h>

#include "context/context_records.hpp"

using namespace qv;

TEST(ContextRecords, TokenEstimateRoundsBytesUpToQuarters) {
  // Tokens are bytes divided by four and rounded up, so 5 bytes give 2. A negative size gives 0.
  // INT64_MAX still gives INT64_MAX / 4 + 1, a value that adding 3 before dividing would overflow
  // on.
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {0, 0}, {1, 1}, {4, 1}, {5, 2}, {8, 2}, {-3, 0}, {INT64_MAX, INT64_MAX / 4 + 1}};
  for (const auto& [bytes, tokens] : cases) EXPECT_EQ(SessionContext::estimatedTokens(bytes), tokens) << bytes;
  // One ASCII letter and one four-byte letter: 5 bytes.
  EXPECT_EQ(SessionContext::estimatedTokens(std::string_view("a\xF0\x9F\x98\x80")), 2);
  // Files and folders derive tokens from their bytes the same way: 5 bytes give 2 and 9 bytes give
  // 3.
  EXPECT_EQ(ContextFile({"a", 5}).tokens(), 2);
  EXPECT_EQ(ContextFolder({.path = "", .bytes = 9}).tokens(), 3);
}

TEST(ContextRecords, NamesAreTheLastNonEmptyPiece) {
  EXPECT_EQ(ContextFolder{}.name(), "");
  EXPECT_EQ(ContextFolder({.path = "src//lib/"}).name(), "lib");
  EXPECT_EQ(ContextFile({"docs/guide.md", 1}).name(), "guide.md");
  EXPECT_EQ(ContextFile({"README", 1}).name(), "README");
}

TEST(ContextRecords, SumsAndIdentities) {
  EXPECT_EQ(ContextFolder{}.laterTokens(), 0);
  EXPECT_EQ(ContextReport{}.startupTokens(), 0);
  ContextReport report;
  report.startup = {{"CLAUDE.md", ContextKind::instructions, 7}, {"a.md", ContextKind::import, 5}};
  EXPECT_EQ(report.startupTokens(), 12);

  ContextItem first{"docs/a.md", ContextKind::import, 3, "CLAUDE.md"};
  ContextItem second{"docs/a.md", ContextKind::import, 9, "other.md"};
  // The id joins kind, folder and path with single spaces, so an item without a folder shows two
  // spaces. It leaves out tokens and via, which equality still compares.
  EXPECT_EQ(first.id(), "import  docs/a.md");
  EXPECT_EQ(first.id(), second.id());
  EXPECT_NE(first, second);
  second.folder = "pkg";
  EXPECT_EQ(second.id(), "import pkg docs/a.md");
  // A note's id is its raw reason, then via, then path.
  EXPECT_EQ((ContextNote{"x.md", ContextNote::Reason::tooDeep, "y.md"}.id()), "too-deep y.md x.md");
}

TEST(ContextRecords, RawTextsReadBackExactly) {
  for (const ContextKind kind : allContextKinds()) EXPECT_EQ(contextKindFromRaw(rawValue(kind)), kind);
  EXPECT_EQ(allContextKinds().size(), 10u);
  EXPECT_EQ(rawValue(ContextKind::pathRule), "path-rule");
  EXPECT_EQ(contextKindFromRaw("skill-content"), ContextKind::skillContent);
  for (const auto reason : {ContextNote::Reason::missing, ContextNote::Reason::outside, ContextNote::Reason::tooDeep,
                            ContextNote::Reason::unreadable, ContextNote::Reason::tooLarge}) {
    EXPECT_EQ(noteReasonFromRaw(rawValue(reason)), reason);
  }
  // Only the hyphenated raw spellings read back; the camel-case enum names and other spellings
  // give nullopt.
  for (const char* spelling : {"pathRule", "skillContent", "Skill", ""}) EXPECT_EQ(contextKindFromRaw(spelling), std::nullopt);
  for (const char* spelling : {"tooDeep", "tooLarge"}) EXPECT_EQ(noteReasonFromRaw(spelling), std::nullopt);
  // A kind hashes exactly as its raw text does.
  EXPECT_EQ(std::hash<ContextKind>{}(ContextKind::pathRule), std::hash<std::string_view>{}("path-rule"));
}

TEST(ContextRecords, SnapshotFromTextsMeasuresUtf8Bytes) {
  const auto snapshot = RepositorySnapshot::fromTexts({{"e.md", "\xC3\xA9"}, {"empty", ""}});
  EXPECT_EQ(snapshot.sizes, (PathSizes{{"e.md", 2}, {"empty", 0}}));
  EXPECT_EQ(snapshot.texts.at("e.md"), "\xC3\xA9");
}
