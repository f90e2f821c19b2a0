#include <gtest/gtest.h>

#include <algorithm>

#include "core/catalog/layer_objects.hpp"
#include "review/repository_settings_sync.hpp"
#include "support/github_fake.hpp"
#include "services/review/logging_backend.hpp"
#include "text/base64.hpp"

using namespace qv;
using fixtures::object;
using qv::testing::FakeAnswer;
using qv::testing::FakeGitHub;
using qv::testing::LoggingBackend;

namespace {

const Project project{UUID::random(), UUID::random(), "web", "Web"};
const ManagedRepository repository = [] {
  ManagedRepository managed;
  managed.id = UUID::random();
  managed.projectId = project.id;
  managed.ownerLogin = "octo";
  managed.name = "site";
  return managed;
}();
const GitHubRepository gitHubRepository = [] {
  GitHubRepository described;
  described.id = 7;
  described.name = "site";
  described.fullName = "octo/site";
  described.defaultBranch = "main";
  return described;
}();

struct Fixture {
  std::shared_ptr<LoggingBackend> backend = std::make_shared<LoggingBackend>();
  FakeGitHub gitHub;
  RepositorySettingsSync sync{backend, gitHub.client(), SettingsCatalog(std::vector<CatalogSetting>{})};
};

SettingsLayer stored(LayerTarget target, SettingsKind kind, const char* content) {
  return SettingsLayer{target, kind, object(content), 3, std::nullopt};
}

std::string error(const RepositorySyncError& failure) {
  return std::visit([](const auto& value) { return std::string(typeid(value).name()); }, failure);
}

TEST(RepositoryReviewReads, SettingsLayersComeFromTheirOwnTargetsAndAnUnstoredOneIsEmpty) {
  Fixture fixture;
  const auto projectLayer = stored(LayerTarget::project(project.id), SettingsKind::settings, R"({"model": "p"})");
  const auto repositoryLayer =
      stored(LayerTarget::repository(repository.id), SettingsKind::settings, R"({"model": "r"})");
  fixture.backend->memory->putLayer(projectLayer);
  fixture.backend->memory->putLayer(repositoryLayer);

  EXPECT_EQ(fixture.sync.readOrganizationSettingsLayer(project).value(),
            (SettingsLayer{LayerTarget::organization(project.organizationId), SettingsKind::settings, {}, 0,
                           std::nullopt}));
  EXPECT_EQ(fixture.sync.readProjectSettingsLayer(project).value(), projectLayer);
  EXPECT_EQ(fixture.sync.readRepositorySettingsLayer(repository).value(), repositoryLayer);
}

TEST(RepositoryReviewReads, AKindsLayersAreReadInTurnAndAFailureDropsTheOnesRead) {
  Fixture fixture;
  const auto repositoryLayer = stored(LayerTarget::repository(repository.id), SettingsKind::rules, R"({"rules": ["a"]})");
  fixture.backend->memory->putLayer(repositoryLayer);
  const auto layers = fixture.sync.readLayers(SettingsKind::rules, project, repository).value();
  EXPECT_EQ(layers[0].target, LayerTarget::organization(project.organizationId));
  EXPECT_EQ(layers[0].version, 0);
  EXPECT_EQ(layers[1].target, LayerTarget::project(project.id));
  EXPECT_EQ(layers[1].version, 0);
  EXPECT_EQ(layers[2], repositoryLayer);
  EXPECT_EQ(fixture.backend->log(), (std::vector<std::string>{"readSettings organization rules",
                                                              "readSettings project rules",
                                                              "readSettings repository rules"}));

  Fixture failing;
  failing.backend->failing = "readSettings project statusline";
  const auto failed = failing.sync.readLayers(SettingsKind::statusline, project, repository);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), RepositorySyncError(failing.backend->error));
  EXPECT_EQ(failing.backend->log(), (std::vector<std::string>{"readSettings organization statusline",
                                                              "readSettings project statusline"}));
}

TEST(RepositoryReviewReads, SyncStateOfAKindOrNone) {
  Fixture fixture;
  SyncState hooks{.repositoryId = repository.id, .kind = SettingsKind::hooks, .managed = object(R"({"a": 1})")};
  fixture.backend->memory->putSyncState(hooks);
  EXPECT_EQ(fixture.sync.readSyncState(repository, SettingsKind::hooks).value(), hooks);
  EXPECT_EQ(fixture.sync.readSyncState(repository, SettingsKind::agents).value(), std::nullopt);
  fixture.backend->failing = "readSyncStates mcp";
  EXPECT_EQ(fixture.sync.readSyncState(repository, SettingsKind::mcp).error(),
            RepositorySyncError(fixture.backend->error));
}

