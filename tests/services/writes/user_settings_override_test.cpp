// This computer's overrides, values saved to the account, the person's own statusline command
// and taking the settings file into the account, over real files in a temporary home.

#include <gtest/gtest.h>

#include "catalog/statusline.hpp"
#include "services/writes/user_settings_fixture.hpp"

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

class OverrideTest : public UserSettingsFixture {
 protected:
  JSONObject storedOverride(SettingsKind kind) { return *device.deviceOverride(account.id, kind); }

  // A review of a settings file that holds `current`, where the last write left `previous`.
  UserSettingsSync::Review reviewOf(std::optional<std::string> current, std::string_view previous = "{}") {
    UserSettingsSync::Review review;
    review.file = settingsFile;
    review.review.current = std::move(current);
    review.review.previous = object(previous);
    return review;
  }
  std::optional<std::string> ownCommand(const UserSettingsSync::Review& review) {
    const auto own = sync().ownStatusline(review);
    EXPECT_TRUE(own) << describe(own.error());
    return own && *own ? std::optional((*own)->command) : std::nullopt;
  }
  bool savedAnything() {
    const auto log = backend->log();
    return std::any_of(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("save"); });
  }
};

TEST_F(OverrideTest, KeepingAValueOnThisComputerStoresTheFoundValueUnderTheKindGiven) {
  ASSERT_TRUE(device.saveDeviceOverride(account.id, SettingsKind::settings, object(R"({"stored": true})"), clock));
  auto review = reviewOf("{}");
  review.deviceOverride = object(R"({"theme": "dark"})");
  review.statuslineOverride = object(R"({"after": "date"})");

  // A value removed from the file keeps nothing: the stored override stays as it was.
  const DriftChange removed{{"model"}, DriftChange::Kind::removed, JSONValue("opus"), std::nullopt};
  ASSERT_TRUE(sync().setDeviceOverrideValue(removed, review, SettingsKind::settings));
  EXPECT_EQ(storedOverride(SettingsKind::settings), object(R"({"stored": true})"));

  const DriftChange changed{
      {"permissions", "defaultMode"}, DriftChange::Kind::changed, JSONValue("ask"), JSONValue("plan")};
  ASSERT_TRUE(sync().setDeviceOverrideValue(changed, review, SettingsKind::settings));
  EXPECT_EQ(storedOverride(SettingsKind::settings),
            object(R"({"theme": "dark", "permissions": {"defaultMode": "plan"}})"));

  const DriftChange lines{{"lines"}, DriftChange::Kind::changed, JSONValue(1), JSONValue(2)};
  ASSERT_TRUE(sync().setDeviceOverrideValue(lines, review, SettingsKind::skills));
  EXPECT_EQ(storedOverride(SettingsKind::skills), object(R"({"after": "date", "lines": 2})"));

  signOut();
  EXPECT_EQ(std::get<BackendError>(sync().setDeviceOverrideValue(removed, review, SettingsKind::settings).error()),
            BackendError::notSignedIn());
}

TEST_F(OverrideTest, ForgettingAValueRemovesObjectsItLeavesEmptyAndAMissingPathStoresNothing) {
  ASSERT_TRUE(device.saveDeviceOverride(account.id, SettingsKind::settings, object(R"({"stored": true})"), clock));
  auto review = reviewOf("{}");
  review.deviceOverride = object(R"({"theme": "dark", "permissions": {"defaultMode": "plan"}})");

  ASSERT_TRUE(sync().removeDeviceOverrideValue({"permissions", "allow"}, review, SettingsKind::settings));
  EXPECT_EQ(storedOverride(SettingsKind::settings), object(R"({"stored": true})"));

  ASSERT_TRUE(sync().removeDeviceOverrideValue({"permissions", "defaultMode"}, review, SettingsKind::settings));
  EXPECT_EQ(storedOverride(SettingsKind::settings), object(R"({"theme": "dark"})"));

  signOut();
  EXPECT_EQ(std::get<BackendError>(sync().removeDeviceOverrideValue({"theme"}, review, SettingsKind::settings).error()),
            BackendError::notSignedIn());
}

