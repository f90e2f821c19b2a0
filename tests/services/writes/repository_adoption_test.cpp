#include <gtest/gtest.h>

#include <functional>

#include "core/catalog/layer_objects.hpp"
#include "review/repository_settings_sync.hpp"
#include "support/github_fake.hpp"
#include "services/review/logging_backend.hpp"
#include "settings/settings_validator.hpp"
#include "writes/error_findings.hpp"

using namespace qv;
using fixtures::object;
using qv::testing::FakeGitHub;
using qv::testing::LoggingBackend;

namespace {

using Review = RepositorySettingsSync::Review;
using Kind = DriftChange::Kind;

const UUID repositoryId = UUID::random();
const std::string secret = "sk-ant-api03-" + std::string(40, 'x');

SettingsLayer repositoryLayer(SettingsKind kind, const std::string& content, std::int64_t version = 3) {
  return SettingsLayer{LayerTarget::repository(repositoryId), kind, object(content), version, std::nullopt};
}

RepositorySettingsSync::LayerList layers(SettingsLayer own) {
  const auto empty = [&](SettingsScope scope) { return SettingsLayer{{scope, UUID::random()}, own.kind, {}, 0, {}}; };
  return {empty(SettingsScope::organization), empty(SettingsScope::project), std::move(own)};
}

// The backend holds the repository's three layers at the versions the review read; GitHub is
// never asked.
struct Fixture {
  std::shared_ptr<LoggingBackend> backend = std::make_shared<LoggingBackend>();
  FakeGitHub gitHub;
  RepositorySettingsSync sync{backend, gitHub.client(), catalogs()};
  Review review;

  static RepositorySettingsSync::Catalogs catalogs() {
    RepositorySettingsSync::Catalogs catalogs;
    catalogs.settings = SettingsCatalog::shared();
    return catalogs;
  }

  explicit Fixture(const std::string& settings = "{}", const std::string& statusline = "{}",
                   const std::string& mcp = "{}") {
    review.repository.id = repositoryId;
    review.layers = layers(repositoryLayer(SettingsKind::settings, settings));
    review.statuslineLayers = layers(repositoryLayer(SettingsKind::statusline, statusline));
    review.mcpLayers = layers(repositoryLayer(SettingsKind::mcp, mcp));
    for (const auto* list : {&review.layers, &review.statuslineLayers, &review.mcpLayers}) {
      backend->memory->putLayer((*list)[2]);
    }
  }
  void setFile(std::optional<std::string> text) { review.review.current = std::move(text); }
  SettingsLayer stored(SettingsKind kind) const {
    return backend->memory->readSettings(LayerTarget::repository(repositoryId), kind).value();
  }
  std::vector<std::string> saves() const { return backend->log(); }
};

const std::vector<std::string> savedSettings{"saveSettings repository settings"};

}  // namespace

TEST(RepositoryAdoption, SettingsKeysTakeTheFilesValuesInPlaceAndStillSaveWhenEqual) {
  Fixture fixture(R"({"model": "opus", "a": 1, "z": 0})");
  fixture.setFile(R"({"b": [2], "a": 5, "model": "opus", "c": 3})");
  const auto taken = fixture.sync.adoptSettings({"b", "missing", "a", "model"}, fixture.review);
  ASSERT_TRUE(taken) << taken.error().index();
  EXPECT_EQ(taken->version, 4);
  EXPECT_EQ(taken->content, object(R"({"model": "opus", "a": 5, "z": 0, "b": [2]})"));
  EXPECT_EQ(taken->content.keys(), (std::vector<std::string>{"model", "a", "z", "b"}));
  EXPECT_EQ(fixture.stored(SettingsKind::settings), *taken);
  EXPECT_EQ(fixture.saves(), savedSettings);

  // A value equal to the layer's is a save all the same, and so is a key the file lacks.
  for (const auto& keys : {std::vector<std::string>{"model"}, std::vector<std::string>{"nope"}}) {
    Fixture again(R"({"model": "opus"})");
    again.setFile(R"({"model": "opus"})");
    const auto saved = again.sync.adoptSettings(keys, again.review);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->version, 4);
    EXPECT_EQ(saved->content, object(R"({"model": "opus"})"));
    EXPECT_EQ(again.saves(), savedSettings);
  }
  EXPECT_TRUE(fixture.gitHub.lines().empty());
}

