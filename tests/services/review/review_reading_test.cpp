#include <gtest/gtest.h>

#include <condition_variable>
#include <latch>
#include <map>
#include <mutex>

#include "http/request_stop.hpp"
#include "review_fixture.hpp"
#include "text/base64.hpp"

using namespace qv;
using namespace qv::testing;
using namespace std::chrono_literals;
using fixtures::object;

namespace {

using Sync = RepositorySettingsSync;

// The repository as the loopback GitHub serves it: its head "head1" with tree "t1", the files
// there by path (anything else is not found), and its languages.
struct Served {
  std::int64_t id = 42;
  std::map<std::string, std::string> files;
  std::vector<std::string> tree;
  std::string languages = "{}";
  std::optional<std::string> folder;  // the listing of .claude/quorvalent

  FakeAnswer answer(const LoggedRequest& request) const {
    const std::string base = "/repos/acme/shop";
    const std::string& path = request.path;
    if (path == base) {
      return {200, R"({"id": )" + std::to_string(id) +
                       R"(, "name": "shop", "full_name": "acme/shop", "owner": {"login": "acme"},
                          "private": false, "default_branch": "main", "archived": false})"};
    }
    if (path == base + "/branches/main") return {200, R"({"name": "main", "commit": {"sha": "head1"}, "protected": false})"};
    if (path == base + "/git/commits/head1") return {200, R"({"sha": "head1", "tree": {"sha": "t1"}})"};
    if (path == base + "/git/trees/t1") {
      std::string entries;
      for (const auto& file : tree) {
        entries += (entries.empty() ? "" : ",") + (R"({"path": ")" + file + R"(", "mode": "100644", "type": "blob", "sha": "b"})");
      }
      return {200, R"({"sha": "t1", "tree": [)" + entries + R"(], "truncated": false})"};
    }
    if (path == base + "/languages") return {200, languages};
    const std::string contents = base + "/contents/";
    if (path == contents + ".claude/quorvalent" && folder) return {200, *folder};
    if (path.starts_with(contents)) {
      const auto file = files.find(path.substr(contents.size()));
      if (file != files.end()) {
        return {200, R"({"type": "file", "encoding": "base64", "sha": "s", "content": ")" +
                         text::base64Encoded(file->second) + R"("})"};
      }
    }
    return {404, R"({"message": "Not Found"})"};
  }
};

// The service over catalogs made here: the shipped settings catalog, nothing else unless a
// test adds it.
struct Reading {
  std::shared_ptr<LoggingBackend> backend = std::make_shared<LoggingBackend>();
  FakeGitHub gitHub;
  Sync sync{backend, gitHub.client(), Sync::Catalogs{.settings = SettingsCatalog::shared()}};
  Served served;

  Reading() {
    gitHub.setFallback([this](const LoggedRequest& request) { return served.answer(request); });
  }
  RepositorySyncResult<Sync::Review> review(const ManagedRepository& repository = reviewedRepository) {
    return sync.review(repository, reviewedProject, "token");
  }
  // "METHOD /path?query" of every GitHub request, in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    for (const auto& request : gitHub.log()) {
      lines.push_back(request.line() + (request.rawQuery.empty() ? "" : "?" + request.rawQuery));
    }
    return lines;
  }
  void store(SettingsKind kind, const char* content) {
    backend->memory->putLayer(SettingsLayer{LayerTarget::repository(reviewedRepository.id), kind, object(content), 1,
                                           std::nullopt});
  }
};

const std::string repo = "GET /repos/acme/shop";
std::string contents(const std::string& path, const std::string& ref) {
  return repo + "/contents/" + path + "?ref=" + ref;
}

// What failed, for a test's message.
std::string describe(const RepositorySyncResult<Sync::Review>& review) {
  if (review) return "a review";
  return std::visit(
      [](const auto& error) {
        if constexpr (std::is_same_v<std::decay_t<decltype(error)>, GitHubError>) {
          return "GitHub " + std::to_string(static_cast<int>(error.kind)) + " " + error.message;
        } else if constexpr (std::is_same_v<std::decay_t<decltype(error)>, SyncError>) {
          return "sync " + std::to_string(static_cast<int>(error.kind)) + " " + error.file.reason;
        } else {
          return std::string(typeid(error).name());
        }
      },
      review.error());
}

McpCatalog oneServer() {
  McpCatalog catalog;
  catalog.servers = {{"docs", 1, "Docs", "", object(R"({"command": "docs"})"), {}, {}, {}}};
  return catalog;
}

}  // namespace

