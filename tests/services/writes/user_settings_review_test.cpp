// The person's own settings review, the registration of this computer and the reach of the
// person's statusline, over real files in a temporary home.

#include <gtest/gtest.h>

#include "catalog/statusline.hpp"
#include "services/writes/user_settings_fixture.hpp"

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

using ReviewTest = UserSettingsFixture;

bool readsAnything(const std::vector<std::string>& log) {
  return std::any_of(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("read"); });
}

TEST_F(ReviewTest, SignedOutNothingIsRead) {
  signOut();
  EXPECT_EQ(std::get<BackendError>(sync().review().error()), BackendError::notSignedIn());
  EXPECT_EQ(std::get<BackendError>(sync().statuslineReach().error()), BackendError::notSignedIn());
  EXPECT_FALSE(readsAnything(backend->log()));
}

TEST_F(ReviewTest, BothLayersAreReadAndAMissingFileIsNoText) {
  putLayer(SettingsKind::settings, R"({"model": "opus"})", 4);

  const auto reviewed = review();

  EXPECT_EQ(reviewed.file, settingsFile);
  EXPECT_EQ(reviewed.layer.version, 4);
  EXPECT_EQ(reviewed.statuslineLayer.version, 0);
  EXPECT_EQ(reviewed.review.current, std::nullopt);
  EXPECT_EQ(reviewed.review.layerVersions, (LayerVersions{{SettingsScope::user, 4}}));
  EXPECT_EQ(reviewed.statusline, std::nullopt);  // no statusline in use, no folder
  EXPECT_TRUE(reviewed.hasChanges());
  EXPECT_EQ(reviewed.changeCount(), 1u);
  auto log = backend->log();
  std::sort(log.begin(), log.end());
  const std::string user = account.id.text();
  EXPECT_EQ(log, (std::vector<std::string>{"readSettings user " + user + " settings",
                                           "readSettings user " + user + " statusline"}));
}

TEST_F(ReviewTest, AFileThatIsNoJSONObjectFailsTheReview) {
  const std::pair<std::string_view, JSONFileError> cases[] = {
      {R"({"a": 1, "a": 2})", JSONFileError::duplicateKey("a")},
      {"[1]", JSONFileError::notAnObject()},
  };
  for (const auto& [text, error] : cases) {
    write(settingsFile, text);
    EXPECT_EQ(std::get<SyncError>(sync().review().error()), SyncError::unreadableFile(error)) << text;
  }
}

TEST_F(ReviewTest, ARecordIsFoundUnderTheResolvedPathWhileTheReviewKeepsThePathAsGiven) {
  // ~/.claude is a link to a folder elsewhere.
  fs::create_directories(root.path() / "dotfiles" / "claude");
  fs::create_directories(home);
  fs::create_symlink(root.path() / "dotfiles" / "claude", claude);
  write(settingsFile, "{\n  \"model\": \"opus\"\n}\n");
  const fs::path resolved = root.path() / "dotfiles" / "claude" / "settings.json";
  ASSERT_TRUE(device.saveManagedFile({resolved, SettingsKind::settings, object(R"({"model": "opus"})"), {}, clock}));
  putLayer(SettingsKind::settings, R"({"model": "sonnet"})");

  const auto reviewed = review();

  EXPECT_EQ(reviewed.file, settingsFile);
  EXPECT_EQ(reviewed.review.previous, object(R"({"model": "opus"})"));
  ASSERT_EQ(reviewed.review.plan.size(), 1u);
  EXPECT_EQ(reviewed.review.plan[0].kind, PlannedChange::Kind::change);
}

TEST_F(ReviewTest, TheStatuslineFolderListsRegularFilesApartFromEverythingElse) {
  write(folder / "statusline.sh", "echo\n");
  fs::create_directories(folder / "zz-folder");
  fs::create_symlink(folder / "statusline.sh", folder / "a-link");
  write(SettingsFileStore::lockFile(folder / "statusline.sh"), "");  // the file store's own
  EXPECT_EQ(UserSettingsSync::folderEntries(folder),
            (UserSettingsSync::FolderEntries{{"statusline.sh"}, {"a-link", "zz-folder"}}));

  EXPECT_EQ(UserSettingsSync::folderEntries(claude / "missing"), std::nullopt);
  EXPECT_EQ(UserSettingsSync::folderEntries(folder / "statusline.sh"), std::nullopt);  // not a folder
}

TEST_F(ReviewTest, AListedScriptIsReadFromTheFolderWhenItIsThere) {
  putLayer(SettingsKind::statusline,
           R"({"lines": [["model"]], "files": {"git.sh": "git status\n", "cost.sh": "echo 1\n"}})");

  // No folder yet: every listed script is new.
  auto reviewed = review();
  ASSERT_TRUE(reviewed.statusline);
  EXPECT_EQ(reviewed.statusline->files, (std::vector<StatuslineReview::FileChange>{
                                            {"git.sh", std::nullopt, "git status\n"},
                                            {"cost.sh", std::nullopt, "echo 1\n"},
                                        }));

  write(folder / "git.sh", "git log\n");
  write(folder / "cost.sh", "echo 1\n");
  reviewed = review();
  ASSERT_TRUE(reviewed.statusline);
  EXPECT_EQ(reviewed.statusline->files,
            (std::vector<StatuslineReview::FileChange>{{"git.sh", "git log\n", "git status\n"}}));
  EXPECT_TRUE(reviewed.statusline->needsRunner);
  EXPECT_EQ(reviewed.statuslineConfigurationFile(), folder / "statusline.json");
  EXPECT_EQ(reviewed.statuslineScriptFile(), folder / "statusline.sh");
}