// package.json files whose blob sha is "sha-" and their path; the blob of "bad" is not UTF-8.
FakeAnswer blobAnswer(const qv::testing::LoggedRequest& request) {
  const std::string sha = request.path.substr(request.path.rfind('/') + 1);
  const auto blob = [](std::string_view bytes) {
    return FakeAnswer{200, R"({"encoding":"base64","content":")" + text::base64Encoded(bytes) + R"("})"};
  };
  if (sha == "bad") return blob("\xff\xfe{");
  if (sha == "broken") return {500, R"({"message":"boom"})"};
  const std::string dependency = sha == "sha-p07" ? "react" : "left-pad";
  return blob(R"({"dependencies": {")" + dependency + R"(": "1"}})");
}

std::string twoDigits(int i) { return (i < 10 ? "p0" : "p") + std::to_string(i); }

TEST(RepositoryReviewReads, SkillsDetectionReadsAtMostTwentyPackageFilesInOrder) {
  Fixture fixture;
  fixture.sync.catalog.skills.skills = {
      Skill{.name = "react", .detect = Skill::Detect{{}, {"react"}}},
      Skill{.name = "pad", .detect = Skill::Detect{{}, {"left-pad-x"}}},
  };
  fixture.gitHub.setFallback(blobAnswer);
  std::vector<GitHubTree::File> files;
  files.push_back({"package.json", "link", 0, true});
  for (int i = 24; i >= 0; --i) {
    const std::string name = twoDigits(i);
    files.push_back({name + "/package.json", "sha-" + name, 10, false});
  }
  files.push_back({"p07/package.json", "second", 10, false});  // listed twice: the first entry wins
  files.push_back({"node_modules/x/package.json", "modules", 10, false});

  const auto found = fixture.sync.detectSkills(gitHubRepository, files, "token").value();
  EXPECT_EQ(found, (std::vector<SkillsDetection::Found>{{"react", "p07/package.json"}}));
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) expected.push_back("GET /repos/octo/site/git/blobs/sha-" + twoDigits(i));
  EXPECT_EQ(fixture.gitHub.lines(), expected);
}

TEST(RepositoryReviewReads, SkillsDetectionLeavesOutTextThatIsNotUtf8AndFailsOnAFailedRead) {
  Fixture fixture;
  fixture.sync.catalog.skills.skills = {Skill{.name = "pad", .detect = Skill::Detect{{}, {"left-pad"}}}};
  fixture.gitHub.setFallback(blobAnswer);
  const std::vector<GitHubTree::File> notText{{"a/package.json", "bad", 1, false}};
  EXPECT_EQ(fixture.sync.detectSkills(gitHubRepository, notText, "token").value(),
            std::vector<SkillsDetection::Found>{});
  const std::vector<GitHubTree::File> mixed{{"a/package.json", "bad", 1, false}, {"b/package.json", "sha-b", 1, false}};
  EXPECT_EQ(fixture.sync.detectSkills(gitHubRepository, mixed, "token").value(),
            (std::vector<SkillsDetection::Found>{{"pad", "b/package.json"}}));

  const std::vector<GitHubTree::File> broken{{"a/package.json", "broken", 1, false}, {"b/package.json", "sha-b", 1, false}};
  const auto failed = fixture.sync.detectSkills(gitHubRepository, broken, "token");
  ASSERT_FALSE(failed);
  ASSERT_TRUE(std::holds_alternative<GitHubError>(failed.error())) << error(failed.error());
  EXPECT_EQ(std::get<GitHubError>(failed.error()).status, 500);
  EXPECT_EQ(fixture.gitHub.lines().back(), "GET /repos/octo/site/git/blobs/broken");
}

std::string pullRequest(const char* state, const char* merged, const char* mergeCommit) {
  std::string json = R"({"number": 12, "html_url": "https://example.com/pull/12", "head": {"sha": "h", "ref": "b"})";
  if (state) json += R"(, "state": ")" + std::string(state) + "\"";
  if (merged) json += R"(, "merged": )" + std::string(merged);
  if (mergeCommit) json += R"(, "merge_commit_sha": ")" + std::string(mergeCommit) + "\"";
  return json + "}";
}

SyncState openState() {
  return SyncState{.repositoryId = repository.id,
                   .kind = SettingsKind::settings,
                   .managed = object(R"({"model": "old"})"),
                   .pending = object(R"({"model": "new"})"),
                   .layerVersions = {{SettingsScope::project, 4}},
                   .status = SyncStatus::pullRequestOpen,
                   .pullRequestNumber = 12};
}