TEST(RepositoryAdoption, SettingsWithoutAReadableFileTakeNothing) {
  for (const auto& text :
       {std::optional<std::string>(), std::optional<std::string>("{"), std::optional<std::string>("[1]")}) {
    Fixture fixture(R"({"model": "opus"})");
    fixture.setFile(text);
    EXPECT_EQ(fixture.sync.adoptSettings({"model"}, fixture.review).value(), fixture.review.layers[2]);
    EXPECT_TRUE(fixture.saves().empty());
  }
}

TEST(RepositoryAdoption, AnErrorAnywhereInTheSettingsLayerBlocksTheSave) {
  // A secret already stored, beside a key the catalog does not know (not an error).
  const std::string layer = R"({"env": {"API_TOKEN": ")" + secret + R"("}, "madeUpKey": 1})";
  const auto expected = errorFindings(
      SettingsValidator(SettingsCatalog::shared()).validate(object(layer), LayerFile::repository));
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(expected[0].problem, Finding::Problem::looksLikeASecret);

  for (const auto& keys : {std::vector<std::string>{"model"}, std::vector<std::string>{"nope"}}) {
    Fixture fixture(layer);
    fixture.setFile(R"({"model": "opus"})");
    const auto refused = fixture.sync.adoptSettings(keys, fixture.review);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), RepositorySyncError(SyncError::blocked(expected)));
    EXPECT_TRUE(fixture.saves().empty());
    EXPECT_EQ(fixture.stored(SettingsKind::settings).version, 3);
  }
}

TEST(RepositoryAdoption, McpOffersAreSavedUnvalidatedAndNoOffersCallNothing) {
  Fixture none(R"({})", "{}", R"({"mcp": ["docs"]})");
  EXPECT_EQ(none.sync.adoptMcpOffers(none.review).value(), none.review.mcpLayers[2]);
  EXPECT_TRUE(none.saves().empty());

  // Unchosen offers without values leave the content as it was and are saved all the same.
  Fixture idle(R"({})", "{}", R"({"mcp": ["docs"]})");
  idle.review.mcpOffers = {{"docs", false, {}}, {"db", false, {}}};
  const auto unchanged = idle.sync.adoptMcpOffers(idle.review);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->version, 4);
  EXPECT_EQ(unchanged->content, object(R"({"mcp": ["docs"]})"));
  EXPECT_EQ(idle.saves(), (std::vector<std::string>{"saveSettings repository mcp"}));

  // Offers are never validated, whatever their values look like.
  Fixture taking(R"({})", "{}", R"({"mcp": ["docs"]})");
  taking.review.mcpOffers = {{"db", true, object(R"({"TOKEN": ")" + secret + R"("})")}};
  EXPECT_EQ(taking.sync.adoptMcpOffers(taking.review).value().content,
            object(R"({"mcp": ["docs", "db"], "with": {"db": {"TOKEN": ")" + secret + R"("}}})"));
}

