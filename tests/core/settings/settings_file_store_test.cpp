#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "settings/content_fingerprint.hpp"
#include "settings/settings_file_store.hpp"
#include "support/temporary_folder.hpp"

using namespace qv;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// 2025-03-04T05:06:07.089Z
SystemTime sampleDate() { return SystemTime(1741064767089ms); }

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void put(const fs::path& file, const std::string& text, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, mode);
}

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) out.push_back(path.filename().string());
  return out;
}

// Names of the entries of a folder, to see that no temporary file was left behind.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class SettingsFileStoreTest : public ::testing::Test {
 protected:
  test::TemporaryFolder root;
  fs::path home = root.path() / "home";
  fs::path settings = home / ".claude" / "settings.json";
  fs::path backupDirectory = root.path() / "backups";
  SystemTime date = sampleDate();
  SettingsFileStore store{backupDirectory, [this] { return date; }};
};

}  // namespace

TEST(ContentFingerprint, IsTheSHA256OfTheUTF8Bytes) {
  EXPECT_EQ(contentFingerprint(""), "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(contentFingerprint("abc"), "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(SettingsFileStoreTest, ReadsMissingEmptyAndNonTextFiles) {
  EXPECT_EQ(store.read(settings).value(), std::optional<std::string>());
  put(settings, "");
  EXPECT_EQ(store.read(settings).value(), std::optional<std::string>(""));
  put(settings, "{\"a\": \"\xc3\xa9\"}");
  EXPECT_EQ(store.read(settings).value(), std::optional<std::string>("{\"a\": \"\xc3\xa9\"}"));
  put(settings, "{\"a\": \"\xff\"}");
  EXPECT_EQ(store.read(settings).error(), SettingsFileStoreError::notText());
}

TEST_F(SettingsFileStoreTest, WritingOverAFileMakesADatedBackupFirst) {
  put(settings, "{\"old\": 1}\n", fs::perms(0600));
  const auto receipt = store.write("{\"new\": 2}\n", settings, "{\"old\": 1}\n");
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(contents(settings), "{\"new\": 2}\n");
  EXPECT_EQ(modeOf(settings), 0600u);

  const std::string digest = lowercaseHex(sha256(settings.string()).data(), 6);
  const fs::path folder = backupDirectory / ("settings.json-" + digest);
  EXPECT_EQ(store.backupFolder(settings), folder);
  const fs::path expectedBackup = folder / "2025-03-04T05-06-07.089Z-settings.json";
  EXPECT_EQ(*receipt, (WriteReceipt{settings, expectedBackup, "{\"new\": 2}\n", date, std::nullopt}));
  EXPECT_EQ(contents(expectedBackup), "{\"old\": 1}\n");
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(backupDirectory), 0700u);
  EXPECT_EQ(modeOf(expectedBackup), 0600u);

  // Two more writes in the same millisecond take the numbers 2 and 3.
  ASSERT_TRUE(store.write("x", settings, "{\"new\": 2}\n").has_value());
  ASSERT_TRUE(store.write("y", settings, "x").has_value());
  EXPECT_EQ(names(store.backups(settings)),
            (std::vector<std::string>{"2025-03-04T05-06-07.089Z-3-settings.json",
                                      "2025-03-04T05-06-07.089Z-2-settings.json",
                                      "2025-03-04T05-06-07.089Z-settings.json"}));
  EXPECT_EQ(contents(folder / "2025-03-04T05-06-07.089Z-3-settings.json"), "x");
  EXPECT_EQ(entries(settings.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFileStoreTest, KeepsTheNewestTwentyBackups) {
  struct Case {
    const char* name;
    std::chrono::milliseconds step;
  };
  for (const Case& c : {Case{"apart", 1000ms}, Case{"same millisecond", 0ms}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(backupDirectory);
    put(settings, "0");
    for (int i = 1; i <= 21; ++i) {
      date = sampleDate() + c.step * i;
      ASSERT_TRUE(store.write(std::to_string(i), settings, std::to_string(i - 1)).has_value());
    }
    const auto kept = store.backups(settings);
    ASSERT_EQ(kept.size(), 20u);
    // The newest backup holds the text before the last write; the oldest ("0") is gone.
    EXPECT_EQ(contents(kept.front()), "20");
    EXPECT_EQ(contents(kept.back()), "1");
  }
}

// A backup whose name sorts among the oldest (a clock set back, or more than 20 writes in one
// millisecond reusing a freed number) is still kept, so the write stays undoable.
TEST_F(SettingsFileStoreTest, TheBackupJustMadeIsNeverPruned) {
  struct Case {
    const char* name;
    std::chrono::milliseconds step;  // between writes; the last write goes back by a day
  };
  for (const Case& c : {Case{"clock set back", 1000ms}, Case{"same millisecond", 0ms}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(backupDirectory);
    put(settings, "0");
    for (int i = 1; i <= 24; ++i) {
      date = sampleDate() + c.step * i - (i == 24 && c.step > 0ms ? 24h : 0h);
      const auto receipt = store.write(std::to_string(i), settings, std::to_string(i - 1));
      ASSERT_TRUE(receipt.has_value());
      ASSERT_TRUE(receipt->backup.has_value());
      EXPECT_EQ(contents(*receipt->backup), std::to_string(i - 1)) << i;
      EXPECT_EQ(store.backups(settings).size(), std::min(i, 20));
      if (i == 24) {
        ASSERT_TRUE(store.undo(*receipt).has_value());
        EXPECT_EQ(contents(settings), "23");
      }
    }
  }
}

TEST_F(SettingsFileStoreTest, CreatesAMissingFileAndItsFoldersAndUndoRemovesIt) {
  const auto receipt = store.write("{}", settings, std::nullopt);
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(contents(settings), "{}");
  EXPECT_FALSE(receipt->backup.has_value());
  EXPECT_FALSE(fs::exists(backupDirectory));
  ASSERT_TRUE(store.undo(*receipt).has_value());
  EXPECT_FALSE(fs::exists(settings));
  EXPECT_TRUE(fs::exists(settings.parent_path()));
}

TEST_F(SettingsFileStoreTest, NothingIsTouchedWhenTheFileChangedSinceRead) {
  struct Case {
    const char* name;
    std::optional<std::string> onDisk;
    std::optional<std::string> readText;
  };
  const Case cases[] = {
      {"created meanwhile", "{}", std::nullopt},
      {"removed meanwhile", std::nullopt, "{}"},
      {"edited meanwhile", "{\"a\": 1}", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root.path());
    if (c.onDisk) put(settings, *c.onDisk);
    EXPECT_EQ(store.write("new", settings, c.readText).error(), SettingsFileStoreError::changedSinceRead());
    if (c.readText) {
      EXPECT_EQ(store.remove(settings, *c.readText).error(), SettingsFileStoreError::changedSinceRead());
    }
    EXPECT_EQ(store.read(settings).value(), c.onDisk);
    EXPECT_FALSE(fs::exists(backupDirectory));
  }
}

TEST_F(SettingsFileStoreTest, CanonicallyEqualTextCountsAsUnchanged) {
  put(settings, "{\"caf\xc3\xa9\": 1}");                           // é precomposed
  const auto receipt = store.write("{}", settings, "{\"cafe\xcc\x81\": 1}");  // e + combining acute
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(contents(*receipt->backup), "{\"caf\xc3\xa9\": 1}");
}

TEST_F(SettingsFileStoreTest, WritesThroughASymbolicLinkAndKeepsTheLink) {
  const fs::path real = root.path() / "dotfiles" / "settings.json";
  put(real, "{}", fs::perms(0640));
  fs::create_directories(settings.parent_path());
  fs::create_symlink("../../dotfiles/settings.json", settings);

  const auto receipt = store.write("{\"a\": 1}", settings, "{}");
  ASSERT_TRUE(receipt.has_value());
  EXPECT_TRUE(fs::is_symlink(settings));
  EXPECT_EQ(contents(real), "{\"a\": 1}");
  EXPECT_EQ(modeOf(real), 0640u);
  EXPECT_EQ(receipt->file, fs::canonical(real));
  EXPECT_EQ(store.backupFolder(receipt->file), store.backups(settings).front().parent_path());

  // A link whose file is missing is followed too: the file is created, the link stays.
  fs::remove(real);
  ASSERT_TRUE(store.write("{}", settings, std::nullopt).has_value());
  EXPECT_TRUE(fs::is_symlink(settings));
  EXPECT_EQ(contents(real), "{}");
}

TEST_F(SettingsFileStoreTest, UndoRestoresTheBackupAndKeepsTheCurrentPermissions) {
  put(settings, "before", fs::perms(0600));
  const auto receipt = store.write("after", settings, "before");
  ASSERT_TRUE(receipt.has_value());
  ASSERT_TRUE(store.undo(*receipt).has_value());
  EXPECT_EQ(contents(settings), "before");
  EXPECT_EQ(modeOf(settings), 0600u);
  EXPECT_TRUE(fs::exists(*receipt->backup));  // undo keeps the backup it restored from
}

TEST_F(SettingsFileStoreTest, UndoRefusesWhenTheFileChangedAfterTheWrite) {
  put(settings, "before");
  const auto write = store.write("after", settings, "before");
  ASSERT_TRUE(write.has_value());
  put(settings, "edited by hand");
  EXPECT_EQ(store.undo(*write).error(), SettingsFileStoreError::changedSinceWrite());
  EXPECT_EQ(contents(settings), "edited by hand");

  const auto removal = store.remove(settings, "edited by hand");
  ASSERT_TRUE(removal.has_value());
  put(settings, "created again");
  EXPECT_EQ(store.undo(*removal).error(), SettingsFileStoreError::changedSinceWrite());
  EXPECT_EQ(contents(settings), "created again");
}

TEST_F(SettingsFileStoreTest, UndoOfARemovalBringsBackTextAndPermissions) {
  put(settings, "kept", fs::perms(0640));
  const auto receipt = store.remove(settings, "kept");
  ASSERT_TRUE(receipt.has_value());
  EXPECT_FALSE(fs::exists(settings));
  EXPECT_FALSE(receipt->written.has_value());
  EXPECT_EQ(receipt->permissions, 0640u);
  ASSERT_TRUE(store.undo(*receipt).has_value());
  EXPECT_EQ(contents(settings), "kept");
  EXPECT_EQ(modeOf(settings), 0640u);
}

TEST_F(SettingsFileStoreTest, UndoWithoutItsBackupNamesTheBackup) {
  put(settings, "before");
  const auto receipt = store.write("after", settings, "before");
  ASSERT_TRUE(receipt.has_value());
  fs::remove(*receipt->backup);
  const auto error = store.undo(*receipt).error();
  EXPECT_EQ(error.kind, SettingsFileStoreError::Case::fileSystem);
  EXPECT_EQ(error.error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(error.path, *receipt->backup);
  EXPECT_EQ(contents(settings), "after");
}

TEST_F(SettingsFileStoreTest, NonTextFilesAreLeftAsTheyAre) {
  const std::string binary = "\x89PNG\xff\xfe";
  put(settings, binary);
  EXPECT_EQ(store.write("{}", settings, "x").error(), SettingsFileStoreError::notText());
  EXPECT_EQ(store.remove(settings, "x").error(), SettingsFileStoreError::notText());
  const WriteReceipt receipt{settings, std::nullopt, "x", date, std::nullopt};
  EXPECT_EQ(store.undo(receipt).error(), SettingsFileStoreError::notText());
  EXPECT_EQ(contents(settings), binary);

  // A backup that is not text is refused too, and the file stays.
  put(settings, "after");
  const fs::path backup = root.path() / "forged-backup";
  put(backup, binary);
  EXPECT_EQ(store.undo({settings, backup, "after", date, std::nullopt}).error(), SettingsFileStoreError::notText());
  EXPECT_EQ(contents(settings), "after");
}

TEST_F(SettingsFileStoreTest, AFailedStepLeavesTheFileAsItWas) {
  for (const auto step : {SettingsFileStep::backup, SettingsFileStep::createFolder, SettingsFileStep::writeTemporary,
                          SettingsFileStep::setPermissions, SettingsFileStep::syncFile, SettingsFileStep::rename}) {
    // Once anywhere (the backup's own steps come first), once only on the settings file.
    for (const bool onlyTheSettingsFile : {false, true}) {
      if (step == SettingsFileStep::backup && onlyTheSettingsFile) continue;
      SCOPED_TRACE(static_cast<int>(step) * 10 + onlyTheSettingsFile);
      fs::remove_all(root.path());
      put(settings, "original", fs::perms(0600));
      const SettingsFileStore failing(backupDirectory, [this] { return date; },
                                      [&](SettingsFileStep at, const fs::path& path) {
                                        const bool inBackups = path.string().starts_with(backupDirectory.string());
                                        if (at != step || (onlyTheSettingsFile && inBackups)) return std::error_code();
                                        return std::make_error_code(std::errc::io_error);
                                      });
      const auto receipt = failing.write("replacement", settings, "original");
      ASSERT_FALSE(receipt.has_value());
      EXPECT_EQ(receipt.error().error, std::errc::io_error);
      EXPECT_EQ(contents(settings), "original");
      EXPECT_EQ(modeOf(settings), 0600u);
      EXPECT_EQ(entries(settings.parent_path()), std::vector<std::string>{"settings.json"});
      for (const auto& backup : failing.backups(settings)) EXPECT_EQ(contents(backup), "original");
    }
  }
}

TEST_F(SettingsFileStoreTest, FailuresAfterTheReplaceStillReturnTheReceipt) {
  for (const auto step : {SettingsFileStep::prune, SettingsFileStep::syncFolder}) {
    SCOPED_TRACE(static_cast<int>(step));
    fs::remove_all(root.path());
    put(settings, "0");
    const SettingsFileStore failing(backupDirectory, [this] { return date; },
                                    [&](SettingsFileStep at, const fs::path&) {
                                      return at == step ? std::make_error_code(std::errc::io_error) : std::error_code();
                                    });
    for (int i = 1; i <= 21; ++i) {
      date = sampleDate() + std::chrono::seconds(i);
      const auto receipt = failing.write(std::to_string(i), settings, std::to_string(i - 1));
      ASSERT_TRUE(receipt.has_value());
      EXPECT_EQ(receipt->written, std::to_string(i));
    }
    EXPECT_EQ(contents(settings), "21");
    // Old backups that cannot be removed stay; nothing else goes wrong.
    EXPECT_EQ(failing.backups(settings).size(), step == SettingsFileStep::prune ? 21u : 20u);
  }
}

TEST_F(SettingsFileStoreTest, FailedRemovalsAndUndosLeaveTheFile) {
  put(settings, "text", fs::perms(0600));
  const SettingsFileStore failing(backupDirectory, [this] { return date; },
                                  [](SettingsFileStep at, const fs::path&) {
                                    return at == SettingsFileStep::remove || at == SettingsFileStep::rename
                                               ? std::make_error_code(std::errc::io_error)
                                               : std::error_code();
                                  });
  EXPECT_FALSE(failing.remove(settings, "text").has_value());
  EXPECT_EQ(contents(settings), "text");

  const auto receipt = store.write("after", settings, "text");
  ASSERT_TRUE(receipt.has_value());
  EXPECT_FALSE(failing.undo(*receipt).has_value());
  EXPECT_EQ(contents(settings), "after");
  EXPECT_FALSE(failing.undo({settings, std::nullopt, "after", date, std::nullopt}).has_value());
  EXPECT_EQ(contents(settings), "after");
}

TEST(WriteReceipt, RoundTripsThroughJSON) {
  const WriteReceipt full{"/home/p/.claude/settings.json", "/b/settings.json-0a/x", "{}\n",
                          sampleDate() + 123456ns, 0640};
  const WriteReceipt bare{"/home/p/.claude/settings.json", std::nullopt, std::nullopt, sampleDate(), std::nullopt};
  for (const auto& receipt : {full, bare}) {
    EXPECT_EQ(WriteReceipt::fromJSON(JSONValue(receipt.toJSON())), receipt);
  }
  EXPECT_EQ(bare.toJSON(), (JSONObject{{"file", "/home/p/.claude/settings.json"}, {"date", "2025-03-04T05:06:07.089Z"}}));
  EXPECT_EQ(full.toJSON().getValue("permissions")->ifNumber()->text, "416");

  for (const char* text : {R"({"date": "2025-03-04T05:06:07.089Z"})", R"({"file": "/f"})",
                           R"({"file": "/f", "date": "yesterday"})", R"({"file": 1, "date": "2025-03-04T05:06:07.089Z"})",
                           R"({"file": "/f", "date": "2025-03-04T05:06:07.089Z", "permissions": "0600"})", "[]"}) {
    EXPECT_FALSE(WriteReceipt::fromJSON(*JSONValue::parse(text)).has_value()) << text;
  }
}
