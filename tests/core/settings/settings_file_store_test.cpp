/*
 * Tests SettingsFileStore, which reads settings files and writes or removes them only when the
 * disk still holds the text last read. It keeps backups in a per-file folder under a backup
 * directory and undoes a change from the receipt it returned. The fixture gives each test a
 * temporary root, a settings path and a store whose clock returns the adjustable date member.
 * Other stores take a hook, called with each SettingsFileStep and path, whose error fails that
 * step or which alters the disk mid-write. Helpers read bytes and modes, list folders without lock
 * files and run code in a forked process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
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

// Binary mode returns the bytes unchanged, so tests can compare exact text, including bytes that
// are not UTF-8.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Parent folders come first. The mode is set after the temporary stream, closed at the end of its
// statement, has written, so the result does not depend on the umask.
void put(const fs::path& file, const std::string& text, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, mode);
}

// The mask keeps the permission, set-id and sticky bits and drops the file-type bits, so results
// compare with values such as 0600.
unsigned modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Only file names are compared, since backup paths include a digest folder.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) out.push_back(path.filename().string());
  return out;
}

// Names of the entries of a folder, to see that no temporary file was left behind. The lock
// file that writers of a settings file share stays beside it by design, so it is left out.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".lock")) out.push_back(name);
  }
  // Directory iteration order is unspecified, so the names are sorted before comparing.
  std::sort(out.begin(), out.end());
  return out;
}

// A body run in a forked process; what it returns comes back through a pipe.
class ChildProcess {
 public:
  // The child closes the read end, runs the body and sends its text in one write, exiting with
  // status 1 when the write falls short. _exit skips the atexit handlers and static destructors
  // inherited from the test process. The parent closes the write end so its reads see end of file
  // once the child's end closes.
  explicit ChildProcess(const std::function<std::string()>& body) {
    int ends[2];
    if (::pipe(ends) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      ::close(ends[0]);
      const std::string out = body();
      const bool sent = ::write(ends[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
      ::_exit(sent ? 0 : 1);
    }
    ::close(ends[1]);
    fd_ = ends[0];
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // The destructor waits for the child, so it is reaped and the pipe closed even when an assertion
  // ends the test early.
  ~ChildProcess() { result(); }

  // What the body returned, once the process has ended.
  std::string result() {
    // Reads until end of file, then reaps the child. Setting fd_ to -1 makes later calls return
    // the stored text without waiting again.
    if (fd_ >= 0) {
      char buffer[4096];
      for (ssize_t count; (count = ::read(fd_, buffer, sizeof buffer)) > 0;) out_.append(buffer, count);
      ::close(fd_);
      fd_ = -1;
      int status = 0;
      ::waitpid(pid_, &status, 0);
      // A child that crashed, or could not send its whole text, fails the test here.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    return out_;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string out_;
};

// Flooring to SystemTime's tick turns the system clock's reading into the store's clock type.
SystemTime realNow() { return std::chrono::floor<SystemTime::duration>(std::chrono::system_clock::now()); }

// Members initialise in declaration order, so root exists before the paths built on it, and date
// exists before the store. The store's clock lambda reads date on every call, so tests move the
// clock by assigning date.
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

// The expected strings are "sha256:" followed by the lowercase hex digest of the given bytes.
TEST(ContentFingerprint, IsTheSHA256OfTheUTF8Bytes) {
  EXPECT_EQ(contentFingerprint(""), "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(contentFingerprint("abc"), "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A missing file reads as nullopt and an empty one as "", so the two stay apart. A lone 0xFF byte
// is not valid UTF-8, so that read fails with notText.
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
  // Mode 0600 is set first to show that the write keeps the existing mode.
  put(settings, "{\"old\": 1}\n", fs::perms(0600));
  // The third argument is the text read earlier, and the write goes ahead only when the disk still
  // holds it.
  const auto receipt = store.write("{\"new\": 2}\n", settings, "{\"old\": 1}\n");
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(contents(settings), "{\"new\": 2}\n");
  EXPECT_EQ(modeOf(settings), 0600u);

  // The folder name is the file name, a dash and a lowercase hex digest of the full path string.
  // So settings files with one name in different folders keep separate backups.
  const std::string digest = lowercaseHex(sha256(settings.string()).data(), 6);
  const fs::path folder = backupDirectory / ("settings.json-" + digest);
  EXPECT_EQ(store.backupFolder(settings), folder);
  // The backup name is the write's instant in UTC with dashes in place of the time's colons,
  // followed by the file name.
  const fs::path expectedBackup = folder / "2025-03-04T05-06-07.089Z-settings.json";
  // A write's receipt names the resolved file, the backup, the written text and the date, with no
  // permissions. Permissions are recorded for removals.
  EXPECT_EQ(*receipt, (WriteReceipt{settings, expectedBackup, "{\"new\": 2}\n", date, std::nullopt}));
  EXPECT_EQ(contents(expectedBackup), "{\"old\": 1}\n");
  // Both folders are created owner-only (0700), and the backup gets mode 0600.
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(backupDirectory), 0700u);
  EXPECT_EQ(modeOf(expectedBackup), 0600u);

  // Two more writes in the same millisecond take the numbers 2 and 3.
  ASSERT_TRUE(store.write("x", settings, "{\"new\": 2}\n").has_value());
  ASSERT_TRUE(store.write("y", settings, "x").has_value());
  // backups lists newest first, and within one millisecond the suffix orders them. So -3 comes
  // before -2, which comes before the unnumbered first backup.
  EXPECT_EQ(names(store.backups(settings)),
            (std::vector<std::string>{"2025-03-04T05-06-07.089Z-3-settings.json",
                                      "2025-03-04T05-06-07.089Z-2-settings.json",
                                      "2025-03-04T05-06-07.089Z-settings.json"}));
  EXPECT_EQ(contents(folder / "2025-03-04T05-06-07.089Z-3-settings.json"), "x");
  // Only the settings file is left in its folder, so no staged file remains.
  EXPECT_EQ(entries(settings.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFileStoreTest, KeepsTheNewestTwentyBackups) {
  struct Case {
    const char* name;
    std::chrono::milliseconds step;
  };
  // Runs once with writes a second apart and once with every write in one millisecond, where names
  // differ only by their suffix number.
  for (const Case& c : {Case{"apart", 1000ms}, Case{"same millisecond", 0ms}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(backupDirectory);
    put(settings, "0");
    for (int i = 1; i <= 21; ++i) {
      // Write i replaces text i-1, so its backup holds i-1. After 21 writes, the backup of write
      // 1, holding "0", is the one pruned.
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
      // In the clock case, write 24 is dated 24 seconds after the sample minus a day. That is
      // earlier than every kept backup, so its name sorts oldest. In both cases each write's
      // backup must hold the text it replaced, and the count must stay at min(i, 20).
      date = sampleDate() + c.step * i - (i == 24 && c.step > 0ms ? 24h : 0h);
      const auto receipt = store.write(std::to_string(i), settings, std::to_string(i - 1));
      ASSERT_TRUE(receipt.has_value());
      ASSERT_TRUE(receipt->backup.has_value());
      EXPECT_EQ(contents(*receipt->backup), std::to_string(i - 1)) << i;
      EXPECT_EQ(store.backups(settings).size(), std::min(i, 20));
      if (i == 24) {
        // Undo restores "23" only if that newest backup survived the prune that followed it.
        ASSERT_TRUE(store.undo(*receipt).has_value());
        EXPECT_EQ(contents(settings), "23");
      }
    }
  }
}

TEST_F(SettingsFileStoreTest, CreatesAMissingFileAndItsFoldersAndUndoRemovesIt) {
  // With nullopt as the text read, the write requires the file to be missing and creates it with
  // its folders. There is nothing to back up, so not even the backup directory is created.
  const auto receipt = store.write("{}", settings, std::nullopt);
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(contents(settings), "{}");
  EXPECT_FALSE(receipt->backup.has_value());
  EXPECT_FALSE(fs::exists(backupDirectory));
  // Undoing a creation deletes the file but keeps the folders made for it.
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
  // In each case the disk disagrees with the text read: a file where none was read, none where one
  // was read, or different text.
  const Case cases[] = {
      {"created meanwhile", "{}", std::nullopt},
      {"removed meanwhile", std::nullopt, "{}"},
      {"edited meanwhile", "{\"a\": 1}", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole root is cleared so that a file left by one case cannot reach the next.
    fs::remove_all(root.path());
    if (c.onDisk) put(settings, *c.onDisk);
    // remove is given a text, so it is tried only when one was read.
    EXPECT_EQ(store.write("new", settings, c.readText).error(), SettingsFileStoreError::changedSinceRead());
    if (c.readText) {
      EXPECT_EQ(store.remove(settings, *c.readText).error(), SettingsFileStoreError::changedSinceRead());
    }
    // The disk keeps its state and no backup directory appears.
    EXPECT_EQ(store.read(settings).value(), c.onDisk);
    EXPECT_FALSE(fs::exists(backupDirectory));
  }
}

TEST_F(SettingsFileStoreTest, CanonicallyEqualTextCountsAsUnchanged) {
  put(settings, "{\"caf\xc3\xa9\": 1}");                           // é precomposed
  // The text read and the disk differ in bytes but are canonically equivalent, so the write goes
  // ahead. The backup holds the bytes that were on disk, not the text passed in.
  const auto receipt = store.write("{}", settings, "{\"cafe\xcc\x81\": 1}");  // e + combining acute
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(contents(*receipt->backup), "{\"caf\xc3\xa9\": 1}");
}

TEST_F(SettingsFileStoreTest, WritesThroughASymbolicLinkAndKeepsTheLink) {
  const fs::path real = root.path() / "dotfiles" / "settings.json";
  put(real, "{}", fs::perms(0640));
  fs::create_directories(settings.parent_path());
  // The link is relative and resolves from its own folder to the dotfiles target, which has mode
  // 0640.
  fs::create_symlink("../../dotfiles/settings.json", settings);

  // The text goes to the target. The link stays a link, the target keeps its mode, and the receipt
  // names the canonical target path.
  const auto receipt = store.write("{\"a\": 1}", settings, "{}");
  ASSERT_TRUE(receipt.has_value());
  EXPECT_TRUE(fs::is_symlink(settings));
  EXPECT_EQ(contents(real), "{\"a\": 1}");
  EXPECT_EQ(modeOf(real), 0640u);
  EXPECT_EQ(receipt->file, fs::canonical(real));
  // Backups are kept per resolved file, so the link and its target share one backup folder.
  EXPECT_EQ(store.backupFolder(receipt->file), store.backups(settings).front().parent_path());
  EXPECT_EQ(store.backupFolder(settings), store.backupFolder(receipt->file));

  // A link whose file is missing is followed too: the file is created, the link stays.
  fs::remove(real);
  ASSERT_TRUE(store.write("{}", settings, std::nullopt).has_value());
  EXPECT_TRUE(fs::is_symlink(settings));
  EXPECT_EQ(contents(real), "{}");
}

// Undo copies the backup's text back over the file and leaves its mode 0600 in place.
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
  // Undo checks the disk against the receipt's written text. After a hand edit it refuses with
  // changedSinceWrite and changes nothing.
  EXPECT_EQ(store.undo(*write).error(), SettingsFileStoreError::changedSinceWrite());
  EXPECT_EQ(contents(settings), "edited by hand");

  const auto removal = store.remove(settings, "edited by hand");
  ASSERT_TRUE(removal.has_value());
  // A removal's receipt has no written text, so undo expects no file, and a file created again
  // counts as a change.
  put(settings, "created again");
  EXPECT_EQ(store.undo(*removal).error(), SettingsFileStoreError::changedSinceWrite());
  EXPECT_EQ(contents(settings), "created again");
}

TEST_F(SettingsFileStoreTest, UndoOfARemovalBringsBackTextAndPermissions) {
  put(settings, "kept", fs::perms(0640));
  // remove backs up the text, records the mode (0640) in the receipt and leaves written empty.
  // Undo then recreates the file from the backup with that mode.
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
  // Without the backup, undo fails with a file-system error carrying no_such_file_or_directory and
  // the backup's path. The file keeps the written text.
  fs::remove(*receipt->backup);
  const auto error = store.undo(*receipt).error();
  EXPECT_EQ(error.kind, SettingsFileStoreError::Case::fileSystem);
  EXPECT_EQ(error.error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(error.path, *receipt->backup);
  EXPECT_EQ(contents(settings), "after");
}

TEST_F(SettingsFileStoreTest, NonTextFilesAreLeftAsTheyAre) {
  // The bytes are not valid UTF-8. write, remove and undo refuse with notText even though "x" also
  // differs from the disk, so the text check comes before the comparison.
  const std::string binary = "\x89PNG\xff\xfe";
  put(settings, binary);
  EXPECT_EQ(store.write("{}", settings, "x").error(), SettingsFileStoreError::notText());
  EXPECT_EQ(store.remove(settings, "x").error(), SettingsFileStoreError::notText());
  // A receipt without a backup would undo a creation by deleting the file, and notText refuses
  // that too.
  const WriteReceipt receipt{settings, std::nullopt, "x", date, std::nullopt};
  EXPECT_EQ(store.undo(receipt).error(), SettingsFileStoreError::notText());
  EXPECT_EQ(contents(settings), binary);

  // A backup that is not text is refused too, and the file stays.
  put(settings, "after");
  // Any path can stand as a receipt's backup. Here it is one outside the backup directory that
  // holds binary bytes.
  const fs::path backup = root.path() / "forged-backup";
  put(backup, binary);
  EXPECT_EQ(store.undo({settings, backup, "after", date, std::nullopt}).error(), SettingsFileStoreError::notText());
  EXPECT_EQ(contents(settings), "after");
}

TEST_F(SettingsFileStoreTest, ACreatedFileGetsTheGivenModeAndAnExistingOneKeepsItsOwn) {
  const fs::path script = home / ".claude" / "quorvalent" / "git.sh";
  // The fourth argument sets the mode of a file the write creates.
  ASSERT_TRUE(store.write("git status\n", script, std::nullopt, 0755));
  EXPECT_EQ(modeOf(script), 0755u);

  put(settings, "{}", fs::perms(0640));
  // An existing file keeps its 0640 even when 0755 is passed.
  ASSERT_TRUE(store.write("{ }", settings, "{}", 0755));
  EXPECT_EQ(modeOf(settings), 0640u);

  // When the mode cannot be set, nothing is created and the file system's error comes back.
  const fs::path other = script.parent_path() / "cost.sh";
  // This store's hook fails only the setPermissions step. The write must return that error with
  // the new file's path and leave neither the new file nor a staged file, so git.sh stays the only
  // entry.
  const SettingsFileStore failing(backupDirectory, [this] { return date; }, [](SettingsFileStep step, const fs::path&) {
    return step == SettingsFileStep::setPermissions ? std::make_error_code(std::errc::operation_not_permitted)
                                                    : std::error_code();
  });
  const auto receipt = failing.write("echo 1\n", other, std::nullopt, 0755);
  ASSERT_FALSE(receipt);
  EXPECT_EQ(receipt.error(), SettingsFileStoreError::fileSystem(std::make_error_code(std::errc::operation_not_permitted), other));
  EXPECT_EQ(entries(script.parent_path()), std::vector<std::string>{"git.sh"});
}

TEST_F(SettingsFileStoreTest, AFailedStepLeavesTheFileAsItWas) {
  // Each listed step fails in turn with io_error. After each failure the file keeps its text and
  // mode, nothing stays beside it, and any backup already made holds the original text.
  for (const auto step : {SettingsFileStep::backup, SettingsFileStep::createFolder, SettingsFileStep::writeTemporary,
                          SettingsFileStep::setPermissions, SettingsFileStep::syncFile, SettingsFileStep::rename}) {
    // Once anywhere (the backup's own steps come first), once only on the settings file.
    for (const bool onlyTheSettingsFile : {false, true}) {
      if (step == SettingsFileStep::backup && onlyTheSettingsFile) continue;
      // The trace value is the step's number times ten, plus 1 for the run that fails only the
      // settings file.
      SCOPED_TRACE(static_cast<int>(step) * 10 + onlyTheSettingsFile);
      fs::remove_all(root.path());
      put(settings, "original", fs::perms(0600));
      const SettingsFileStore failing(backupDirectory, [this] { return date; },
                                      [&](SettingsFileStep at, const fs::path& path) {
                                        // This is a string prefix test, so any path under the
                                        // backup directory counts as a backup path.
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

// The real rename of the staged file fails, not a step made to fail before it: a folder with a
// file in it takes the settings file's place just before the rename, so the system refuses to
// put a file there. The file system's own error comes back and no receipt: the only backup is
// the one of the replaced text, made before (none when the write would have created the file),
// and no staged file is left behind.
TEST_F(SettingsFileStoreTest, AFailedRenameReportsTheFileSystemsErrorAndNoReceipt) {
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "over a file" : "creating the file");
    fs::remove_all(root.path());
    if (existed) put(settings, "original");
    const std::optional<std::string> readText = existed ? std::optional<std::string>("original") : std::nullopt;
    int swaps = 0;
    const SettingsFileStore racing(backupDirectory, [this] { return date; },
                                   [&](SettingsFileStep step, const fs::path& path) {
                                     // The hook acts only at the rename step for the settings
                                     // path. There it swaps the file, if one exists, for a folder
                                     // holding a file, and it counts swaps to show that it ran
                                     // once.
                                     if (step == SettingsFileStep::rename && path == settings) {
                                       fs::remove(settings);
                                       put(settings / "kept" / "note", "in the way");
                                       ++swaps;
                                     }
                                     return std::error_code();
                                   });
    const auto receipt = racing.write("replacement", settings, readText);
    ASSERT_EQ(swaps, 1);
    ASSERT_FALSE(receipt.has_value());
    // The error is the system's is_a_directory, reported against the settings path.
    EXPECT_EQ(receipt.error(),
              SettingsFileStoreError::fileSystem(std::make_error_code(std::errc::is_a_directory), settings));
    EXPECT_EQ(contents(settings / "kept" / "note"), "in the way");
    EXPECT_EQ(entries(settings.parent_path()), std::vector<std::string>{"settings.json"});
    // Backups are listed through the fixture's store, which shares the backup directory with the
    // racing one.
    const auto backups = store.backups(settings);
    if (existed) {
      ASSERT_EQ(backups.size(), 1u);
      EXPECT_EQ(contents(backups.front()), "original");
    } else {
      EXPECT_EQ(backups.size(), 0u);
      EXPECT_FALSE(fs::exists(backupDirectory));
    }
  }
}

TEST_F(SettingsFileStoreTest, FailuresAfterTheReplaceStillReturnTheReceipt) {
  // Pruning and syncing the folder come after the replace, so failing them still returns a receipt
  // with the written text.
  for (const auto step : {SettingsFileStep::prune, SettingsFileStep::syncFolder}) {
    SCOPED_TRACE(static_cast<int>(step));
    fs::remove_all(root.path());
    put(settings, "0");
    const SettingsFileStore failing(backupDirectory, [this] { return date; },
                                    [&](SettingsFileStep at, const fs::path&) {
                                      return at == step ? std::make_error_code(std::errc::io_error) : std::error_code();
                                    });
    for (int i = 1; i <= 21; ++i) {
      // Writes a second apart give every backup its own name.
      date = sampleDate() + std::chrono::seconds(i);
      const auto receipt = failing.write(std::to_string(i), settings, std::to_string(i - 1));
      ASSERT_TRUE(receipt.has_value());
      EXPECT_EQ(receipt->written, std::to_string(i));
    }
    // Every write landed, so the file holds the last text. With pruning failing, all 21 backups
    // remain; with only the folder sync failing, 20 remain.
    EXPECT_EQ(contents(settings), "21");
    // Old backups that cannot be removed stay; nothing else goes wrong.
    EXPECT_EQ(failing.backups(settings).size(), step == SettingsFileStep::prune ? 21u : 20u);
  }
}

TEST_F(SettingsFileStoreTest, FailedRemovalsAndUndosLeaveTheFile) {
  put(settings, "text", fs::perms(0600));
  // This store fails every remove and rename step with io_error.
  const SettingsFileStore failing(backupDirectory, [this] { return date; },
                                  [](SettingsFileStep at, const fs::path&) {
                                    return at == SettingsFileStep::remove || at == SettingsFileStep::rename
                                               ? std::make_error_code(std::errc::io_error)
                                               : std::error_code();
                                  });
  // The removal fails at its remove step, and the text stays.
  EXPECT_FALSE(failing.remove(settings, "text").has_value());
  EXPECT_EQ(contents(settings), "text");

  // The write itself goes through the fixture's store, which has no failing hook.
  const auto receipt = store.write("after", settings, "text");
  ASSERT_TRUE(receipt.has_value());
  // Undoing a write needs a rename, so it fails. A receipt with no backup stands for a creation,
  // whose undo deletes and fails at the remove step. Both leave "after" in place.
  EXPECT_FALSE(failing.undo(*receipt).has_value());
  EXPECT_EQ(contents(settings), "after");
  EXPECT_FALSE(failing.undo({settings, std::nullopt, "after", date, std::nullopt}).has_value());
  EXPECT_EQ(contents(settings), "after");
}

TEST(WriteReceipt, RoundTripsThroughJSON) {
  // A receipt with every field and one with only file and date must each come back equal after
  // toJSON and fromJSON.
  const WriteReceipt full{"/home/p/.claude/settings.json", "/b/settings.json-0a/x", "{}\n",
                          sampleDate() + 123456us, 0640};
  const WriteReceipt bare{"/home/p/.claude/settings.json", std::nullopt, std::nullopt, sampleDate(), std::nullopt};
  for (const auto& receipt : {full, bare}) {
    EXPECT_EQ(WriteReceipt::fromJSON(JSONValue(receipt.toJSON())), receipt);
  }
  // Absent fields are left out of the JSON rather than written as null.
  EXPECT_EQ(bare.toJSON(), (JSONObject{{"file", "/home/p/.claude/settings.json"}, {"date", "2025-03-04T05:06:07.089Z"}}));
  // Permissions are written as a decimal number: 0640 in octal is 6*64 + 4*8 = 416.
  EXPECT_EQ(full.toJSON().getValue("permissions")->ifNumber()->text, "416");

  // fromJSON rejects a missing file or date, an unparsable date, a non-string file, permissions
  // given as a string and a non-object.
  for (const char* text : {R"({"date": "2025-03-04T05:06:07.089Z"})", R"({"file": "/f"})",
                           R"({"file": "/f", "date": "yesterday"})", R"({"file": 1, "date": "2025-03-04T05:06:07.089Z"})",
                           R"({"file": "/f", "date": "2025-03-04T05:06:07.089Z", "permissions": "0600"})", "[]"}) {
    EXPECT_FALSE(WriteReceipt::fromJSON(*JSONValue::parse(text)).has_value()) << text;
  }
}

// Dates far from today, which a clock of nanoseconds cannot hold, read and write back.
TEST(WriteReceipt, ReadsDatesFarFromToday) {
  using namespace std::chrono;
  // Each date is a microsecond past midnight on a far-off day, so both the day and the
  // sub-millisecond part must survive. A 64-bit count of nanoseconds reaches only about 292 years
  // from its epoch.
  for (const auto& [text, day] : {std::pair{"4050-01-01T00:00:00.000001Z", year(4050) / 1 / 1},
                                  std::pair{"0001-01-01T00:00:00.000001Z", year(1) / 1 / 1}}) {
    const auto receipt = WriteReceipt::fromJSON(JSONObject{{"file", "/f"}, {"date", text}});
    ASSERT_TRUE(receipt.has_value()) << text;
    // The parsed date must be the exact instant, and toJSON must print the same text back, all six
    // fraction digits included.
    EXPECT_EQ(receipt->date, SystemTime(sys_days(day)) + 1us);
    EXPECT_EQ(*receipt->toJSON().getValue("date")->ifString(), text);
  }
}

TEST(SettingsFileStoreError, SaysWhatHappenedToThePerson) {
  // Conflict and non-text errors are fixed sentences. A file-system error prints its path, a
  // colon, a space and the error code's own message.
  EXPECT_EQ(SettingsFileStoreError::changedSinceRead().message(),
            "The file changed in the meantime. Review the changes again.");
  EXPECT_EQ(SettingsFileStoreError::changedSinceWrite().message(),
            "The file was changed after the last write. Undoing would lose that change.");
  EXPECT_EQ(SettingsFileStoreError::notText().message(), "The file is not text and was left as it is.");
  const auto failure = SettingsFileStoreError::fileSystem(std::make_error_code(std::errc::permission_denied),
                                                          "/home/p/.claude/settings.json");
  EXPECT_EQ(failure.message(), "/home/p/.claude/settings.json: " + failure.error.message());
}

// Two processes that each read, append a line and write: every write reported as done is in
// the file, in its order, and no line that was not reported; the only refusals are for a file
// that changed since it was read. A refusal follows a write of the other process between the
// read and the check, and each write falls between one read and check of the other process at
// most, so each process is refused at most as often as the other wrote, and together they
// write at least 400 times whatever the interleaving (exactly 400 when they take strict turns).
TEST_F(SettingsFileStoreTest, TwoWritingProcessesNeverLoseAReportedWrite) {
  constexpr int attempts = 400;
  put(settings, "start\n");
  // Each process reports the refusals, then the numbers of its reported writes, then its
  // failures after a "|".
  const auto appender = [this](const std::string& name) {
    return [this, name] {
      // Each child builds its own store on the shared backup directory with the real clock, so the
      // two processes meet only through the file system.
      const SettingsFileStore own(backupDirectory, realNow);
      int refused = 0;
      std::string written, failures;
      for (int i = 0; i < attempts; ++i) {
        const auto text = own.read(settings);
        // A failed read, or a file gone missing, counts as a failure rather than a retry.
        if (!text || !*text) {
          failures += "read failed; ";
          continue;
        }
        // The new text appends a line made of the process name and attempt number. The text just
        // read goes along as the expected disk state, so a write by the other process in between
        // makes this one refuse.
        const auto receipt = own.write(**text + name + std::to_string(i) + "\n", settings, *text);
        if (receipt) {
          written += " " + std::to_string(i);
        } else if (receipt.error() == SettingsFileStoreError::changedSinceRead()) {
          ++refused;
        } else {
          failures += receipt.error().message() + "; ";
        }
      }
      // For example, "3 0 2 5|" reports three refusals, writes 0, 2 and 5, and no failures.
      return std::to_string(refused) + written + "|" + failures;
    };
  };
  struct Outcome {
    int refused = 0;
    std::vector<std::string> lines;  // the lines of the reported writes, in their order
    std::string failures;
  };
  // Parses the report back and turns each number into the line it appended, so 5 from process "a"
  // becomes "a5". A missing bar means the child sent nothing usable.
  const auto outcome = [](const std::string& name, const std::string& result) {
    Outcome out;
    const std::size_t bar = result.find('|');
    std::istringstream numbers(result.substr(0, bar));
    numbers >> out.refused;
    for (int i = 0; numbers >> i;) out.lines.push_back(name + std::to_string(i));
    out.failures = bar == std::string::npos ? "no result" : result.substr(bar + 1);
    return out;
  };
  // Both children start before either result is read, so their attempts run at the same time.
  ChildProcess first(appender("a")), second(appender("b"));
  const Outcome a = outcome("a", first.result()), b = outcome("b", second.result());
  EXPECT_EQ(a.failures, "");
  EXPECT_EQ(b.failures, "");
  const int writtenA = static_cast<int>(a.lines.size()), writtenB = static_cast<int>(b.lines.size());
  // Failures must be empty, so every attempt is either a write or a refusal.
  EXPECT_EQ(writtenA + a.refused, attempts);
  EXPECT_EQ(writtenB + b.refused, attempts);
  EXPECT_LE(a.refused, writtenB);
  EXPECT_LE(b.refused, writtenA);

  // The file holds the first line and exactly the reported writes of each process, in order.
  std::istringstream text(contents(settings));
  std::string line;
  ASSERT_TRUE(std::getline(text, line));
  EXPECT_EQ(line, "start");
  std::vector<std::string> inFileA, inFileB, others;
  while (std::getline(text, line)) {
    // Lines go to each process's list by their first letter, keeping file order.
    auto& lines = line.starts_with('a') ? inFileA : line.starts_with('b') ? inFileB : others;
    lines.push_back(line);
  }
  EXPECT_EQ(inFileA, a.lines);
  EXPECT_EQ(inFileB, b.lines);
  EXPECT_EQ(others, std::vector<std::string>{});
  // Hundreds of writes each made a backup, and pruning leaves exactly maximumBackups. Apart from
  // lock files, the backup folder holds nothing else.
  EXPECT_EQ(store.backups(settings).size(), SettingsFileStore::maximumBackups);
  EXPECT_EQ(entries(settings.parent_path()), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(entries(store.backupFolder(settings)).size(), SettingsFileStore::maximumBackups);
}

TEST_F(SettingsFileStoreTest, StagedFilesAreReadableByTheOwnerAlone) {
  // Under umask 022 a newly created file could be readable by group and others, yet the staged
  // files must still be 0600.
  const mode_t previousMask = ::umask(022);
  put(settings, "secret", fs::perms(0600));
  // The modes of the staged files at each step, from the first byte until the replace.
  std::vector<std::pair<SettingsFileStep, unsigned>> seen;
  const SettingsFileStore watched(backupDirectory, [this] { return date; },
                                  [&](SettingsFileStep step, const fs::path&) {
                                    // At each step the hook lists the settings folder and its
                                    // backup folder for files ending in .tmp and records their
                                    // modes.
                                    for (const auto& folder : {settings.parent_path(), store.backupFolder(settings)}) {
                                      // The error_code overload gives an empty listing instead of
                                      // throwing when the backup folder does not exist yet.
                                      std::error_code ignored;
                                      for (const auto& entry : fs::directory_iterator(folder, ignored)) {
                                        if (entry.path().extension() == ".tmp") seen.emplace_back(step, modeOf(entry));
                                      }
                                    }
                                    return std::error_code();
                                  });
  ASSERT_TRUE(watched.write("new secret", settings, "secret").has_value());
  ::umask(previousMask);
  EXPECT_EQ(modeOf(settings), 0600u);
  // At least four sightings show that staged files existed across steps, so the mode check below
  // has something to check.
  EXPECT_GE(seen.size(), 4u);
  for (const auto& [step, mode] : seen) EXPECT_EQ(mode, 0600u) << static_cast<int>(step);
}

TEST_F(SettingsFileStoreTest, OnlyRegularFilesWithinTheSizeLimitAreRead) {
  struct Case {
    const char* name;
    std::function<void()> make;
    fs::path reported;
    std::errc error;
  };
  // Each entry stands where the settings file belongs. read, write, remove and undo must all
  // refuse it with the same file-system error, which for the link names its target /dev/zero.
  // Nothing is replaced and no backup directory appears.
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); }, settings, std::errc::not_supported},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", settings); }, "/dev/zero",
       std::errc::not_supported},
      {"a folder", [&] { fs::create_directory(settings); }, settings, std::errc::is_a_directory},
      {"a file over the limit",
       [&] {
         put(settings, "{}");
         fs::resize_file(settings, SettingsFileStore::maximumFileSize + 1);
       },
       settings, std::errc::file_too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root.path());
    fs::create_directories(settings.parent_path());
    c.make();
    const auto expected = SettingsFileStoreError::fileSystem(std::make_error_code(c.error), c.reported);
    EXPECT_EQ(store.read(settings).error(), expected);
    EXPECT_EQ(store.write("{}", settings, "{}").error(), expected);
    EXPECT_EQ(store.remove(settings, "{}").error(), expected);
    EXPECT_EQ(store.undo({settings, std::nullopt, "{}", date, std::nullopt}).error(), expected);
    // symlink_status counts a link as present without following it.
    EXPECT_TRUE(fs::exists(fs::symlink_status(settings)));
    EXPECT_FALSE(fs::exists(backupDirectory));
  }
}

// Backups are ordered by when they were made, never by a number reused within one millisecond
// or a clock set back, and the write before the last stays undoable.
TEST_F(SettingsFileStoreTest, BackupsAreNewestFirstByWhenTheyWereMade) {
  struct Case {
    const char* name;
    std::function<SystemTime(int)> dateOfWrite;
  };
  // Three clock patterns: every write in one instant, only write 23 a day early, or writes 13 to
  // 24 a day early.
  const Case cases[] = {
      {"same millisecond", [](int) { return sampleDate(); }},
      {"clock set back before the last write but one",
       [](int i) { return sampleDate() + std::chrono::seconds(i) - (i == 23 ? 24h : 0h); }},
      {"clock set back half-way", [](int i) { return sampleDate() + std::chrono::seconds(i) - (i > 12 ? 24h : 0h); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root.path());
    put(settings, "0");
    std::vector<WriteReceipt> receipts;
    for (int i = 1; i <= 24; ++i) {
      date = c.dateOfWrite(i);
      auto receipt = store.write(std::to_string(i), settings, std::to_string(i - 1));
      ASSERT_TRUE(receipt.has_value());
      receipts.push_back(std::move(*receipt));
    }
    std::vector<std::string> kept, newest;
    for (const auto& backup : store.backups(settings)) kept.push_back(contents(backup));
    // 24 writes leave backups holding "0" to "23", and the newest 20, "23" down to "4", are kept.
    for (int i = 23; i >= 4; --i) newest.push_back(std::to_string(i));
    EXPECT_EQ(kept, newest);
    // Undoing write 24 restores "23", which is write 23's written text. Write 23's undo therefore
    // passes the disk check and restores "22".
    EXPECT_TRUE(store.undo(receipts[23]).has_value());
    EXPECT_TRUE(store.undo(receipts[22]).has_value());
    EXPECT_EQ(contents(settings), "22");
  }
}

// Run as another user than root where the tests run as root, since root writes anywhere.
TEST_F(SettingsFileStoreTest, AFailedWriteInAReadOnlyFolderNamesTheSettingsFile) {
  fs::create_directories(settings.parent_path());
  // Every folder from the settings folder up to and including the root gets 0755 so the other user
  // can reach it. Then the settings folder becomes 0555 so nothing can be created in it.
  for (fs::path folder = settings.parent_path(); folder != root.path().parent_path(); folder = folder.parent_path()) {
    fs::permissions(folder, fs::perms(0755));
  }
  fs::permissions(settings.parent_path(), fs::perms(0555));
  ChildProcess writer([this] {
    // Running as root, the child drops to another group and then to another user. The group comes
    // first because a process that has given up root can no longer change its group. If dropping
    // fails, the returned text fails the comparison below.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return std::string("no other user");
    const auto receipt = store.write("{}", settings, std::nullopt);
    if (receipt) return std::string("written");
    return receipt.error().message();
  });
  // The message must be the settings path, a colon and the permission-denied text, and no file may
  // appear.
  EXPECT_EQ(writer.result(), settings.string() + ": " + std::make_error_code(std::errc::permission_denied).message());
  EXPECT_FALSE(fs::exists(settings));
}
