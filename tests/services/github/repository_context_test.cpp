#include "github/repository_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "context/session_context.hpp"
#include "repository_fake.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

using File = FakeRepository::File;

ManagedRepository managedShop() {
  ManagedRepository repository;
  repository.githubRepoId = 42;
  repository.ownerLogin = "acme";
  repository.name = "shop";
  repository.defaultBranch = "main";
  return repository;
}

const std::vector<std::string> headReads{"GET /repos/acme/shop", "GET /repos/acme/shop/branches/main",
                                         "GET /repos/acme/shop/git/commits/c1", "GET /repos/acme/shop/git/trees/t1"};

// Rules, each loaded at start and so read; the `count` texts are distinct.
std::vector<File> rules(int count) {
  std::vector<FakeRepository::File> files;
  for (int number = 1; number <= count; ++number) {
    files.push_back({".claude/rules/r" + std::to_string(number) + ".md", "Rule " + std::to_string(number) + ".\n"});
  }
  return files;
}

std::size_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::ranges::find(lines, line) - lines.begin());
}

std::size_t countOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::ranges::count(lines, line));
}

}  // namespace

TEST(RepositoryContextReader, AnotherRepositoryUnderTheNameIsReplacedAfterOneRequest) {
  FakeRepository github({File{"CLAUDE.md", "Hello.\n"}});
  github.setID(7);
  const auto read = RepositoryContextReader(github.client()).read(managedShop(), "t");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), RepositoryContextError(SyncError::repositoryReplaced()));
  EXPECT_EQ(github.lines(), std::vector<std::string>{"GET /repos/acme/shop"});
}

TEST(RepositoryContextReader, NothingToCountEndsAfterTheTreeAndATruncatedTreeSaysSo) {
  FakeRepository github({File{"README.md", "Read me.\n"}, File{"src/main.c", "int main;\n"}}, true);
  const auto read = RepositoryContextReader(github.client()).read(managedShop(), "t");
  ASSERT_TRUE(read) << read.error().index();
  EXPECT_EQ(*read, (RepositoryContext{"main", "c1", {{{"README.md", 9}, {"src/main.c", 10}}, {}}, true}));
  EXPECT_EQ(github.lines(), headReads);
  EXPECT_EQ(read->report("").root.fileCount, 2);
}

TEST(RepositoryContextReader, MarkdownLinksTakeTheirTargetsPlaceAndOthersAreLeftOut) {
  const std::string agents = std::string(119, 'a') + "\n";
  FakeRepository github({
      {"AAA.md", "CLAUDE.md", true},  // before the link it leads to: not yet resolved
      {"AGENTS.md", agents},
      {"CLAUDE.md", "AGENTS.md\n", true},
      {"docs/folder.md", "../docs", true},
      {"docs/guide.md", " ./../CLAUDE.md\n", true},  // a link to a link resolved before it
      {"docs/missing.md", "gone.md", true},
      {"docs/up.md", "../../AGENTS.md", true},
      {"docs/root.md", "/AGENTS.md", true},
      {"docs/binary.md", "\xFF\xFE", true},
      {"notes.txt", "AGENTS.md\n", true},
      {".claude/rules/latin1.md", "caf\xE9\n"},
  });
  const auto read = RepositoryContextReader(github.client()).read(managedShop(), "t");
  ASSERT_TRUE(read) << read.error().index();

  const PathSizes sizes{{".claude/rules/latin1.md", 5}, {"AGENTS.md", 120}, {"CLAUDE.md", 120}, {"docs/guide.md", 120}};
  EXPECT_EQ(read->snapshot.sizes, sizes);
  // Both instruction files are needed and share one blob; the rule is not UTF-8.
  EXPECT_EQ(read->snapshot.texts, (PathTexts{{"AGENTS.md", agents}, {"CLAUDE.md", agents}}));

  const auto lines = github.lines();
  EXPECT_EQ(countOf(lines, "GET /repos/acme/shop/git/blobs/" + github.shaOf(agents)), 1U);
  // The link blobs are read once each, before any text.
  for (const std::string target : {"CLAUDE.md", "AGENTS.md\n", "../docs", "gone.md", "/AGENTS.md", "\xFF\xFE"}) {
    EXPECT_EQ(countOf(lines, "GET /repos/acme/shop/git/blobs/" + github.shaOf(target)), 1U) << target;
  }
  EXPECT_EQ(lines.size(), headReads.size() + 8 + 2);
}