TEST(RepositoryAdoption, TheRepositorysOwnStatuslineCommandRunsAfterTheManagedLines) {
  const auto withCommand = [](const std::string& layer, const std::string& command) {
    auto fixture = std::make_unique<Fixture>("{}", layer);
    fixture->setFile(R"({"statusLine": {"type": "command", "command": ")" + command + R"("}})");
    return fixture;
  };

  // An empty "after" keeps its place and takes the command.
  const auto fixture = withCommand(R"({"after": "", "lines": [[{"kind": "model"}]]})", "./status.sh");
  const auto taken = fixture->sync.adoptStatusline(fixture->review);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->version, 4);
  EXPECT_EQ(taken->content.keys(), (std::vector<std::string>{"after", "lines"}));
  EXPECT_EQ(*taken->content.getValue("after"), JSONValue("./status.sh"));
  EXPECT_EQ(fixture->saves(), (std::vector<std::string>{"saveSettings repository statusline"}));

  // No statusline in use, the managed command, or no file: nothing to take, nothing called.
  const char* lines = R"({"lines": [[{"kind": "model"}]]})";
  const std::pair<const char*, const char*> idleCases[] = {
      {"{}", "./status.sh"},
      {lines, R"(sh \"${CLAUDE_PROJECT_DIR:-.}/.claude/quorvalent/statusline.sh\")"},
      {lines, nullptr},
  };
  for (const auto& [layer, command] : idleCases) {
    const auto idle = withCommand(layer, command ? command : "");
    if (!command) idle->setFile(std::nullopt);
    EXPECT_EQ(idle->sync.adoptStatusline(idle->review).value(), idle->review.statuslineLayers[2]) << layer;
    EXPECT_TRUE(idle->saves().empty()) << layer;
  }

  // A command that carries a token is an error in a repository's statusline.
  const auto secretive = withCommand(R"({"lines": [[{"kind": "model"}]]})", "API_TOKEN=" + secret + " ./status.sh");
  const auto refused = secretive->sync.adoptStatusline(secretive->review);
  ASSERT_FALSE(refused);
  const auto* blocked = std::get_if<SyncError>(&refused.error());
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->kind, SyncError::Case::blocked);
  ASSERT_FALSE(blocked->findings.empty());
  EXPECT_EQ(blocked->findings, errorFindings(blocked->findings));
  EXPECT_TRUE(secretive->saves().empty());
}

TEST(RepositoryAdoption, DriftEditsTheLayerByItsKind) {
  struct Case {
    const char* name;
    const char* layer;
    DriftChange change;
    const char* expected;
  };
  const Case cases[] = {
      {"changed creates the objects on its way", R"({"model": "opus"})",
       {{"permissions", "allow"}, Kind::changed, JSONValue::Array{"Read"}, JSONValue(JSONValue::Array{"Bash"})},
       R"({"model": "opus", "permissions": {"allow": ["Bash"]}})"},
      {"removed takes the objects it empties", R"({"model": "opus", "permissions": {"allow": ["Bash"]}})",
       {{"permissions", "allow"}, Kind::removed, JSONValue::Array{"Bash"}, std::nullopt}, R"({"model": "opus"})"},
      {"itemRemoved drops every equal item and keeps the order",
       R"({"permissions": {"allow": ["Read", "Bash", "Edit", "Bash"]}})",
       {{"permissions", "allow"}, Kind::itemRemoved, "Bash", std::nullopt},
       R"({"permissions": {"allow": ["Read", "Edit"]}})"},
      {"itemRemoved over a text leaves an empty list", R"({"permissions": {"allow": "Bash"}})",
       {{"permissions", "allow"}, Kind::itemRemoved, "Bash", std::nullopt}, R"({"permissions": {"allow": []}})"},
      {"itemRemoved over nothing leaves an empty list", R"({})",
       {{"permissions", "deny"}, Kind::itemRemoved, "Bash", std::nullopt}, R"({"permissions": {"deny": []}})"},
  };
  for (const Case& c : cases) {
    Fixture fixture(c.layer);
    const auto saved = fixture.sync.adoptDrift(c.change, fixture.review, false);
    ASSERT_TRUE(saved) << c.name;
    EXPECT_EQ(saved->content, object(c.expected)) << c.name;
    EXPECT_EQ(saved->version, 4) << c.name;
    EXPECT_EQ(fixture.saves(), savedSettings) << c.name;
  }

  // A statusline change goes to the statusline layer.
  Fixture statusline("{}", R"({"lines": []})");
  const auto saved = statusline.sync.adoptDrift({{"after"}, Kind::changed, "a", JSONValue("./mine.sh")},
                                                statusline.review, true);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->content, object(R"({"lines": [], "after": "./mine.sh"})"));
  EXPECT_EQ(statusline.saves(), (std::vector<std::string>{"saveSettings repository statusline"}));
}

