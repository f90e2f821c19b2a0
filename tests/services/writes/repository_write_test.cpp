#include <gtest/gtest.h>

#include <functional>

#include "services/review/review_fixture.hpp"
#include "settings/layer_merge.hpp"
#include "text/base64.hpp"

using namespace qv;
using namespace qv::testing;
using fixtures::object;

namespace {

using Sync = RepositorySettingsSync;
using Outcome = RepositoryFileSync::Outcome;

constexpr std::string_view token = "gho_writeToken0123456789";
const std::string writeBase = "/repos/acme/shop";
const std::string writeSecret = "sk-ant-api03-" + std::string(40, 'x');

// GitHub answering the writes of acme/shop as they go through: contents writes, git trees,
// commits and refs, pull requests and merges, and the default branch at "c1". A request whose
// line is in `refusals` gets that answer instead.
void answerWrites(FakeGitHub& github, std::map<std::string, FakeAnswer> refusals = {}) {
  github.setFallback([refusals = std::move(refusals)](const LoggedRequest& request) -> FakeAnswer {
    if (const auto refused = refusals.find(request.line()); refused != refusals.end()) return refused->second;
    const std::string path = request.path.substr(writeBase.size());
    const auto is = [&](std::string_view method, std::string_view prefix) {
      return request.method == method && path.starts_with(prefix);
    };
    if (is("PUT", "/contents/")) return {201, R"({"content": {"sha": "f9"}, "commit": {"sha": "c9"}})"};
    if (is("GET", "/git/commits/")) return {200, R"({"sha": "c1", "tree": {"sha": "t0"}, "parents": []})"};
    if (is("POST", "/git/trees")) return {201, R"({"sha": "t2"})"};
    if (is("POST", "/git/commits")) return {201, R"({"sha": "c2"})"};
    if (is("PATCH", "/git/refs/heads/")) return {200, R"({"object": {"sha": "c2"}})"};
    if (is("DELETE", "/git/refs/heads/")) return {204, ""};
    if (is("POST", "/git/refs")) return {201, R"({"object": {"sha": "c1"}})"};
    if (is("POST", "/pulls")) {
      return {201, R"({"number": 12, "html_url": "https://github.com/acme/shop/pull/12",)"
                   R"("head": {"sha": "c2", "ref": "quorvalent/claude-settings"}, "state": "open"})"};
    }
    if (is("PUT", "/pulls/12/merge")) return {200, R"({"sha": "m1", "merged": true})"};
    if (is("GET", "/branches/main")) return {200, R"({"name": "main", "commit": {"sha": "c1"}, "protected": false})"};
    return {599, R"({"message": "no answer"})"};
  });
}

std::vector<std::string> lines(std::initializer_list<const char*> lines) {
  std::vector<std::string> out;
  for (const char* line : lines) {
    const std::string text(line);
    const std::size_t space = text.find(' ');
    out.push_back(text.substr(0, space + 1) + writeBase + text.substr(space + 1));
  }
  return out;
}

// The one skill "pad" of one file, so a test knows every file a choice of it writes.
SkillCatalog padSkill() { return {{Skill{.name = "pad", .version = 1, .files = {{"SKILL.md", "pad\n"}}}}}; }

struct WriteFixture : ReviewFixture {
  WriteFixture() {
    sync.catalog.skills = padSkill();
    answerWrites(gitHub);
  }

  // A review assembled from a hand-over of a writable repository under `strategy`: the settings
  // layer of the repository as given, then the test's edits.
  Sync::Review review(SyncStrategy strategy, const char* settings,
                      const std::function<void(Sync::ReviewInputs&)>& edit = {}) {
    Sync::ReviewInputs in;
    in.repository = reviewedRepository;
    in.repository.syncStrategy = strategy;
    in.project = reviewedProject;
    in.gitHub = reviewedGitHub;
    in.gitHub.permissions = GitHubRepository::Permissions{.push = true};
    in.layers = layerList(SettingsKind::settings, settings);
    for (auto [list, kind] : {std::pair{&in.statuslineLayers, SettingsKind::statusline},
                              {&in.skillsLayers, SettingsKind::skills}, {&in.agentsLayers, SettingsKind::agents},
                              {&in.hooksLayers, SettingsKind::hooks}, {&in.rulesLayers, SettingsKind::rules},
                              {&in.mcpLayers, SettingsKind::mcp}, {&in.pluginsLayers, SettingsKind::plugins}}) {
      *list = layerList(kind);
    }
    if (edit) edit(in);
    in.statuslineConfiguration = Layers::merge(Sync::layerContents(in.statuslineLayers), Statusline::mergeRules());
    in.statuslineOutput = Statusline::output(Statusline::Target::repository, {}, in.statuslineConfiguration);
    in.wanted.statuslineConfigured = in.statuslineOutput.configuration.has_value();
    in.inUse = Sync::inUse(in.wanted, in.states);
    return sync.assemble(std::move(in), token).value();
  }