TEST(ReviewReading, ARepositoryWhoseNameLeadsElsewhereIsRefusedBeforeAnyLayerIsRead) {
  Reading reading;
  reading.served.id = 43;
  const auto review = reading.review();
  ASSERT_FALSE(review);
  EXPECT_EQ(review.error(), RepositorySyncError(SyncError::repositoryReplaced()));
  EXPECT_EQ(reading.requests(), std::vector<std::string>{repo});
  EXPECT_TRUE(reading.backend->log().empty());
}

TEST(ReviewReading, WithNothingInUseOnlyTheSettingsFileAndMcpFileAreReadAtTheBranch) {
  for (const bool servers : {true, false}) {
    Reading reading;
    if (servers) reading.sync.catalog.mcp = oneServer();
    reading.served.files = {{".claude/settings.json", R"({"model": "opus"})"}, {".mcp.json", "{}"}};
    const auto review = reading.review();
    ASSERT_TRUE(review) << servers;
    std::vector<std::string> expected{repo, contents(".claude/settings.json", "main")};
    if (servers) expected.push_back(contents(".mcp.json", "main"));
    EXPECT_EQ(reading.requests(), expected);
    EXPECT_FALSE(review->head);
    EXPECT_EQ(review->file->text, R"({"model": "opus"})");
    // Seventeen reads at once (31 calls), then the settings kind's last sync.
    const auto log = reading.backend->log();
    ASSERT_EQ(log.size(), 32u);
    EXPECT_EQ(log.back(), "readSyncStates settings");
  }
}

TEST(ReviewReading, AHookScriptOfTheSettingsHasTheTreeReadFirstAndTheFilesAtTheHead) {
  for (const bool scriptThere : {true, false}) {
    Reading reading;
    reading.store(SettingsKind::settings, R"({"hooks": {"Stop": [{"hooks": [{"type": "command",
                                             "command": "$CLAUDE_PROJECT_DIR/.claude/hooks/check.sh"}]}]}})");
    reading.served.tree = {"README.md"};
    if (scriptThere) reading.served.tree.push_back(".claude/hooks/check.sh");
    const auto review = reading.review();
    ASSERT_TRUE(review) << describe(review);
    EXPECT_EQ(reading.requests(),
              (std::vector<std::string>{repo, repo + "/branches/main", repo + "/git/commits/head1",
                                        repo + "/git/trees/t1?recursive=1",
                                        contents(".claude/settings.json", "head1")}));
    // Nothing besides the settings concerns the repository.
    EXPECT_FALSE(review->head);
    const bool missing = std::ranges::any_of(review->review.findings, [](const Finding& finding) {
      return finding.problem == Finding::Problem::scriptMissing;
    });
    EXPECT_EQ(missing, !scriptThere);
  }
}

TEST(ReviewReading, ADefaultSkillHasItsFilesReadAtTheHeadAndOneNotFoundIsLeftOut) {
  Reading reading;
  reading.sync.catalog.skills.skills = {
      Skill{.name = "style", .files = {{"SKILL.md", "style"}, {"guide.md", "guide"}}, .isDefault = true}};
  reading.served.files = {{".claude/skills/style/SKILL.md", "changed"}};
  const auto review = reading.review();
  ASSERT_TRUE(review) << describe(review);
  EXPECT_EQ(reading.requests(),
            (std::vector<std::string>{repo, repo + "/branches/main", contents(".claude/settings.json", "head1"),
                                      contents(".claude/skills/style/SKILL.md", "head1"),
                                      contents(".claude/skills/style/guide.md", "head1")}));
  EXPECT_EQ(review->head, "head1");
  EXPECT_EQ(review->found, (std::vector<SkillsDetection::Found>{{"style", std::nullopt}}));
  ASSERT_TRUE(review->skills);
  EXPECT_EQ(review->skills->chosen, std::vector<std::string>{"style"});
  EXPECT_EQ(review->skills->current, (FilesWrite::FileTexts{{"style/SKILL.md", "changed"}}));
}

