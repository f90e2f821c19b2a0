// Writing the person's own settings and statusline files and undoing the last write, on real
// files in a temporary home with the device store on a SQLite file.

#include <gtest/gtest.h>

#include "catalog/statusline.hpp"
#include "device/sqlite_database.hpp"
#include "services/writes/user_settings_fixture.hpp"

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

class WriteTest : public UserSettingsFixture {
 protected:
  fs::path runner = folder / "statusline.sh";
  fs::path configuration = folder / "statusline.json";

  std::optional<WriteReceipt> reviewAndWrite() {
    auto written = sync().write(review());
    EXPECT_TRUE(written) << describe(written.error());
    return written ? *written : std::nullopt;
  }
  std::optional<std::string> lastWritePreference() { return *device.preference(UserSettingsSync::lastWritePreference); }
  std::string lines(std::initializer_list<fs::path> paths) {
    std::string text;
    for (const fs::path& path : paths) text += (text.empty() ? "" : "\n") + path.string();
    return text;
  }
  std::optional<ManagedFile> record(const fs::path& path, SettingsKind kind) { return *device.managedFile(path, kind); }
  std::optional<WriteReceipt> newestReceipt(const fs::path& path) { return *device.lastReceipt(path); }

  // From now on the device store refuses to keep a receipt of `file`, as a full disk would.
  void refuseReceiptsOf(const fs::path& file) {
    auto connection = SQLiteConnection::open((root.path() / "device" / "device.sqlite").string());
    ASSERT_TRUE(connection);
    auto access = (*connection)->access();
    ASSERT_TRUE(access.execute(
        "create table refused_receipt (file text not null);"
        "create trigger refuse_receipt before insert on write_receipt "
        "when new.file in (select file from refused_receipt) begin select raise(abort, 'no room'); end;"));
    ASSERT_TRUE(access.run("insert into refused_receipt (file) values (?)", {file.string()}));
  }
};

TEST_F(WriteTest, NewListedScriptsAreExecutableWhileExistingFilesKeepTheirPermissions) {
  putLayer(SettingsKind::statusline,
           R"({"lines": [["model"]], "files": {"new.sh": "echo new\n", "old.sh": "echo old\n"}})");
  write(folder / "old.sh", "echo before\n");
  fs::permissions(folder / "old.sh", fs::perms(0640));

  const auto last = reviewAndWrite();

  ASSERT_TRUE(last);
  EXPECT_EQ(last->file, settingsFile);
  EXPECT_EQ(contents(folder / "new.sh"), "echo new\n");
  EXPECT_EQ(modeOf(folder / "new.sh"), 0755u);
  EXPECT_EQ(contents(folder / "old.sh"), "echo old\n");
  EXPECT_EQ(modeOf(folder / "old.sh"), 0640u);
  EXPECT_EQ(contents(runner), Statusline::script());
  EXPECT_EQ(modeOf(runner) & 0111, 0u);  // run through sh, never made executable
  // Receipts in the order runner, scripts, statusline.json, settings file; listed newest first.
  EXPECT_EQ(lastWritePreference(), lines({settingsFile, configuration, folder / "old.sh", folder / "new.sh", runner}));
  EXPECT_EQ(record(configuration, SettingsKind::statusline)->managed, object(R"({"lines": [["model"]]})"));
  EXPECT_EQ(record(folder / "new.sh", SettingsKind::statusline), std::nullopt);
  ASSERT_TRUE(newestReceipt(folder / "new.sh"));
  EXPECT_EQ(newestReceipt(folder / "new.sh")->backup, std::nullopt);
}

TEST_F(WriteTest, AScriptWhoseModeCannotBeSetIsNotWrittenAndEndsTheWrite) {
  putLayer(SettingsKind::statusline, R"({"lines": [["model"]], "files": {"new.sh": "echo new\n"}})");
  const auto reviewed = review();
  const std::error_code refused = std::make_error_code(std::errc::operation_not_permitted);
  fault = [&](SettingsFileStep step, const fs::path&) {
    return step == SettingsFileStep::setPermissions ? refused : std::error_code();
  };

  const auto written = sync().write(reviewed);

  ASSERT_FALSE(written);
  EXPECT_EQ(std::get<SettingsFileStoreError>(written.error()),
            SettingsFileStoreError::fileSystem(refused, folder / "new.sh"));
  EXPECT_FALSE(fs::exists(folder / "new.sh"));
  EXPECT_EQ(newestReceipt(folder / "new.sh"), std::nullopt);
  EXPECT_TRUE(newestReceipt(runner));  // written before, with its receipt
  EXPECT_FALSE(fs::exists(settingsFile));
  EXPECT_EQ(lastWritePreference(), std::nullopt);
}