TEST(RepositoryAdoption, AChangedDriftBringingAnErrorIsRefusedAndErrorsElsewhereAreNot) {
  const auto bearing = [](const std::string& value) {
    return DriftChange{{"env"}, Kind::changed, JSONValue(JSONObject{}), JSONValue(object(value))};
  };
  Fixture fixture(R"({"model": "opus"})");
  const auto refused = fixture.sync.adoptDrift(bearing(R"({"API_TOKEN": ")" + secret + R"("})"), fixture.review, false);
  ASSERT_FALSE(refused);
  const auto* blocked = std::get_if<SyncError>(&refused.error());
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->kind, SyncError::Case::blocked);
  ASSERT_EQ(blocked->findings.size(), 1u);
  EXPECT_EQ(blocked->findings[0].path, (KeyPath{"env", "API_TOKEN"}));
  EXPECT_TRUE(fixture.saves().empty());
  EXPECT_EQ(fixture.stored(SettingsKind::settings).version, 3);

  // The same in the statusline layer.
  Fixture statusline("{}", R"({"lines": []})");
  const DriftChange after{{"after"}, Kind::changed, "a", JSONValue("API_TOKEN=" + secret + " ./mine.sh")};
  EXPECT_FALSE(statusline.sync.adoptDrift(after, statusline.review, true));
  EXPECT_TRUE(statusline.saves().empty());

  // An error already in the layer does not stop other changes, and removals are not validated.
  const std::string stored = R"({"env": {"API_TOKEN": ")" + secret + R"("}, "permissions": {"allow": ["Bash"]}})";
  const DriftChange changes[] = {
      {{"model"}, Kind::changed, "opus", JSONValue("sonnet")},
      {{"permissions", "allow"}, Kind::itemRemoved, "Bash", std::nullopt},
      {{"model"}, Kind::removed, "opus", std::nullopt},
  };
  for (const DriftChange& change : changes) {
    Fixture unrelated(stored);
    EXPECT_TRUE(unrelated.sync.adoptDrift(change, unrelated.review, false)) << change.summary();
    EXPECT_EQ(unrelated.saves(), savedSettings);
  }
}

TEST(RepositoryAdoption, ALayerSavedElsewhereSinceTheReviewIsNotOverwritten) {
  const std::vector<std::function<RepositorySyncResult<SettingsLayer>(Fixture&)>> operations{
      [](Fixture& f) { return f.sync.adoptSettings({"model"}, f.review); },
      [](Fixture& f) { return f.sync.adoptMcpOffers(f.review); },
      [](Fixture& f) { return f.sync.adoptStatusline(f.review); },
      [](Fixture& f) { return f.sync.adoptDrift({{"model"}, Kind::removed, "opus", std::nullopt}, f.review, false); },
  };
  for (std::size_t index = 0; index < operations.size(); ++index) {
    Fixture fixture(R"({"model": "opus"})", R"({"lines": [[{"kind": "model"}]]})");
    fixture.setFile(R"({"model": "sonnet", "statusLine": {"command": "./status.sh"}})");
    fixture.review.mcpOffers = {{"docs", true, {}}};
    // Someone else saves each layer once after the review read it.
    for (const auto* list : {&fixture.review.layers, &fixture.review.statuslineLayers, &fixture.review.mcpLayers}) {
      ASSERT_TRUE(fixture.backend->memory->saveSettings((*list)[2]));
    }
    const auto refused = operations[index](fixture);
    ASSERT_FALSE(refused) << index;
    EXPECT_EQ(refused.error(), RepositorySyncError(BackendError::changedBySomeoneElse())) << index;
    for (SettingsKind kind : {SettingsKind::settings, SettingsKind::statusline, SettingsKind::mcp}) {
      EXPECT_EQ(fixture.stored(kind).version, 4) << index;
    }
  }
}