TEST(RepositoryContextReader, ResolveLinkStartsFromTheLinksFolder) {
  const struct {
    std::string target;
    std::string link;
    std::optional<std::string> path;
  } cases[] = {
      {"../b.md", "docs/a.md", "b.md"},
      {"../../b.md", "docs/a.md", std::nullopt},
      {"/b.md", "docs/a.md", std::nullopt},
      {"  ./b.md \n", "docs/a.md", "docs/b.md"},
      {"x//./y/../b.md", "a.md", "x/b.md"},
      {"AGENTS.md\r\n", "CLAUDE.md", "AGENTS.md"},
      {"..", "a.md", std::nullopt},
  };
  for (const auto& example : cases) {
    EXPECT_EQ(RepositoryContextReader::resolveLink(example.target, example.link), example.path)
        << example.target << " from " << example.link;
  }
}

TEST(RepositoryContextReader, SevenBlobsGoAsSixAtOnceThenOneAndOneShaIsReadOnce) {
  auto files = rules(7);
  files.push_back({".claude/rules/same.md", files[0].text});  // a second path with the first text
  FakeRepository github(files);
  github.hold({"s01", "s02", "s03", "s04", "s05", "s06"}, [](int inFlight) { return inFlight >= 6; });

  const auto read = RepositoryContextReader(github.client()).read(managedShop(), "t");
  ASSERT_TRUE(read) << read.error().index();
  EXPECT_EQ(read->snapshot.texts.size(), 8U);
  EXPECT_EQ(read->snapshot.texts.at(".claude/rules/same.md"), "Rule 1.\n");
  EXPECT_EQ(github.heldTooLong(), 0) << "the first six were not in flight together";
  EXPECT_EQ(github.mostInFlight(), 6);

  const auto events = github.events();
  EXPECT_EQ(events.size(), 14U);
  const std::size_t seventh = indexOf(events, "start s07");
  ASSERT_LT(seventh, events.size());
  for (int number = 1; number <= 6; ++number) {
    EXPECT_LT(indexOf(events, "end s0" + std::to_string(number)), seventh) << number;
  }
}

TEST(RepositoryContextReader, AFailedBlobCancelsItsBatchAndNoLaterBatchStarts) {
  FakeRepository github(rules(7));
  // The last of the first batch fails while the reads before it are held.
  github.failBlob("s06", 500);
  github.hold({"s01", "s02", "s03", "s04", "s05"});

  const auto read = RepositoryContextReader(github.client()).read(managedShop(), "t");
  const auto events = github.events();
  github.release();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), RepositoryContextError(GitHubError::unexpected(500, "Server Error")));
  // The read came back while the rest of its batch was still held on the server.
  for (int number = 1; number <= 5; ++number) EXPECT_EQ(countOf(events, "end s0" + std::to_string(number)), 0U);
  EXPECT_EQ(countOf(github.lines(), "GET /repos/acme/shop/git/blobs/s07"), 0U);
  EXPECT_EQ(github.heldTooLong(), 0);
}

TEST(RepositoryContextReader, TheCallersStopCancelsTheBlobReadsUnderWay) {
  FakeRepository github(rules(7));
  github.hold({"s01", "s02", "s03", "s04", "s05", "s06", "s07"});
  std::stop_source stop;
  auto reading = std::async(std::launch::async, [&] {
    return RepositoryContextReader(github.client()).read(managedShop(), "t", stop.get_token());
  });
  ASSERT_TRUE(github.waitForBlobReads(6));
  stop.request_stop();
  const auto read = reading.get();
  const auto events = github.events();
  github.release();
  ASSERT_FALSE(read);
  ASSERT_TRUE(std::holds_alternative<URLError>(read.error()));
  EXPECT_EQ(std::get<URLError>(read.error()).code, URLError::Code::cancelled);
  EXPECT_EQ(countOf(events, "start s07"), 0U);
  EXPECT_EQ(std::ranges::count_if(events, [](const auto& event) { return event.starts_with("end"); }), 0);
}