TEST_F(ReviewTest, RemovalsOfTheStatuslineStandInForItsOtherChanges) {
  // The statusline was written before and is now switched off.
  const std::string configuration = *Statusline::configurationText(object(R"({"lines": [["model"]]})"));
  write(folder / "statusline.json", configuration);
  write(folder / "statusline.sh", Statusline::script());
  write(settingsFile, "{}\n");
  ASSERT_TRUE(device.saveManagedFile(
      {folder / "statusline.json", SettingsKind::statusline, object(R"({"lines": [["model"]]})"), {}, clock}));

  const auto reviewed = review();

  ASSERT_TRUE(reviewed.statusline);
  EXPECT_EQ(reviewed.statusline->removals.size(), 2u);
  EXPECT_FALSE(reviewed.statusline->configuration.plan.empty());
  EXPECT_TRUE(reviewed.hasChanges());
  EXPECT_EQ(reviewed.changeCount(), 2u);
  for (const SettingsKind kind : {SettingsKind::skills, SettingsKind::agents, SettingsKind::hooks, SettingsKind::rules,
                                  SettingsKind::mcp, SettingsKind::plugins}) {
    EXPECT_TRUE(reviewed.drift(kind).empty());
  }
}

TEST_F(ReviewTest, DriftOfBothFilesAndTheOverrideOfEachKind) {
  write(settingsFile, R"({"model": "haiku"})");
  ASSERT_TRUE(
      device.saveManagedFile({settingsFile, SettingsKind::settings, object(R"({"model": "opus"})"), {}, clock}));
  write(folder / "statusline.json", R"({"after": "uptime"})");
  ASSERT_TRUE(device.saveManagedFile(
      {folder / "statusline.json", SettingsKind::statusline, object(R"({"after": "date"})"), {}, clock}));
  putLayer(SettingsKind::statusline, R"({"after": "date"})");
  ASSERT_TRUE(device.saveDeviceOverride(account.id, SettingsKind::settings, object(R"({"theme": "dark"})"), clock));

  const auto reviewed = review();

  ASSERT_EQ(reviewed.drift(SettingsKind::settings).size(), 1u);
  ASSERT_EQ(reviewed.drift(SettingsKind::statusline).size(), 1u);
  EXPECT_EQ(reviewed.drift(SettingsKind::statusline)[0].path, KeyPath{"after"});
  EXPECT_EQ(reviewed.allDrift(), (std::vector<DriftChange>{reviewed.drift(SettingsKind::settings)[0],
                                                           reviewed.drift(SettingsKind::statusline)[0]}));
  EXPECT_EQ(reviewed.override(SettingsKind::settings), object(R"({"theme": "dark"})"));
  EXPECT_EQ(reviewed.override(SettingsKind::skills), JSONObject());
}

TEST_F(ReviewTest, TheOwnFileIsReachedWithThisComputersStatusline) {
  putLayer(SettingsKind::statusline, R"({"lines": [["model"], ["cost"]], "after": "date"})");
  ASSERT_TRUE(
      device.saveDeviceOverride(account.id, SettingsKind::statusline, object(R"({"lines": [["branch"]]})"), clock));

  const auto reached = sync().statuslineReach();

  ASSERT_TRUE(reached) << describe(reached.error());
  EXPECT_EQ(*reached, (ReachedFile{"your settings file on this computer",
                                   object(R"({"lines": [["branch"]], "after": "date"})")}));
}

TEST_F(ReviewTest, RegistrationSendsThreeCallsAndLeavesSecretsOut) {
  write(settingsFile, R"({"model": "opus", "env": {"GITHUB_TOKEN": "ghp_abcdefghijklmnopqrstuvwxyz0123456789"}})");

  ASSERT_TRUE(sync().registerThisDevice());

  EXPECT_EQ(backend->log(), (std::vector<std::string>{"registerDevice linux", "reportDeviceFile settings",
                                                      "reportDeviceFile statusline"}));
  const auto devices = backend->memory->listDevices();
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 1u);
  const Device& registered = devices->front();
  EXPECT_EQ(registered.id, *device.loadDeviceID());
  EXPECT_EQ(registered.name, "Ana's laptop");
  EXPECT_EQ(registered.appVersion, "1.2.3");
  const DeviceReport& settings = registered.told.at(SettingsKind::settings).report;
  EXPECT_EQ(settings.state, DeviceReport::State::read);
  EXPECT_EQ(settings.content, object(R"({"model": "opus"})"));
  EXPECT_EQ(settings.leftOut, (std::vector<KeyPath>{{"env", "GITHUB_TOKEN"}}));
  EXPECT_EQ(registered.told.at(SettingsKind::statusline).report.state, DeviceReport::State::missing);
}

TEST_F(ReviewTest, ARegistrationEndsAtItsFirstFailure) {
  backend->failOn("registerDevice linux", BackendError::of(BackendError::Case::offline));
  EXPECT_EQ(std::get<BackendError>(sync().registerThisDevice().error()), BackendError::of(BackendError::Case::offline));
  EXPECT_EQ(backend->log(), std::vector<std::string>{"registerDevice linux"});
}

}  // namespace