// A write whose receipt the device store cannot keep could not be undone, and the next review
// would take its values for hand edits: it fails there, whichever file's receipt it was, and the
// list of the last write is not replaced.
enum class RefusedReceipt { settingsFile, statuslineRunner, removedStatuslineFile };

class RefusedReceiptTest : public WriteTest, public ::testing::WithParamInterface<RefusedReceipt> {};

TEST_P(RefusedReceiptTest, FailsTheWrite) {
  putLayer(SettingsKind::settings, R"({"model": "opus"})");
  if (GetParam() == RefusedReceipt::removedStatuslineFile) {
    // Nothing chooses a statusline any more: the write removes the files it wrote.
    const JSONObject written = object(R"({"lines": [["model"]]})");
    write(configuration, *Statusline::configurationText(written));
    write(runner, Statusline::script());
    ASSERT_TRUE(device.saveManagedFile({configuration, SettingsKind::statusline, written, {}, clock}));
  } else {
    putLayer(SettingsKind::statusline, R"({"lines": [["model"]]})");
  }
  const auto reviewed = review();
  const fs::path refused = GetParam() == RefusedReceipt::settingsFile       ? settingsFile
                           : GetParam() == RefusedReceipt::statuslineRunner ? runner
                                                                            : configuration;
  ASSERT_NO_FATAL_FAILURE(refuseReceiptsOf(refused));

  const auto written = sync().write(reviewed);

  ASSERT_FALSE(written);
  EXPECT_TRUE(std::holds_alternative<DeviceStoreError>(written.error())) << describe(written.error());
  EXPECT_EQ(newestReceipt(refused), std::nullopt);
  EXPECT_EQ(lastWritePreference(), std::nullopt);
}