  RepositorySyncResult<Outcome> write(const Sync::Review& review, const FilesWrite::PathSet& skills = {}) const {
    return sync.write(review, skills, {}, {}, {}, {}, token);
  }
  std::vector<SyncState> recorded() const { return backend->memory->recorded(); }
};

// The pad skill chosen, its file in the repository written by hand.
void padAskedAbout(Sync::ReviewInputs& in) {
  in.skillsLayers = layerList(SettingsKind::skills, R"({"skills": ["pad"]})");
  in.wanted.skills = {"pad"};
  in.skillFiles = {{"pad/SKILL.md", "mine\n"}};
  in.head = "c1";
}

SyncState stateOf(SettingsKind kind, const JSONObject& managed, const LayerVersions& versions, SyncStatus status) {
  return SyncState{.repositoryId = reviewedRepository.id,
                   .kind = kind,
                   .managed = managed,
                   .layerVersions = versions,
                   .status = status};
}

}  // namespace

TEST(RepositoryWrite, OnlyTheSettingsFileIsCreatedThroughTheContentsInterface) {
  WriteFixture fixture;
  const auto review = fixture.review(SyncStrategy::direct, R"({"model": "opus"})");
  ASSERT_FALSE(review.file);
  EXPECT_EQ(fixture.write(review).value(), Outcome(RepositoryFileSync::committed{"c9"}));

  EXPECT_EQ(fixture.gitHub.lines(), lines({"PUT /contents/.claude/settings.json"}));
  const JSONValue sent = fixture.gitHub.log()[0].json();
  EXPECT_EQ(sent, JSONValue(JSONObject{{"message", "Update Claude Code settings"},
                                       {"content", text::base64Encoded(review.review.result)},
                                       {"branch", "main"}}));

  SyncState settings = stateOf(SettingsKind::settings, object(R"({"model": "opus"})"),
                               {{SettingsScope::repository, 2}}, SyncStatus::synced);
  settings.commitSHA = "c9";
  EXPECT_EQ(fixture.recorded(), std::vector<SyncState>{settings});
}

TEST(RepositoryWrite, AFileOnlyAskedAboutIsLeftOutAndChosenTakesTheManyFileWay) {
  WriteFixture asked;
  const auto review = asked.review(SyncStrategy::direct, nullptr, padAskedAbout);
  ASSERT_TRUE(review.skills);
  ASSERT_EQ(review.skills->plannedWrite().asked.size(), 1u);
  ASSERT_TRUE(review.head);

  // Not chosen: the settings file alone, as one file, although the review knows a head.
  EXPECT_EQ(asked.write(review).value(), Outcome(RepositoryFileSync::committed{"c9"}));
  EXPECT_EQ(asked.gitHub.lines(), lines({"PUT /contents/.claude/settings.json"}));
  const auto states = asked.recorded();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].kind, SettingsKind::skills);
  EXPECT_EQ(states[1].managed, review.skills->plannedWrite().managed);

  // Chosen: one commit of the skill's file; no settings file, as it manages nothing.
  WriteFixture chosen;
  EXPECT_EQ(chosen.write(review, {"pad/SKILL.md"}).value(), Outcome(RepositoryFileSync::committed{"c2"}));
  EXPECT_EQ(chosen.gitHub.lines(), lines({"GET /git/commits/c1", "POST /git/trees", "POST /git/commits",
                                          "PATCH /git/refs/heads/main"}));
  EXPECT_EQ(chosen.gitHub.log()[1].json(), *JSONValue::parse(R"({"base_tree": "t0", "tree": [
      {"path": ".claude/skills/pad/SKILL.md", "mode": "100644", "type": "blob", "content": "pad\n"}]})"));
  EXPECT_EQ(chosen.recorded()[1].managed, review.skills->plannedWrite({"pad/SKILL.md"}).managed);
  EXPECT_NE(chosen.recorded()[1].managed, states[1].managed);
}

