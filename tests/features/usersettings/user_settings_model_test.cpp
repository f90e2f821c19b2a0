/*
 * Tests UserSettingsModel, which reviews the account's settings and statusline layers against the
 * person's own settings file. On a review it writes that file and can undo the write, and it asks
 * for decisions on values changed by hand. It also lists values kept on this computer, handles an
 * own statusline command and owns a devices comparison. Each test seeds the backend and the
 * temporary home through the fixture, then drives the model's coroutines to completion with
 * QCoro::waitFor. It then checks the notice, the file on disk, the device store and the recorded
 * backend calls. Most actions do nothing until runReview or reload has produced a review.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QCoro/QCoroTask>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "own_settings_fixture.hpp"
#include "support/scoped_environment.hpp"
#include "usersettings/user_settings_model.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

class UserSettingsModelTest : public OwnSettingsFixture {
 protected:
  // Built through the factory with the fixture's target, backend, a fresh sync and inline tasks,
  // so every step completes inside waitFor.
  std::shared_ptr<UserSettingsModel> model = UserSettingsModel::create(target, backend, sync(), tasks);

  // Gives nothing when the file cannot be opened, e.g. before the first write. Otherwise it gives
  // the exact bytes, so a text comparison catches any rewrite.
  std::optional<std::string> fileText() const {
    std::ifstream in(settingsFile, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A missing file reads as an empty object.
  JSONObject fileObject() const { return object(fileText().value_or("{}")); }
  // With nothing kept for a kind, the store gives an empty object, which the first test relies on.
  JSONObject storedOverride(SettingsKind kind) const { return device.deviceOverride(account.id, kind).value(); }
  // The notice shown after a settings write when HOME is not the temporary home: the full path.
  std::string writtenText() const { return "Written to " + settingsFile.string() + "."; }
  static std::string problemText(const auto& error) { return Explanation::explainError(error); }

  // The account's layer written to the file, then "model" changed there by hand.
  void writeThenEditModel(std::string_view found) {
    putLayer(SettingsKind::settings, R"({"model": "opus"})");
    QCoro::waitFor(model->runReview());
    QCoro::waitFor(model->write());
    ASSERT_EQ(fileObject(), object(R"({"model": "opus"})"));
    // The doubled braces are fmt's escape for literal braces around the value.
    writeFile(settingsFile, fmt::format(R"({{"model": "{}"}})", found));
    QCoro::waitFor(model->reload());
    ASSERT_EQ(model->openSettingsDecisions().size(), 1u);
  }
};

}  // namespace

// Before a review there are no diffs or lists, and writing is not allowed.
TEST_F(UserSettingsModelTest, BeforeAnyReviewNothingIsShownAndNothingThatNeedsAReviewRuns) {
  EXPECT_FALSE(model->settingsDiff());
  EXPECT_FALSE(model->statuslineDiff());
  EXPECT_TRUE(model->keptValues().empty());
  EXPECT_TRUE(model->fileOnlyKeys().empty());
  EXPECT_TRUE(model->openSettingsDecisions().empty());
  EXPECT_TRUE(model->openStatuslineDecisions().empty());
  EXPECT_FALSE(model->canWrite());

  // A change made up for the calls below; without a review, every action must leave notice,
  // backend, file and override untouched.
  const DriftChange change{{"model"}, DriftChange::Kind::changed, JSONValue("opus"), JSONValue("haiku")};
  QCoro::waitFor(model->write());
  QCoro::waitFor(model->resolve(change, DriftChoice::keepOnThisDevice, SettingsKind::settings));
  QCoro::waitFor(model->useAccountValue(KeptValue{{"model"}, JSONValue("haiku"), SettingsKind::settings}));
  QCoro::waitFor(model->adoptOwnStatusline());
  QCoro::waitFor(model->keepOwnStatusline());
  QCoro::waitFor(model->replaceOwnStatusline());
  EXPECT_FALSE(model->notice());
  EXPECT_FALSE(model->isWorking());
  EXPECT_TRUE(recorder->calls().empty());
  EXPECT_FALSE(std::filesystem::exists(settingsFile));
  EXPECT_TRUE(storedOverride(SettingsKind::settings).isEmpty());
}

// shared_ptr equality compares the objects themselves, so the devices comparison and the model
// share one settings editor, and the builder uses the statusline editor.
TEST_F(UserSettingsModelTest, ItsEditorsBuilderAndDevicesWorkOnThePersonsTargetAndShareTheSettingsEditor) {
  EXPECT_EQ(model->editor()->target(), target);
  EXPECT_EQ(model->editor()->kind(), SettingsKind::settings);
  EXPECT_EQ(model->editor()->file(), LayerFile::user);
  EXPECT_EQ(model->statuslineEditor()->kind(), SettingsKind::statusline);
  EXPECT_EQ(model->statuslineBuilder()->editor(), model->statuslineEditor());
  EXPECT_EQ(model->statuslineBuilder()->target(), Statusline::Target::user);
  EXPECT_EQ(model->devices()->editor(), model->editor());
  EXPECT_EQ(model->devices()->target(), target);

  // The settings editor names the person's own file as the one its statusline reaches.
  putLayer(SettingsKind::statusline, R"({"lines": [["model"]]})");
  // Once the statusline layer is loaded, the settings editor lists the own file, by the sync's
  // name for it, with that layer's content.
  QCoro::waitFor(model->editor()->loadReached());
  EXPECT_EQ(model->editor()->reached(), (std::vector<ReachedFile>{{std::string(UserSettingsSync::ownFileName),
                                                                   object(R"({"lines": [["model"]]})")}}));
}

TEST_F(UserSettingsModelTest, TheWrittenNoticeNamesAFileUnderTheHomeFolderAsThePageDoes) {
  // HOME points at the temporary home, so the notice shortens the path with "~".
  test::ScopedEnvironment environment;
  environment.set("HOME", home.string());
  putLayer(SettingsKind::settings, R"({"model": "opus"})");
  QCoro::waitFor(model->runReview());
  QCoro::waitFor(model->write());
  EXPECT_EQ(noticeText(model->notice()), "Written to ~/.claude/settings.json.");
}

TEST_F(UserSettingsModelTest, AReviewLoadsBothEditorsTheFileAndTheDevicesThenWritesAndUndoes) {
  putLayer(SettingsKind::settings, R"({"model": "opus"})");
  putLayer(SettingsKind::statusline, R"({"lines": [["model"]]})", 2);
  writeFile(settingsFile, R"({"theme": "dark"})");
  // One review loads both editors at their layer versions, reads the file, refreshes the devices
  // and builds both diffs.
  QCoro::waitFor(model->runReview());

  EXPECT_EQ(model->editor()->layer().value().version, 1);
  EXPECT_EQ(model->statuslineEditor()->layer().value().version, 2);
  ASSERT_TRUE(model->review());
  EXPECT_EQ(model->fileContent(), object(R"({"theme": "dark"})"));
  EXPECT_FALSE(model->lastWrite());
  EXPECT_TRUE(model->devices()->devices());
  EXPECT_TRUE(model->settingsDiff());
  EXPECT_TRUE(model->statuslineDiff());
  EXPECT_TRUE(model->canWrite());
  EXPECT_FALSE(model->notice());

  // The write puts the account's "model" into the file, records the write and leaves nothing
  // further to write.
  QCoro::waitFor(model->write());
  EXPECT_EQ(noticeText(model->notice()), writtenText());
  EXPECT_EQ(fileObject().getValueAtPath(KeyPath{"model"}), JSONValue("opus"));
  EXPECT_TRUE(model->lastWrite());
  EXPECT_FALSE(model->canWrite());
  EXPECT_FALSE(model->isWorking());

  // A statusline change alone leaves the settings file as it is.
  putLayer(SettingsKind::statusline, R"({"lines": [["cost"]]})", 3);
  QCoro::waitFor(model->reload());
  ASSERT_TRUE(model->canWrite());
  const auto settingsBefore = fileText();
  QCoro::waitFor(model->write());
  EXPECT_EQ(noticeText(model->notice()), UserSettingsModel::writtenStatuslineText);
  EXPECT_EQ(fileText(), settingsBefore);

  // With nothing pending, a further write reports up to date as a success.
  QCoro::waitFor(model->write());
  EXPECT_EQ(noticeText(model->notice()), UserSettingsModel::upToDateText);
  EXPECT_EQ(model->notice().value().kind, Notice::Kind::success);

  // This review had a statusline, so the undo notice speaks of files, and the statusline change
  // can be written again.
  QCoro::waitFor(model->undo());
  EXPECT_EQ(noticeText(model->notice()), UserSettingsModel::undoneFilesText);
  EXPECT_TRUE(model->canWrite());  // the statusline change waits again
}

// No statusline layer exists here, so the review has no statusline part and the undo notice speaks
// of one file.
TEST_F(UserSettingsModelTest, AnUndoSaysFileOrFilesByTheReviewShownAndARefusedOneStillReviews) {
  putLayer(SettingsKind::settings, R"({"model": "opus"})");
  QCoro::waitFor(model->runReview());
  QCoro::waitFor(model->write());
  ASSERT_FALSE(model->review().value().statusline);

  QCoro::waitFor(model->undo());
  EXPECT_EQ(noticeText(model->notice()), UserSettingsModel::undoneFileText);
  EXPECT_FALSE(std::filesystem::exists(settingsFile));  // there was no file before the write

  // Nothing left to undo: the refusal is the notice, and the review taken after it sees the
  // account's new layer.
  putLayer(SettingsKind::settings, R"({"model": "haiku"})", 2);
  // The second undo finds nothing and the refusal becomes a problem notice, yet a review still
  // runs and picks up version 2.
  QCoro::waitFor(model->undo());
  EXPECT_EQ(noticeText(model->notice()), problemText(SyncError::nothingToUndo()));
  EXPECT_EQ(model->notice().value().kind, Notice::Kind::problem);
  EXPECT_EQ(model->review().value().layer.version, 2);
  EXPECT_FALSE(model->isWorking());
}

// The file is written, but the review after it fails.
TEST_F(UserSettingsModelTest, AFailingReviewAfterAWriteReplacesTheNoticeAndKeepsTheLastReview) {
  putLayer(SettingsKind::settings, R"({"model": "opus"})");
  QCoro::waitFor(model->runReview());
  const auto before = model->review();

  // Writing calls no backend; the review that follows it does, and fails.
  recorder->fail("readSettings", BackendError::notSignedIn());
  QCoro::waitFor(model->write());
  recorder->fail(std::nullopt);
  // The file holds the write, while the review, the notice and lastWrite show the failure left the
  // earlier state.
  EXPECT_EQ(fileObject(), object(R"({"model": "opus"})"));
  EXPECT_EQ(noticeText(model->notice()), problemText(BackendError::notSignedIn()));
  EXPECT_EQ(model->review(), before);
  EXPECT_FALSE(model->lastWrite());  // a step after the failed one: left as it was
  EXPECT_FALSE(model->isWorking());

  // A review that works keeps the notice it finds.
  QCoro::waitFor(model->reload());
  EXPECT_EQ(noticeText(model->notice()), problemText(BackendError::notSignedIn()));
  EXPECT_TRUE(model->lastWrite());
  EXPECT_NE(model->review(), before);
}

// While a hand-made change is open, writing is refused without changing the notice or the file.
TEST_F(UserSettingsModelTest, AValueChangedByHandWaitsForADecisionAndOnlyKeepingOrSavingItWritesAtOnce) {
  ASSERT_NO_FATAL_FAILURE(writeThenEditModel("haiku"));
  EXPECT_FALSE(model->canWrite());
  const auto written = model->notice();
  QCoro::waitFor(model->write());  // refused while the change is open
  EXPECT_EQ(model->notice(), written);
  EXPECT_EQ(fileObject(), object(R"({"model": "haiku"})"));

  // Letting it go records the decision and writes nothing by itself.
  QCoro::waitFor(model->resolve(model->openSettingsDecisions().at(0), DriftChoice::discard, SettingsKind::settings));
  ASSERT_EQ(model->decisions().made().size(), 1u);
  EXPECT_EQ(model->decisions().made()[0].choice, DriftChoice::discard);
  EXPECT_EQ(fileObject(), object(R"({"model": "haiku"})"));
  EXPECT_FALSE(model->notice());
  EXPECT_TRUE(model->canWrite());

  // Changed again by hand: another change, without a decision.
  writeFile(settingsFile, R"({"model": "sonnet"})");
  QCoro::waitFor(model->reload());
  EXPECT_TRUE(model->decisions().made().empty());
  ASSERT_EQ(model->openSettingsDecisions().size(), 1u);

  // Keeping it on this computer stores the override, records the decision and, with nothing
  // else to write, writes at once; that write settles the change, so the decision goes again.
  std::vector<DriftChoice> recorded;
  // Decisions are captured on each change signal, because the write that follows clears them
  // before resolve returns.
  QObject::connect(model.get(), &ObservableModel::changed, [&] {
    for (const auto& made : model->decisions().made()) recorded.push_back(made.choice);
  });
  QCoro::waitFor(
      model->resolve(model->openSettingsDecisions().at(0), DriftChoice::keepOnThisDevice, SettingsKind::settings));
  // The keep decision was seen at some point during the resolve.
  EXPECT_NE(std::find(recorded.begin(), recorded.end(), DriftChoice::keepOnThisDevice), recorded.end());
  // The hand value goes into this computer's override, stays in the file and is now listed as a
  // kept value.
  EXPECT_EQ(storedOverride(SettingsKind::settings), object(R"({"model": "sonnet"})"));
  EXPECT_EQ(noticeText(model->notice()), UserSettingsModel::upToDateText);
  EXPECT_EQ(fileObject(), object(R"({"model": "sonnet"})"));
  EXPECT_TRUE(model->openSettingsDecisions().empty());
  EXPECT_TRUE(model->decisions().made().empty());
  EXPECT_EQ(model->keptValues(),
            (std::vector<KeptValue>{{{"model"}, JSONValue("sonnet"), SettingsKind::settings}}));
}

TEST_F(UserSettingsModelTest, SavingAChangeToTheAccountReloadsTheEditorAlsoWhenTheBackendRefuses) {
  ASSERT_NO_FATAL_FAILURE(writeThenEditModel("haiku"));
  const DriftChange change = model->openSettingsDecisions().at(0);

  // The layer changed meanwhile elsewhere; the failed save still reloads the editor and reviews.
  putLayer(SettingsKind::settings, R"({"model": "opus"})", 2);
  recorder->fail("saveSettings");
  recorder->clearCalls();
  QCoro::waitFor(model->resolve(change, DriftChoice::saveToAccount, SettingsKind::settings));
  recorder->fail(std::nullopt);
  EXPECT_EQ(noticeText(model->notice()), problemText(BackendError::unexpected("down")));
  EXPECT_TRUE(model->decisions().made().empty());
  EXPECT_EQ(model->editor()->layer().value().version, 2);
  EXPECT_EQ(model->review().value().layer.version, 2);
  EXPECT_EQ(fileObject(), object(R"({"model": "haiku"})"));

  // Saved: the account holds the found value and the file is written at once.
  const DriftChange again = model->openSettingsDecisions().at(0);
  // The second try saves the hand value into the account, the editor shows the stored layer, and
  // the file is written at once.
  QCoro::waitFor(model->resolve(again, DriftChoice::saveToAccount, SettingsKind::settings));
  EXPECT_EQ(storedLayer().content, object(R"({"model": "haiku"})"));
  EXPECT_EQ(model->editor()->layer(), storedLayer());
  EXPECT_EQ(noticeText(model->notice()), UserSettingsModel::upToDateText);
  EXPECT_EQ(fileObject(), object(R"({"model": "haiku"})"));
  EXPECT_TRUE(model->openSettingsDecisions().empty());
}

// Given a kind other than settings or statusline, resolve stores the change's value under that
// kind's override. It records no decision in either list and leaves the change open.
TEST_F(UserSettingsModelTest, AChangeOfAnotherKindIsActedOnWithoutADecision) {
  ASSERT_NO_FATAL_FAILURE(writeThenEditModel("haiku"));
  const DriftChange change = model->openSettingsDecisions().at(0);
  QCoro::waitFor(model->resolve(change, DriftChoice::keepOnThisDevice, SettingsKind::skills));
  EXPECT_EQ(storedOverride(SettingsKind::skills), object(R"({"model": "haiku"})"));
  EXPECT_TRUE(model->decisions().made().empty());
  EXPECT_TRUE(model->statuslineDecisions().made().empty());
  EXPECT_EQ(model->openSettingsDecisions(), std::vector<DriftChange>{change});
}

TEST_F(UserSettingsModelTest, FileValuesTheAccountLacksAreListedAndTakenIntoIt) {
  // "language" was managed at the last write and left the account since.
  putLayer(SettingsKind::settings, R"({"model": "opus", "language": "en"})");
  QCoro::waitFor(model->runReview());
  QCoro::waitFor(model->write());
  putLayer(SettingsKind::settings, R"({"model": "opus"})", 2);
  writeFile(settingsFile, R"({"model": "opus", "language": "en", "theme": "dark", "verbose": true,
                              "cleanupPeriodDays": 20, "outputStyle": "Explanatory"})");
  QCoro::waitFor(model->runReview());
  // Keys only in the file, listed in the file's order; "language" is not among them since the last
  // write managed it.
  const std::vector<std::string> onlyInFile = {"theme", "verbose", "cleanupPeriodDays", "outputStyle"};
  EXPECT_EQ(model->fileOnlyKeys(), onlyInFile);

  // Taking them saves all four into the account with a plural count, reloads the editor and
  // empties the list; "language" does not come back.
  QCoro::waitFor(model->takeFileValues(onlyInFile));
  EXPECT_EQ(noticeText(model->notice()), "4 settings are in your account now.");
  EXPECT_EQ(storedLayer().content, object(R"({"model": "opus", "theme": "dark", "verbose": true,
                                              "cleanupPeriodDays": 20, "outputStyle": "Explanatory"})"));
  EXPECT_EQ(model->editor()->layer(), storedLayer());
  EXPECT_TRUE(model->fileOnlyKeys().empty());

  // A key added by hand after a reload is taken alone, and the notice uses the singular.
  JSONObject edited = fileObject();
  edited.setValue(true, "spinnerTipsEnabled");
  writeFile(settingsFile, edited.formatDefault());
  QCoro::waitFor(model->reload());
  QCoro::waitFor(model->takeFileValues({"spinnerTipsEnabled"}));
  EXPECT_EQ(noticeText(model->notice()), "1 setting is in your account now.");
  EXPECT_EQ(storedLayer().content.getValueAtPath(KeyPath{"spinnerTipsEnabled"}), JSONValue(true));
}

TEST_F(UserSettingsModelTest, ValuesKeptOnThisComputerAreListedByKindAndCanBeLetGo) {
  // Overrides go straight into the device store; the review then lists them as kept values.
  ASSERT_TRUE(device.saveDeviceOverride(
      account.id, SettingsKind::settings,
      object(R"({"permissions": {"allow": ["Read"], "deny": []}, "env": {}, "editorMode": "vim"})"), {}));
  ASSERT_TRUE(device.saveDeviceOverride(account.id, SettingsKind::statusline, object(R"({"after": "sh mine.sh"})"), {}));
  QCoro::waitFor(model->runReview());

  // Arrays, including an empty one, and an empty object are single kept values, not split further.
  // Settings values come before the statusline's.
  const std::vector<KeptValue> expected = {
      {{"permissions", "allow"}, JSONValue(JSONValue::Array{JSONValue("Read")}), SettingsKind::settings},
      {{"permissions", "deny"}, JSONValue(JSONValue::Array{}), SettingsKind::settings},
      {{"env"}, JSONValue(JSONObject()), SettingsKind::settings},
      {{"editorMode"}, JSONValue("vim"), SettingsKind::settings},
      {{"after"}, JSONValue("sh mine.sh"), SettingsKind::statusline},
  };
  EXPECT_EQ(model->keptValues(), expected);
  // The id joins the kind name and the path parts with NUL bytes. The explicit length keeps the
  // embedded NULs: 8 + 1 + 11 + 1 + 5 = 26, and 10 + 1 + 5 = 16.
  EXPECT_EQ(expected[0].id(), std::string("settings\0permissions\0allow", 26));
  EXPECT_EQ(expected[4].id(), std::string("statusline\0after", 16));
  // The same path under another kind gives another id; the value takes no part in it.
  EXPECT_NE((KeptValue{{"after"}, JSONValue(1), SettingsKind::settings}).id(), expected[4].id());

  // Letting "permissions.allow" go removes only that path from the override; four kept values
  // remain and no notice is set.
  QCoro::waitFor(model->useAccountValue(expected[0]));
  EXPECT_EQ(storedOverride(SettingsKind::settings), object(R"({"permissions": {"deny": []}, "env": {},
                                                               "editorMode": "vim"})"));
  EXPECT_EQ(model->keptValues().size(), 4u);
  EXPECT_FALSE(model->notice());
}

TEST_F(UserSettingsModelTest, AnOwnStatuslineCommandKeptOnThisComputerIsAKeptValueOfItsOwnKind) {
  putLayer(SettingsKind::statusline, R"({"lines": [["model"]]})");
  ASSERT_TRUE(device.saveDeviceOverride(account.id, SettingsKind::settings, object(R"({"env": {"A": "1"}})"), {}));
  // A command statusLine in the file is offered as this computer's own statusline.
  writeFile(settingsFile, R"({"statusLine": {"type": "command", "command": "sh mine.sh"}})");
  QCoro::waitFor(model->runReview());
  ASSERT_TRUE(model->ownStatusline());
  EXPECT_EQ(model->ownStatusline().value().command, "sh mine.sh");

  // Keeping it stores the command as the statusline override's "after", and it is no longer
  // offered. The kept values then list the settings one before the statusline one.
  QCoro::waitFor(model->keepOwnStatusline());
  EXPECT_EQ(noticeText(model->notice()), UserSettingsModel::keptStatuslineText);
  EXPECT_EQ(storedOverride(SettingsKind::statusline), object(R"({"after": "sh mine.sh"})"));
  EXPECT_FALSE(model->ownStatusline());  // this computer's statusline runs it below the lines now
  const auto kept = model->keptValues();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], (KeptValue{{"env", "A"}, JSONValue("1"), SettingsKind::settings}));
  EXPECT_EQ(kept[1], (KeptValue{{"after"}, JSONValue("sh mine.sh"), SettingsKind::statusline}));
  EXPECT_NE(kept[0].id(), kept[1].id());
}

TEST_F(UserSettingsModelTest, AnOwnStatuslineTakenIntoTheAccountOrReplacedForGood) {
  putLayer(SettingsKind::statusline, R"({"lines": [["model"]]})");
  writeFile(home / ".claude" / "line.sh", "echo mine\n");
  writeFile(settingsFile, R"({"statusLine": {"command": "bash ~/.claude/line.sh"}})");
  QCoro::waitFor(model->runReview());
  ASSERT_TRUE(model->ownStatusline());

  // A command whose script lies in the settings folder is taken into the account. "after" is
  // rewritten to a path under the statusline directory variable, and the script's text is stored
  // under "files".
  QCoro::waitFor(model->adoptOwnStatusline());
  EXPECT_EQ(noticeText(model->notice()), UserSettingsModel::adoptedStatuslineText);
  const SettingsLayer adopted = storedLayer(SettingsKind::statusline);
  EXPECT_EQ(adopted.content, object(R"({"lines": [["model"]], "after": "bash \"$QVT_STATUSLINE_DIR/line.sh\"",
                                        "files": {"line.sh": "echo mine\n"}})"));
  EXPECT_EQ(model->statuslineEditor()->layer(), adopted);
  EXPECT_FALSE(model->ownStatusline());

  // Another own command, let go for good: no success notice, and it is not offered again.
  putLayer(SettingsKind::statusline, R"({"lines": [["model"]]})", 3);
  writeFile(settingsFile, R"({"statusLine": {"command": "bash ~/bin/other.sh"}})");
  QCoro::waitFor(model->reload());
  ASSERT_TRUE(model->ownStatusline());
  // A command from outside the Claude folder cannot be taken: the refusal is the notice, and
  // the statusline editor still reloads.
  putLayer(SettingsKind::statusline, R"({"lines": [["cost"]]})", 4);
  QCoro::waitFor(model->adoptOwnStatusline());
  EXPECT_EQ(noticeText(model->notice()), problemText(SyncError::nothingToTake()));
  EXPECT_EQ(model->statuslineEditor()->layer().value().version, 4);

  // Replacing sets no notice, stops the offer and stores the replaced command as a preference on
  // this computer.
  QCoro::waitFor(model->replaceOwnStatusline());
  EXPECT_FALSE(model->notice());
  EXPECT_FALSE(model->ownStatusline());
  EXPECT_EQ(device.preference(UserSettingsSync::replacedStatuslinePreference).value(), "bash ~/bin/other.sh");
}

TEST_F(UserSettingsModelTest, ValuesTheDevicesComparisonSavesAreReviewedOnlyWhileTheModelLives) {
  putLayer(SettingsKind::settings, R"({"model": "opus"})");
  QCoro::waitFor(model->runReview());
  const RepositoryComparison::Entry entry{{"theme"}, JSONValue("dark"), false, false};
  // While the model lives, a save through its devices comparison is followed by a review, which
  // shows the new value.
  EXPECT_TRUE(QCoro::waitFor(model->devices()->saveToAccount({entry})));
  EXPECT_EQ(model->review().value().layer.content, object(R"({"model": "opus", "theme": "dark"})"));

  // Gone: the comparison's callback does nothing, and no review or refresh follows the save.
  const auto devices = model->devices();
  // Resetting the shared_ptr ends the model, while the comparison survives through the copy held
  // here.
  model.reset();
  recorder->clearCalls();
  EXPECT_TRUE(QCoro::waitFor(devices->saveToAccount({RepositoryComparison::Entry{{"verbose"}, true, false, false}})));
  EXPECT_EQ(recorder->calls("readSettings").size(), 2u);  // the save's own read and the editor's
  EXPECT_TRUE(recorder->calls("listDevices").empty());
  EXPECT_EQ(storedLayer().content, object(R"({"model": "opus", "theme": "dark", "verbose": true})"));
}