std::string refusedReceiptName(const ::testing::TestParamInfo<RefusedReceipt>& info) {
  switch (info.param) {
    case RefusedReceipt::settingsFile: return "SettingsFile";
    case RefusedReceipt::statuslineRunner: return "StatuslineRunner";
    case RefusedReceipt::removedStatuslineFile: return "RemovedStatuslineFile";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(WriteTest, RefusedReceiptTest,
                         ::testing::Values(RefusedReceipt::settingsFile, RefusedReceipt::statuslineRunner,
                                           RefusedReceipt::removedStatuslineFile),
                         refusedReceiptName);

TEST_F(WriteTest, AFileThatAlreadyHoldsTheResultOnlyTakesTheNewRecord) {
  EXPECT_EQ(*sync().lastWrite(), std::nullopt);
  EXPECT_EQ(std::get<SyncError>(sync().undoLastWrite().error()), SyncError::nothingToUndo());

  putLayer(SettingsKind::settings, R"({"model": "opus"})", 3);
  write(settingsFile, review().review.result);
  ASSERT_TRUE(device.setPreference(UserSettingsSync::lastWritePreference, "/elsewhere/settings.json"));
  clock += std::chrono::hours(1);

  EXPECT_EQ(reviewAndWrite(), std::nullopt);

  EXPECT_EQ(
      record(settingsFile, SettingsKind::settings),
      (ManagedFile{
          settingsFile, SettingsKind::settings, object(R"({"model": "opus"})"), {{SettingsScope::user, 3}}, clock}));
  EXPECT_EQ(newestReceipt(settingsFile), std::nullopt);
  EXPECT_EQ(lastWritePreference(), "/elsewhere/settings.json");
}

TEST_F(WriteTest, AFileEditedSinceTheReviewIsRefusedEvenWhenNothingWasToChange) {
  write(settingsFile, "{}\n");
  const auto reviewed = review();
  ASSERT_TRUE(reviewed.review.plan.empty());
  write(settingsFile, R"({"model": "haiku"})");

  const auto written = sync().write(reviewed);

  EXPECT_EQ(std::get<SettingsFileStoreError>(written.error()), SettingsFileStoreError::changedSinceRead());
  EXPECT_EQ(contents(settingsFile), R"({"model": "haiku"})");
}

TEST_F(WriteTest, TakingTheStatuslineAwayWritesTheSettingsFileThenRemovesTheFilesAndTheirFolder) {
  for (const bool subFolder : {false, true}) {
    SCOPED_TRACE(subFolder);
    fs::remove_all(claude);
    const JSONObject written = object(R"({"lines": [["model"]]})");
    write(configuration, *Statusline::configurationText(written));
    write(runner, Statusline::script());
    if (subFolder) fs::create_directories(folder / "mine");
    write(settingsFile, "{}\n");
    ASSERT_TRUE(device.saveManagedFile({configuration, SettingsKind::statusline, written, {}, clock}));
    putLayer(SettingsKind::settings, R"({"model": "opus"})");

    const auto last = reviewAndWrite();

    ASSERT_TRUE(last);
    EXPECT_EQ(last->file, runner);  // removals in name order, after the settings file
    EXPECT_EQ(lastWritePreference(), lines({runner, configuration, settingsFile}));
    EXPECT_FALSE(fs::exists(runner));
    EXPECT_FALSE(fs::exists(configuration));
    EXPECT_EQ(record(configuration, SettingsKind::statusline), std::nullopt);
    EXPECT_EQ(fs::exists(folder), subFolder);

    // The undo brings back both files and the record.
    ASSERT_TRUE(sync().undoLastWrite());
    EXPECT_EQ(contents(runner), Statusline::script());
    EXPECT_EQ(contents(configuration), *Statusline::configurationText(written));
    EXPECT_EQ(contents(settingsFile), "{}\n");
    EXPECT_EQ(record(configuration, SettingsKind::statusline)->managed, written);
    EXPECT_EQ(lastWritePreference(), std::nullopt);
  }
}

TEST_F(WriteTest, AnUndoTouchesNothingWhenOneFileWasEditedSinceTheWrite) {
  putLayer(SettingsKind::settings, R"({"model": "opus"})");
  putLayer(SettingsKind::statusline, R"({"lines": [["model"]]})");
  reviewAndWrite();
  const auto settingsText = contents(settingsFile);
  const auto configurationText = contents(configuration);
  const auto settingsRecord = record(settingsFile, SettingsKind::settings);
  write(runner, "echo mine\n");

  EXPECT_EQ(std::get<SettingsFileStoreError>(sync().undoLastWrite().error()),
            SettingsFileStoreError::changedSinceWrite());

  EXPECT_EQ(contents(settingsFile), settingsText);
  EXPECT_EQ(contents(configuration), configurationText);
  EXPECT_EQ(contents(runner), "echo mine\n");
  EXPECT_EQ(record(settingsFile, SettingsKind::settings), settingsRecord);
  EXPECT_TRUE(record(configuration, SettingsKind::statusline));
  EXPECT_EQ(lastWritePreference(), lines({settingsFile, configuration, runner}));
}

TEST_F(WriteTest, AnUndoRetriedAfterAFailureNeverTakesAFileBackTwice) {
  putLayer(SettingsKind::settings, R"({"model": "opus"})", 1);
  const auto first = reviewAndWrite();
  ASSERT_TRUE(first);
  const auto firstText = contents(settingsFile);
  putLayer(SettingsKind::settings, R"({"model": "sonnet"})", 2);
  putLayer(SettingsKind::statusline, R"({"lines": [["model"]]})");
  reviewAndWrite();
  ASSERT_EQ(lastWritePreference(), lines({settingsFile, configuration, runner}));

  // The second file of the list, statusline.json, cannot be removed.
  fault = [&](SettingsFileStep step, const fs::path& path) {
    return step == SettingsFileStep::remove && path == configuration ? std::make_error_code(std::errc::io_error)
                                                                     : std::error_code();
  };
  ASSERT_FALSE(sync().undoLastWrite());
  EXPECT_EQ(contents(settingsFile), firstText);
  EXPECT_EQ(lastWritePreference(), lines({configuration, runner}));

  fault = nullptr;
  ASSERT_TRUE(sync().undoLastWrite());

  EXPECT_EQ(contents(settingsFile), firstText);
  EXPECT_EQ(newestReceipt(settingsFile), first);
  EXPECT_EQ(record(settingsFile, SettingsKind::settings)->managed, object(R"({"model": "opus"})"));
  EXPECT_FALSE(fs::exists(configuration));
  EXPECT_FALSE(fs::exists(runner));
  EXPECT_EQ(record(configuration, SettingsKind::statusline), std::nullopt);
  EXPECT_EQ(lastWritePreference(), std::nullopt);
  // With no list left, the last write is the settings file's older one.
  EXPECT_EQ(*sync().lastWrite(), first);
}

}  // namespace