TEST_F(OverrideTest, AValueSavedToTheAccountRestsOnTheLayersVersion) {
  const struct {
    std::string_view layer;
    DriftChange change;
    std::string_view saved;
  } cases[] = {
      {R"({"model": "opus"})",
       {{"model"}, DriftChange::Kind::changed, JSONValue("opus"), JSONValue("haiku")},
       R"({"model": "haiku"})"},
      {R"({"model": "opus", "env": {"A": "1"}})",
       {{"env", "A"}, DriftChange::Kind::removed, JSONValue("1"), std::nullopt},
       R"({"model": "opus"})"},
      {R"({"permissions": {"allow": ["Read", "Edit"]}})",
       {{"permissions", "allow"}, DriftChange::Kind::itemRemoved, JSONValue("Read"), std::nullopt},
       R"({"permissions": {"allow": ["Edit"]}})"},
      // No list at the path: the empty list is saved there.
      {R"({"model": "opus"})",
       {{"permissions", "allow"}, DriftChange::Kind::itemRemoved, JSONValue("Read"), std::nullopt},
       R"({"model": "opus", "permissions": {"allow": []}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved);
    putLayer(SettingsKind::settings, c.layer, 5);
    auto review = reviewOf("{}");
    review.layer = *backend->memory->readSettings(LayerTarget::user(account.id), SettingsKind::settings);

    const auto saved = sync().saveValueToAccount(c.change, review, SettingsKind::settings);

    ASSERT_TRUE(saved) << describe(saved.error());
    EXPECT_EQ(saved->content, object(c.saved));
    EXPECT_EQ(saved->version, 6);
    EXPECT_EQ(backend->log().back(), "saveSettings settings 5");
  }
}

TEST_F(OverrideTest, AnOwnStatuslineCommandIsOfferedOnlyWhenItIsThePersonsOwn) {
  const std::string runner(Statusline::command(Statusline::Target::user));
  const struct {
    std::optional<std::string> file;
    std::string_view previous;
    bool offered;
  } cases[] = {
      {R"({"statusLine": {"command": "~/bin/line"}})", "{}", true},
      {R"({"statusLine": {"type": "command", "command": "~/bin/line"}})", "{}", true},
      {R"({"statusLine": {"type": "static", "command": "~/bin/line"}})", "{}", false},
      {R"({"statusLine": {"type": "command", "command": ")" + runner + R"("}})", "{}", false},
      {R"({"statusLine": {"command": "~/bin/line"}})", R"({"statusLine": {"command": "~/bin/line"}})", false},
      {R"({"statusLine": {"command": 3}})", "{}", false},
      {R"({"statusLine": )", "{}", false},  // does not read: none, no failure
      {std::nullopt, "{}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("(no file)"));
    EXPECT_EQ(ownCommand(reviewOf(c.file, c.previous)).has_value(), c.offered);
  }

  // A statusline of this computer that runs its own "after" command already.
  auto review = reviewOf(R"({"statusLine": {"command": "~/bin/line"}})");
  review.statuslineOverride = object(R"({"after": "uptime"})");
  EXPECT_EQ(ownCommand(review), std::nullopt);
  review.statuslineOverride = object(R"({"after": 7})");
  EXPECT_EQ(ownCommand(review), "~/bin/line");

  // Once replaced for good, that command is not offered again; another one is.
  ASSERT_TRUE(sync().rememberReplacedStatusline("~/bin/line"));
  EXPECT_EQ(ownCommand(reviewOf(R"({"statusLine": {"command": "~/bin/line"}})")), std::nullopt);
  EXPECT_EQ(ownCommand(reviewOf(R"({"statusLine": {"command": "~/bin/other"}})")), "~/bin/other");
}

TEST_F(OverrideTest, AnOwnStatuslineIsTakenIntoTheAccountWithTheScriptsItRunsFromTheClaudeFolder) {
  write(claude / "line.sh", "echo mine\n");
  write(home / "bin" / "line.sh", "echo outside\n");
  putLayer(SettingsKind::statusline, R"({"lines": [["model"]], "files": {"git.sh": "git status\n"}})", 2);
  auto review = reviewOf(R"({"statusLine": {"command": "bash ~/.claude/line.sh --short"}})");
  review.statuslineLayer = *backend->memory->readSettings(LayerTarget::user(account.id), SettingsKind::statusline);

  const auto own = sync().ownStatusline(review);
  ASSERT_TRUE(own && *own);
  const auto saved = sync().adoptOwnStatusline(**own, review);

  ASSERT_TRUE(saved) << describe(saved.error());
  EXPECT_EQ(saved->content, object(R"({"lines": [["model"]], "after": "bash \"$QVT_STATUSLINE_DIR/line.sh\" --short",
                                       "files": {"git.sh": "git status\n", "line.sh": "echo mine\n"}})"));
  EXPECT_EQ(backend->log().back(), "saveSettings statusline 2");

  // A script outside the Claude folder is not carried along: nothing to take, nothing saved.
  auto outside = reviewOf(R"({"statusLine": {"command": "bash ~/bin/line.sh"}})");
  const auto refused = sync().ownStatusline(outside);
  ASSERT_TRUE(refused && *refused);
  EXPECT_EQ((*refused)->adoption.problem, StatuslineAdoption::Problem::outside);
  const std::size_t calls = backend->log().size();
  EXPECT_EQ(std::get<SyncError>(sync().adoptOwnStatusline(**refused, outside).error()), SyncError::nothingToTake());
  EXPECT_EQ(backend->log().size(), calls);
}

TEST_F(OverrideTest, AnOwnStatuslineKeptOnThisComputerRunsAsTheFileHasIt) {
  auto review = reviewOf(R"({"statusLine": {"command": "bash ~/.claude/line.sh"}})");
  review.statuslineOverride = object(R"({"lines": [["cost"]]})");
  write(claude / "line.sh", "echo mine\n");
  const auto own = sync().ownStatusline(review);
  ASSERT_TRUE(own && *own);

  ASSERT_TRUE(sync().keepOwnStatuslineOnThisDevice(**own, review));

  EXPECT_EQ(storedOverride(SettingsKind::statusline),
            object(R"({"lines": [["cost"]], "after": "bash ~/.claude/line.sh"})"));
  EXPECT_FALSE(savedAnything());
}

TEST_F(OverrideTest, TheSettingsFileReadsAsAnObjectOrFails) {
  const struct {
    std::optional<std::string> text;
    std::variant<JSONObject, JSONFileError> expected;
  } cases[] = {
      {std::nullopt, JSONObject()},
      {"\n\r\n \t", JSONObject()},
      {R"({"model": "opus"})", object(R"({"model": "opus"})")},
      {"[1]", JSONFileError::notAnObject()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(no file)"));
    fs::remove(settingsFile);
    if (c.text) write(settingsFile, *c.text);
    const auto read = sync().readSettingsFile();
    if (const auto* settings = std::get_if<JSONObject>(&c.expected)) {
      ASSERT_TRUE(read) << describe(read.error());
      EXPECT_EQ(*read, *settings);
    } else {
      EXPECT_EQ(std::get<SyncError>(read.error()), SyncError::unreadableFile(std::get<JSONFileError>(c.expected)));
    }
  }
}

TEST_F(OverrideTest, TakingTheFileIntoTheAccountSavesThenReviewsAndWrites) {
  putLayer(SettingsKind::settings, R"({"model": "opus"})", 3);
  write(settingsFile, R"({"theme": "dark", "model": "haiku", "verbose": true})");

  const auto saved = sync().adoptSettingsFile({"theme", "missing"});

  ASSERT_TRUE(saved) << describe(saved.error());
  EXPECT_EQ(saved->content, object(R"({"model": "opus", "theme": "dark"})"));
  EXPECT_EQ(saved->version, 4);
  const std::string user = account.id.text();
  EXPECT_EQ(backend->log(),
            (std::vector<std::string>{"readSettings user " + user + " settings", "saveSettings settings 3",
                                      "readSettings user " + user + " statusline"}));
  // The file was reviewed against the saved layer and written.
  EXPECT_EQ(object(*contents(settingsFile)), object(R"({"theme": "dark", "model": "opus", "verbose": true})"));
  const auto record = device.managedFile(settingsFile, SettingsKind::settings);
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->managed, object(R"({"model": "opus", "theme": "dark"})"));
}

TEST_F(OverrideTest, KeysTheFileLacksSaveTheLayerUnchangedAndStillWrite) {
  putLayer(SettingsKind::settings, R"({"model": "opus"})", 3);

  const auto saved = sync().adoptSettingsFile({"missing"});

  ASSERT_TRUE(saved) << describe(saved.error());
  EXPECT_EQ(saved->content, object(R"({"model": "opus"})"));
  EXPECT_EQ(backend->log()[1], "saveSettings settings 3");
  EXPECT_EQ(object(*contents(settingsFile)), object(R"({"model": "opus"})"));
}

TEST_F(OverrideTest, ValuesWithErrorFindingsAreRefusedAndNothingIsSaved) {
  write(settingsFile, R"({"model": 5, "theme": "dark"})");
  const auto saved = sync().adoptSettingsFile({"model", "theme"});
  ASSERT_FALSE(saved);
  const auto& refused = std::get<SyncError>(saved.error());
  EXPECT_EQ(refused.kind, SyncError::Case::blocked);
  ASSERT_EQ(refused.findings.size(), 1u);
  EXPECT_EQ(refused.findings[0].path, KeyPath{"model"});
  EXPECT_FALSE(savedAnything());
  EXPECT_FALSE(device.managedFile(settingsFile, SettingsKind::settings).value());
}

TEST_F(OverrideTest, TakingTheFileFailsBeforeAnyBackendCallWhenItDoesNotRead) {
  write(settingsFile, "{");
  const auto saved = sync().adoptSettingsFile({"model"});
  ASSERT_FALSE(saved);
  EXPECT_EQ(std::get<SyncError>(saved.error()).kind, SyncError::Case::unreadableFile);
  EXPECT_TRUE(backend->log().empty());

  signOut();
  EXPECT_EQ(std::get<BackendError>(sync().adoptSettingsFile({"model"}).error()), BackendError::notSignedIn());
}

}  // namespace