TEST(RepositoryReviewReads, SettlingCallsNothingUnlessAPullRequestWaitsWithValues) {
  auto noNumber = openState();
  noNumber.pullRequestNumber.reset();
  auto noPending = openState();
  noPending.pending.reset();
  auto failed = openState();
  failed.status = SyncStatus::failed;
  auto pending = openState();
  pending.status = SyncStatus::pending;
  for (const auto& state : {noNumber, noPending, failed, pending}) {
    Fixture fixture;
    EXPECT_EQ(fixture.sync.settleSyncState(state, gitHubRepository, "token").value(),
              (RepositorySettingsSync::Settled{object(R"({"model": "old"})"), std::nullopt}));
    EXPECT_TRUE(fixture.gitHub.lines().empty());
    EXPECT_TRUE(fixture.backend->log().empty());
  }
  Fixture fixture;
  EXPECT_EQ(fixture.sync.settleSyncState(std::nullopt, gitHubRepository, "token").value(),
            RepositorySettingsSync::Settled{});
  EXPECT_TRUE(fixture.gitHub.lines().empty());
}

TEST(RepositoryReviewReads, SettlingAnUnmergedPullRequestRecordsNothing) {
  struct Case {
    const char* state;
    const char* merged;
    bool waits;
  };
  for (const auto& [state, merged, waits] : {Case{"open", "false", true}, Case{"open", nullptr, true},
                                             Case{"closed", "false", false}, Case{nullptr, "false", false},
                                             Case{"OPEN", "false", false}}) {
    Fixture fixture;
    fixture.gitHub.script({{200, pullRequest(state, merged, nullptr)}});
    const auto settled = fixture.sync.settleSyncState(openState(), gitHubRepository, "token").value();
    EXPECT_EQ(settled.managed, object(R"({"model": "old"})"));
    EXPECT_EQ(settled.waiting.has_value(), waits) << (state ? state : "no state");
    if (waits) {
      EXPECT_EQ(settled.waiting->number, 12);
    }
    EXPECT_EQ(fixture.gitHub.lines(), std::vector<std::string>{"GET /repos/octo/site/pulls/12"});
    EXPECT_TRUE(fixture.backend->memory->recorded().empty());
  }
}

TEST(RepositoryReviewReads, SettlingAMergedPullRequestRecordsTheSync) {
  for (const char* mergeCommit : {"m1", static_cast<const char*>(nullptr)}) {
    Fixture fixture;
    fixture.gitHub.script({{200, pullRequest("closed", "true", mergeCommit)}});
    const auto settled = fixture.sync.settleSyncState(openState(), gitHubRepository, "token").value();
    EXPECT_EQ(settled, (RepositorySettingsSync::Settled{object(R"({"model": "new"})"), std::nullopt}));
    const SyncState expected{.repositoryId = repository.id,
                             .kind = SettingsKind::settings,
                             .managed = object(R"({"model": "new"})"),
                             .layerVersions = {{SettingsScope::project, 4}},
                             .status = SyncStatus::synced,
                             .commitSHA = mergeCommit ? std::optional<std::string>(mergeCommit) : std::nullopt,
                             .pullRequestNumber = 12};
    EXPECT_EQ(fixture.backend->memory->recorded(), std::vector<SyncState>{expected});
  }
}

TEST(RepositoryReviewReads, SettlingFailsWithTheFailedCall) {
  Fixture gitHubDown;
  gitHubDown.gitHub.script({{404, R"({"message":"Not Found"})"}});
  const auto notFound = gitHubDown.sync.settleSyncState(openState(), gitHubRepository, "token");
  EXPECT_EQ(notFound.error(), RepositorySyncError(GitHubError::notFound()));
  EXPECT_TRUE(gitHubDown.backend->log().empty());

  Fixture backendDown;
  backendDown.gitHub.script({{200, pullRequest("closed", "true", "m1")}});
  backendDown.backend->failing = "recordSync settings";
  EXPECT_EQ(backendDown.sync.settleSyncState(openState(), gitHubRepository, "token").error(),
            RepositorySyncError(backendDown.backend->error));
}