TEST(RepositoryWrite, APullRequestRecordsWhatWaitsOrWhatWasMerged) {
  const std::string refusal = R"({"message": "Repository rule violations found"})";
  for (const bool mergeRefused : {true, false}) {
    WriteFixture fixture;
    if (mergeRefused) answerWrites(fixture.gitHub, {{"PUT " + writeBase + "/pulls/12/merge", {405, refusal}}});
    const auto review = fixture.review(SyncStrategy::pullRequest, R"({"model": "opus"})", padAskedAbout);
    const auto outcome = fixture.write(review, {"pad/SKILL.md"});
    std::vector<std::string> expected =
        lines({"DELETE /git/refs/heads/quorvalent/claude-settings", "POST /git/refs", "GET /git/commits/c1",
               "POST /git/trees", "POST /git/commits", "PATCH /git/refs/heads/quorvalent/claude-settings",
               "POST /pulls", "PUT /pulls/12/merge"});
    if (!mergeRefused) expected.push_back("DELETE " + writeBase + "/git/refs/heads/quorvalent/claude-settings");
    EXPECT_EQ(fixture.gitHub.lines(), expected);
    const JSONValue pull = fixture.gitHub.log()[6].json();
    EXPECT_EQ(*pull.ifObject()->getValue("body"),
              JSONValue(Sync::writeTexts(review, std::nullopt, review.skills->plannedWrite({"pad/SKILL.md"}),
                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt)
                            .body));
    EXPECT_NE(pull.ifObject()->getValue("body")->ifString()->find("- Skills: update pad/SKILL.md"), std::string::npos);

    const JSONObject newSkills = review.skills->plannedWrite({"pad/SKILL.md"}).managed;
    const auto states = fixture.recorded();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].kind, SettingsKind::settings);
    EXPECT_EQ(states[1].kind, SettingsKind::skills);
    for (const SyncState& state : states) {
      EXPECT_EQ(state.pullRequestNumber, 12);
      EXPECT_EQ(state.error, std::nullopt);
    }
    if (mergeRefused) {
      EXPECT_EQ(outcome.value(),
                Outcome(RepositoryFileSync::pullRequestOpen{12, "https://github.com/acme/shop/pull/12"}));
      for (const SyncState& state : states) {
        EXPECT_EQ(state.status, SyncStatus::pullRequestOpen);
        EXPECT_EQ(state.commitSHA, std::nullopt);
      }
      EXPECT_EQ(states[0].managed, review.review.previous);
      EXPECT_EQ(states[0].pending, review.review.managed);
      EXPECT_EQ(states[1].managed, review.skills->previous);
      EXPECT_EQ(states[1].pending, newSkills);
    } else {
      EXPECT_EQ(outcome.value(), Outcome(RepositoryFileSync::merged{"m1", 12}));
      for (const SyncState& state : states) {
        EXPECT_EQ(state.status, SyncStatus::synced);
        EXPECT_EQ(state.commitSHA, "m1");
        EXPECT_EQ(state.pending, std::nullopt);
      }
      EXPECT_EQ(states[0].managed, review.review.managed);
      EXPECT_EQ(states[1].managed, newSkills);
    }
  }
}

TEST(RepositoryWrite, AFailedFileWriteStoresOneFailedSettingsStateWithoutTheToken) {
  const std::string message = "Changes must be made through a pull request.";
  const FakeAnswer refusal{409, R"({"message": ")" + message + R"(", "documentation_url": "https://docs.example/rules"})"};
  for (const bool stateRefused : {false, true}) {
    WriteFixture fixture;
    answerWrites(fixture.gitHub, {{"PUT " + writeBase + "/contents/.claude/settings.json", refusal}});
    if (stateRefused) fixture.backend->failing = "recordSync settings";
    const auto review = fixture.review(SyncStrategy::direct, R"({"model": "opus"})", padAskedAbout);
    const auto failed = fixture.write(review);

    // The write's own failure, whether or not its state could be stored; no pull request.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), RepositorySyncError(GitHubError::protectedBranch(message)));
    EXPECT_EQ(fixture.gitHub.lines(), lines({"PUT /contents/.claude/settings.json"}));
    EXPECT_EQ(fixture.backend->log(), std::vector<std::string>{"recordSync settings"});
    if (stateRefused) {
      EXPECT_TRUE(fixture.recorded().empty());
      continue;
    }
    SyncState state = stateOf(SettingsKind::settings, review.review.previous, review.review.layerVersions,
                              SyncStatus::failed);
    state.error = "protectedBranch: " + message;
    EXPECT_EQ(fixture.recorded(), std::vector<SyncState>{state});
    EXPECT_EQ(state.error->find(token), std::string::npos);
  }
}

TEST(RepositoryWrite, AStateThatCannotBeStoredStopsTheWriteAndTheCommitStays) {
  WriteFixture fixture;
  fixture.backend->failing = "recordSync statusline";
  const auto review = fixture.review(SyncStrategy::direct, R"({"model": "opus"})", [](Sync::ReviewInputs& in) {
    padAskedAbout(in);
    in.statuslineLayers = layerList(SettingsKind::statusline, R"({"lines": [["model"]]})");
  });
  ASSERT_TRUE(review.statusline);
  ASSERT_TRUE(review.skills);
  const auto failed = fixture.write(review);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), RepositorySyncError(fixture.backend->error));
  EXPECT_EQ(fixture.gitHub.lines().back(), "PATCH " + writeBase + "/git/refs/heads/main");
  // The settings file, statusline.json and the runner in one commit.
  const JSONValue tree = *fixture.gitHub.log()[1].json().ifObject()->getValue("tree");
  std::vector<std::string> paths;
  for (const JSONValue& entry : *tree.ifArray()) paths.push_back(*entry.ifObject()->getValue("path")->ifString());
  EXPECT_EQ(paths, (std::vector<std::string>{".claude/settings.json", ".claude/quorvalent/statusline.json",
                                             ".claude/quorvalent/statusline.sh"}));

  const auto states = fixture.recorded();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].kind, SettingsKind::settings);
  EXPECT_EQ(states[0].commitSHA, "c2");
  EXPECT_EQ(fixture.backend->log(), (std::vector<std::string>{"recordSync settings", "recordSync statusline"}));
}