TEST(ReviewReading, LanguagesAreStoredOnlyWhenTheyChangedAndAFailedStoreIsPassedOver) {
  struct Case {
    const char* name;
    std::optional<LanguageBytes> stored;
    bool storeFails, storing;
  };
  for (const auto& [name, stored, storeFails, storing] :
       {Case{"the same", LanguageBytes{{"Python", 900}}, false, false},
        Case{"none stored", std::nullopt, false, true}, Case{"changed", LanguageBytes{{"Go", 10}}, false, true},
        Case{"the store fails", std::nullopt, true, true}}) {
    Reading reading;
    reading.sync.catalog.plugins.plugins = {Plugin{.name = "pyright", .marketplace = "m", .languages = {"Python"}}};
    reading.served.languages = R"({"Python": 900})";
    if (storeFails) reading.backend->failing = "storeLanguages";
    ManagedRepository repository = reviewedRepository;
    repository.languages = stored;
    const auto review = reading.review(repository);
    ASSERT_TRUE(review) << name;
    EXPECT_EQ(review->languages, (LanguageBytes{{"Python", 900}})) << name;
    EXPECT_EQ(review->foundPlugins, std::vector<std::string>{"pyright"}) << name;
    // A plugin alone reads no files beyond the settings file.
    EXPECT_EQ(reading.requests(), (std::vector<std::string>{repo, repo + "/languages",
                                                            contents(".claude/settings.json", "main")}));
    ASSERT_TRUE(review->plugins);
    const auto log = reading.backend->log();
    EXPECT_EQ(std::ranges::count(log, "storeLanguages"), storing ? 1 : 0) << name;
  }
}

TEST(ReviewReading, AStatuslineWithoutContentButWrittenBeforeReadsItsFilesThenListsItsFolder) {
  Reading reading;
  reading.store(SettingsKind::statusline, R"({"files": {"extra.sh": "echo hi"}})");
  reading.backend->memory->putSyncState(SyncState{.repositoryId = reviewedRepository.id,
                                                 .kind = SettingsKind::statusline,
                                                 .managed = object(R"({"lines": [["model"]]})")});
  reading.served.files = {{".claude/quorvalent/statusline.json", R"({"lines": [["model"]]})"},
                          {".claude/quorvalent/extra.sh", "echo hi"}};
  reading.served.folder = R"([{"type": "file", "name": "statusline.json"}, {"type": "file", "name": "extra.sh"}])";
  const auto review = reading.review();
  ASSERT_TRUE(review) << describe(review);
  EXPECT_EQ(reading.requests(),
            (std::vector<std::string>{repo, repo + "/branches/main", contents(".claude/settings.json", "head1"),
                                      contents(".claude/quorvalent/statusline.json", "head1"),
                                      contents(".claude/quorvalent/statusline.sh", "head1"),
                                      contents(".claude/quorvalent/extra.sh", "head1"),
                                      contents(".claude/quorvalent", "head1")}));
  ASSERT_TRUE(review->statusline);
  EXPECT_FALSE(review->statusline->needsRunner);
  EXPECT_FALSE(review->statusline->removals.empty());
}

TEST(ReviewReading, AFailedReadIsReportedOnlyOnceTheReadsStartedAfterItWereCancelledLastFirst) {
  Reading reading;
  reading.backend->failing = "readSettings project hooks";
  // Two later reads hold their backend call until their read is cancelled; the failing call
  // waits until both hold.
  std::latch holding(2);
  std::mutex mutex;
  std::vector<std::string> ended;
  reading.backend->onCall = [&](const std::string& line) {
    if (line == "readSettings project hooks") holding.wait();
    if (line != "readSyncStates plugins" && line != "readSettings organization rules") return;
    holding.count_down();
    const std::stop_token stop = RequestStop::current();
    std::mutex waiting;
    std::condition_variable_any wake;
    std::unique_lock lock(waiting);
    wake.wait_for(lock, stop, 10s, [] { return false; });
    std::lock_guard guard(mutex);
    ended.push_back((stop.stop_requested() ? "cancelled " : "released ") + line);
  };
  const auto review = reading.review();
  ASSERT_FALSE(review);
  EXPECT_EQ(review.error(), RepositorySyncError(reading.backend->error));
  EXPECT_EQ(ended, (std::vector<std::string>{"cancelled readSyncStates plugins",
                                             "cancelled readSettings organization rules"}));
  // A cancelled kind reads no further layer; no file is read.
  const auto log = reading.backend->log();
  EXPECT_EQ(std::ranges::count(log, "readSettings project rules"), 0);
  EXPECT_EQ(std::ranges::count(log, "readSyncStates settings"), 0);
  EXPECT_EQ(reading.requests(), std::vector<std::string>{repo});
}