TEST(RepositoryReviewReads, KindsInUse) {
  using Sync = RepositorySettingsSync;
  const SyncState empty{};
  Sync::SyncStates agentsHoldHooks;
  agentsHoldHooks.agents = SyncState{.kind = SettingsKind::agents,
                                     .managed = object(R"({"fmt": {"version": 1, "files": {"hooks/fmt.sh": "f1"}}})")};
  const auto marks = Sync::inUse({}, agentsHoldHooks);
  EXPECT_TRUE(marks.hooks);
  EXPECT_TRUE(marks.agents);
  EXPECT_FALSE(marks.skills || marks.rules || marks.mcp || marks.plugins || marks.statusline);

  Sync::SyncStates agentsOwnFiles;
  agentsOwnFiles.agents = SyncState{.kind = SettingsKind::agents,
                                    .managed = object(R"({"fmt": {"version": 1, "files": {"agents/fmt.md": "f1", "hooks/fmt.sh": "f2"}}})")};
  EXPECT_FALSE(Sync::inUse({}, agentsOwnFiles).hooks);

  Sync::SyncStates hooksWithNothing;
  hooksWithNothing.hooks = empty;
  EXPECT_TRUE(Sync::inUse({}, hooksWithNothing).hooks);

  EXPECT_EQ(Sync::inUse({.statuslineConfigured = true, .rules = {"r"}, .plugins = {"p"}}, {}),
            (Sync::InUse{.statusline = true, .rules = true, .plugins = true}));
  EXPECT_EQ(Sync::inUse({}, {}), Sync::InUse{});
}

TEST(RepositoryReviewReads, WhereTheSettingsFileIsFirstRead) {
  using Sync = RepositorySettingsSync;
  const Sync::InUse onlyPlugins{.plugins = true};
  const Sync::InUse files{.rules = true};
  EXPECT_EQ(Sync::settingsFileRead(onlyPlugins, std::nullopt, gitHubRepository), (Sync::SettingsFileRead{false, "main"}));
  EXPECT_EQ(Sync::settingsFileRead(onlyPlugins, "h1", gitHubRepository), (Sync::SettingsFileRead{false, "h1"}));
  EXPECT_EQ(Sync::settingsFileRead(files, std::nullopt, gitHubRepository), (Sync::SettingsFileRead{true, ""}));
  EXPECT_EQ(Sync::settingsFileRead(files, "h1", gitHubRepository), (Sync::SettingsFileRead{false, "h1"}));
}

FilesWrite planned(std::vector<std::string> written, std::vector<std::string> removed) {
  FilesWrite write;
  for (auto& path : written) write.write.push_back({std::move(path), FilesWrite::Change::add, "text"});
  write.remove = std::move(removed);
  write.asked = {{"agents/asked.md", FilesWrite::Reason::own, "text"}};
  return write;
}

TEST(RepositoryReviewReads, PathsAfterAWrite) {
  using Sync = RepositorySettingsSync;
  const GitHubTree tree{{{".claude/agents/a.md", "1", 1, false},
                         {".claude/skills/lint/SKILL.md", "2", 1, false},
                         {"docs", "3", 1, true}},
                        false};
  EXPECT_EQ(Sync::pathsAfterWrite(tree, planned({}, {"lint/SKILL.md"}), planned({"agents/b.md"}, {}), std::nullopt),
            (FilesWrite::PathSet{".claude/agents/a.md", "docs", ".claude/agents/b.md"}));
  // Removals come first, so a path removed and written again stays.
  EXPECT_EQ(Sync::pathsAfterWrite(tree, std::nullopt, std::nullopt, planned({"hooks/x.sh"}, {"hooks/x.sh"})),
            (FilesWrite::PathSet{".claude/agents/a.md", ".claude/skills/lint/SKILL.md", "docs",
                                 ".claude/hooks/x.sh"}));
  EXPECT_EQ(Sync::pathsAfterWrite(GitHubTree{}, planned({"lint/SKILL.md"}, {}), std::nullopt, std::nullopt),
            FilesWrite::PathSet{".claude/skills/lint/SKILL.md"});
  EXPECT_EQ(Sync::pathsAfterWrite(GitHubTree{tree.files, true}, planned({"lint/SKILL.md"}, {}), std::nullopt,
                                  std::nullopt),
            std::nullopt);
  EXPECT_EQ(Sync::pathsAfterWrite(std::nullopt, std::nullopt, std::nullopt, std::nullopt), std::nullopt);
}

TEST(RepositoryReviewReads, ReviewsDifferingOnlyInTheOrderOfALayerListAreUnequal) {
  RepositorySettingsSync::Review first;
  first.rulesLayers = {stored(LayerTarget::organization(project.organizationId), SettingsKind::rules, "{}"),
                       stored(LayerTarget::project(project.id), SettingsKind::rules, "{}"),
                       stored(LayerTarget::repository(repository.id), SettingsKind::rules, "{}")};
  auto second = first;
  std::swap(second.rulesLayers[0], second.rulesLayers[1]);
  EXPECT_NE(first, second);
  EXPECT_EQ(first, RepositorySettingsSync::Review(first));
}

}  // namespace