TEST(RepositoryWrite, ErrorsAndAReadOnlyRepositoryAreRefusedBeforeAnyRequest) {
  const std::string withSecret = R"({"env": {"API_TOKEN": ")" + writeSecret + R"("}})";
  struct Case {
    const char* name;
    bool secret;
    std::optional<GitHubRepository::Permissions> permissions;
    bool archived;
    SyncError error;
  };
  const Case cases[] = {
      {"an error finding", true, GitHubRepository::Permissions{.push = true}, false, SyncError::blocked({})},
      {"errors come before write access", true, std::nullopt, true, SyncError::blocked({})},
      {"no permissions", false, std::nullopt, false, SyncError::readOnlyRepository()},
      {"no push", false, GitHubRepository::Permissions{.admin = true, .pull = true}, false,
       SyncError::readOnlyRepository()},
      {"archived", false, GitHubRepository::Permissions{.push = true}, true, SyncError::readOnlyRepository()},
  };
  for (const Case& c : cases) {
    WriteFixture fixture;
    const auto review =
        fixture.review(SyncStrategy::auto_, c.secret ? withSecret.c_str() : R"({"model": "opus"})",
                       [&](Sync::ReviewInputs& in) {
                         in.gitHub.permissions = c.permissions;
                         in.gitHub.archived = c.archived;
                       });
    const auto refused = fixture.write(review);
    ASSERT_FALSE(refused) << c.name;
    const auto* error = std::get_if<SyncError>(&refused.error());
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->kind, c.error.kind) << c.name;
    if (c.secret) {
      // Only the errors, in their order.
      ASSERT_EQ(error->findings.size(), 1u) << c.name;
      EXPECT_EQ(error->findings[0].problem, Finding::Problem::looksLikeASecret) << c.name;
      EXPECT_EQ(error->findings[0].severity, Finding::Severity::error) << c.name;
    }
    EXPECT_TRUE(fixture.gitHub.lines().empty()) << c.name;
    EXPECT_TRUE(fixture.backend->log().empty()) << c.name;
  }
}

TEST(RepositoryWrite, NothingToWriteStillRecordsEveryKindAsSynced) {
  WriteFixture first;
  const auto fresh = first.review(SyncStrategy::auto_, R"({"model": "opus"})");
  WriteFixture fixture;
  const auto review = fixture.review(SyncStrategy::auto_, R"({"model": "opus"})", [&](Sync::ReviewInputs& in) {
    in.file = GitHubFile{".claude/settings.json", fresh.review.result, "s1"};
    in.pluginsLayers = layerList(SettingsKind::plugins, R"({"plugins": []})");
    in.states.plugins = SyncState{.kind = SettingsKind::plugins};
  });
  ASSERT_TRUE(review.plugins);
  ASSERT_FALSE(review.head);
  EXPECT_EQ(fixture.write(review).value(), Outcome(RepositoryFileSync::unchanged{}));
  EXPECT_TRUE(fixture.gitHub.lines().empty());
  const auto states = fixture.recorded();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].kind, SettingsKind::plugins);
  for (const SyncState& state : states) {
    EXPECT_EQ(state.status, SyncStatus::synced);
    EXPECT_EQ(state.commitSHA, std::nullopt);
    EXPECT_EQ(state.pullRequestNumber, std::nullopt);
  }
}
