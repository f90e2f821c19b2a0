// Real SQLite files in a temporary home folder; a second connection to the same file looks at
// the rows the store wrote.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "device/device_store.hpp"
#include "support/failure_of.hpp"
#include "support/scoped_environment.hpp"
#include "support/temporary_folder.hpp"

using namespace qv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// 2025-03-04T05:06:07.089Z
SystemTime sampleDate() { return SystemTime(1741064767089ms); }

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

UUID id(std::string_view text) { return *UUID::parse(text); }

WriteReceipt receipt(const fs::path& file, std::optional<std::string> written, SystemTime date = sampleDate()) {
  return {file, file.parent_path() / "backup", std::move(written), date, std::nullopt};
}

ManagedFile managedFile(const fs::path& file, std::int64_t version, SystemTime date = sampleDate()) {
  return {file, SettingsKind::settings, JSONObject{{"model", "opus"}, {"version", version}},
          {{SettingsScope::user, version}, {SettingsScope::project, 2}}, date};
}

class DeviceStoreTest : public ::testing::Test {
 protected:
  test::TemporaryFolder root;
  test::ScopedEnvironment environment;
  fs::path home = root.path() / "home";
  fs::path file = home / ".quorvalent" / "device.sqlite";

  void SetUp() override { environment.set("HOME", home.string()); }

  DeviceStore open(std::span<const MigrationScript> migrations = shippedMigrations()) {
    auto store = DeviceStore::open(file, migrations);
    EXPECT_TRUE(store.has_value());
    return std::move(store.value());
  }

  // The rows of a query, through a connection of its own; NULL reads as none.
  Rows rows(std::string_view sql) {
    auto connection = SQLiteConnection::open(file.string());
    EXPECT_TRUE(connection.has_value());
    auto access = connection.value()->access();
    auto statement = access.prepare(sql);
    EXPECT_TRUE(statement.has_value()) << statement.error().message;
    Rows out;
    while (statement && statement->step().value_or(false)) {
      std::vector<std::optional<std::string>> row;
      for (int column = 0; column < statement->columnCount(); ++column) {
        row.push_back(statement->optionalText(column));
      }
      out.push_back(std::move(row));
    }
    return out;
  }

  void execute(const std::string& sql) {
    auto connection = SQLiteConnection::open(file.string());
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE(connection.value()->access().execute(sql).has_value()) << sql;
  }
};

}  // namespace

TEST_F(DeviceStoreTest, OpeningMakesAPrivateFolderAndFile) {
  open();
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);
  EXPECT_EQ(modeOf(file), 0600u);
}

// Whoever could change the person's folder could remove the store, and the next start would
// begin with an empty one.
TEST_F(DeviceStoreTest, OpeningMakesThePersonsOwnFolderAndFilePrivateAndKeepsWhatTheyHold) {
  ASSERT_TRUE(open().setPreference("kept", "yes"));
  for (const mode_t folderMode : {0755, 0777, 01777, 0770}) {
    SCOPED_TRACE(folderMode);
    ASSERT_EQ(::chmod(file.parent_path().c_str(), folderMode), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    const DeviceStore store = open();
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(store.preference("kept"), "yes");
  }
}

TEST_F(DeviceStoreTest, AFolderOrFileOfAnotherUserIsRefusedAndLeftAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot hand the folder or file to another user";
  const fs::path folder = file.parent_path();
  ASSERT_TRUE(open().setPreference("kept", "yes"));
  const Rows kept{{"yes"}};

  // Another user's file in the person's own folder.
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  EXPECT_EQ(test::failureOf(DeviceStore::open(file)), DeviceStoreError(DeviceStoreNotOwned{file, 65534}));
  EXPECT_EQ(modeOf(file), 0644u);
  EXPECT_EQ(rows("select value from preference where name = 'kept'"), kept);
  ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);

  // Another user's folder, open to all: it stays as it is.
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(test::failureOf(DeviceStore::open(file)), DeviceStoreError(DeviceStoreNotOwned{folder, 65534}));
  EXPECT_EQ(modeOf(folder), 0777u);
  EXPECT_EQ(rows("select value from preference where name = 'kept'"), kept);
  // With the store removed by its owner, no empty one takes its place.
  fs::remove(file);
  EXPECT_EQ(test::failureOf(DeviceStore::open(file)), DeviceStoreError(DeviceStoreNotOwned{folder, 65534}));
  EXPECT_FALSE(fs::exists(file));
}

// Whoever owns a link at the store's place, or a journal or write-ahead log beside it, decides
// where the store is made or what SQLite rolls into it at the next open.
TEST_F(DeviceStoreTest, AnotherUsersLinkOrSideFileIsRefusedAndNothingIsChanged) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot hand a link or file to another user";
  const fs::path folder = file.parent_path();
  const fs::path theirs = root.path() / "theirs";
  const fs::path script = root.path() / "script.sh";
  const fs::path empty = root.path() / "empty";
  const auto besideTheStore = [&](const char* suffix) {
    fs::path path = file;
    path += suffix;
    return path;
  };
  const auto theirLinkTo = [&](const fs::path& target) {
    fs::remove(file);
    fs::create_symlink(target, file);
    EXPECT_EQ(::lchown(file.c_str(), 65534, 65534), 0);
  };
  const auto theirFile = [&](const fs::path& path) {
    std::ofstream(path) << "planted";
    EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  };
  struct Case {
    std::string name;
    std::function<void()> plant;
    fs::path refused;
    std::vector<fs::path> untouched;  // contents and modes stay
  };
  const std::vector<Case> cases = {
      {"their link into their own folder", [&] { theirLinkTo(theirs / "device.sqlite"); }, file, {}},
      {"their link to the person's script", [&] { theirLinkTo(script); }, file, {script}},
      {"their link to the person's empty file", [&] { theirLinkTo(empty); }, file, {empty}},
      {"their journal", [&] { theirFile(besideTheStore("-journal")); }, besideTheStore("-journal"),
       {file, besideTheStore("-journal")}},
      {"their write-ahead log and shared memory",
       [&] {
         theirFile(besideTheStore("-wal"));
         theirFile(besideTheStore("-shm"));
       },
       besideTheStore("-wal"), {file, besideTheStore("-wal"), besideTheStore("-shm")}},
      {"their shared memory", [&] { theirFile(besideTheStore("-shm")); }, besideTheStore("-shm"),
       {file, besideTheStore("-shm")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root.path());
    fs::create_directories(root.path());
    fs::create_directory(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    std::ofstream(script) << "#!/bin/sh\necho hi\n";
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    std::ofstream(empty) << "";
    ASSERT_EQ(::chmod(empty.c_str(), 0644), 0);
    ASSERT_TRUE(open().setPreference("kept", "yes"));
    // Made while the folder was open to all.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    c.plant();
    const auto state = [&] {
      std::vector<std::pair<std::size_t, unsigned>> contentsAndModes;
      for (const auto& path : c.untouched) {
        contentsAndModes.emplace_back(std::hash<std::string>()(contents(path)), modeOf(path));
      }
      return contentsAndModes;
    };
    const auto before = state();

    EXPECT_EQ(DeviceStore::open(file), std::unexpected(DeviceStoreError(DeviceStoreNotOwned{c.refused, 65534})));
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(fs::exists(theirs / "device.sqlite"));
  }
}

// A folder open to others may have lost its store to one of them: an empty store made in its
// place without a word would be taken for the person's.
TEST_F(DeviceStoreTest, AStoreMissingFromAFolderOpenToOthersIsRefusedOnceThenMadeAnew) {
  const fs::path folder = file.parent_path();
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(DeviceStore::open(file), std::unexpected(DeviceStoreError(DeviceStoreMissing{folder})));
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(DeviceStore::open(file).has_value());
  EXPECT_EQ(modeOf(file), 0600u);

  ASSERT_TRUE(open().setPreference("kept", "yes"));
  ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
  fs::remove(file);
  EXPECT_EQ(DeviceStore::open(file), std::unexpected(DeviceStoreError(DeviceStoreMissing{folder})));
  EXPECT_FALSE(fs::exists(file));

  // No one else could have removed it from a folder they could not change.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  EXPECT_TRUE(DeviceStore::open(file).has_value());
}

TEST_F(DeviceStoreTest, ThePersonsOwnLinkIsFollowedOnlyIntoFoldersNoOneElseCanChangeAndOnlyToAStore) {
  const fs::path elsewhere = root.path() / "elsewhere" / "device.sqlite";
  {
    auto store = DeviceStore::open(elsewhere);
    ASSERT_TRUE(store.has_value());
    ASSERT_TRUE(store->setPreference("kept", "yes"));
  }
  fs::create_directories(file.parent_path());
  fs::create_symlink(elsewhere, file);
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0644), 0);
  {
    auto store = DeviceStore::open(file);
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ(store->preference("kept"), "yes");
    EXPECT_EQ(modeOf(elsewhere), 0600u);
  }

  // Into a folder its group can change, the link is not followed.
  const fs::path shared = root.path() / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 0770), 0);
  fs::remove(file);
  fs::create_symlink(shared / "device.sqlite", file);
  EXPECT_EQ(DeviceStore::open(file), std::unexpected(DeviceStoreError(DeviceStoreLinkNotPrivate{file})));
  EXPECT_FALSE(fs::exists(shared / "device.sqlite"));

  // A file that is no store keeps its mode; SQLite refuses it.
  const fs::path script = root.path() / "elsewhere" / "script.sh";
  std::ofstream(script) << "#!/bin/sh\necho hi\n";
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  fs::remove(file);
  fs::create_symlink(script, file);
  const auto notAStore = DeviceStore::open(file);
  ASSERT_FALSE(notAStore.has_value());
  ASSERT_TRUE(std::holds_alternative<SQLiteError>(notAStore.error()));
  EXPECT_EQ(std::get<SQLiteError>(notAStore.error()).code, 26);  // SQLITE_NOTADB
  EXPECT_EQ(modeOf(script), 0755u);
  EXPECT_EQ(contents(script), "#!/bin/sh\necho hi\n");
}

TEST_F(DeviceStoreTest, OpenReturnsEveryFailureAndChangesNothing) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "hello";
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  const auto notADatabase = DeviceStore::open(file);
  ASSERT_FALSE(notADatabase.has_value());
  ASSERT_TRUE(std::holds_alternative<SQLiteError>(notADatabase.error()));
  EXPECT_EQ(std::get<SQLiteError>(notADatabase.error()).code, 26);  // SQLITE_NOTADB
  EXPECT_EQ(std::get<SQLiteError>(notADatabase.error()).message, "file is not a database");
  EXPECT_EQ(contents(file), "hello");
  EXPECT_EQ(modeOf(file), 0644u);

  // A file where the folder should be.
  const fs::path blocked = root.path() / "file" / ".quorvalent" / "device.sqlite";
  std::ofstream(root.path() / "file") << "x";
  EXPECT_EQ(test::failureOf(DeviceStore::open(blocked)),
            DeviceStoreError(DeviceFileError{std::make_error_code(std::errc::not_a_directory),
                                             root.path() / "file" / ".quorvalent"}));

  const MigrationScript notText{"0001_binary", "create table a (x); -- \xff"};
  EXPECT_TRUE(std::holds_alternative<DeviceFileError>(test::failureOf(DeviceStore::inMemory({&notText, 1})).value()));
}

TEST_F(DeviceStoreTest, MigrationsRunOnceEachInByteOrderOfTheirNames) {
  // "2_a" can only run after "10_b", which makes the table it writes to.
  std::vector<MigrationScript> scripts{{"2_a", "insert into ran (name) values ('2_a');"},
                                       {"10_b", "create table ran (name text); insert into ran (name) values ('10_b');"}};
  open(scripts);
  open(scripts);  // runs neither again, or "create table ran" would fail
  EXPECT_EQ(rows("select name from ran order by rowid"), (Rows{{"10_b"}, {"2_a"}}));

  // A failing script leaves nothing of its own and runs again at the next open.
  scripts.push_back({"3_c", "create table c (x); insert into ran (name) values ('3_c'); not sql;"});
  const auto failed = DeviceStore::open(file, scripts);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(std::get<SQLiteError>(failed.error()).code, 1);  // SQLITE_ERROR
  EXPECT_EQ(rows("select name from sqlite_master where name = 'c'"), Rows{});
  EXPECT_EQ(rows("select name from ran order by rowid"), (Rows{{"10_b"}, {"2_a"}}));
  scripts.back().text = "create table c (x); insert into ran (name) values ('3_c');";
  open(scripts);
  EXPECT_EQ(rows("select name from ran order by rowid"), (Rows{{"10_b"}, {"2_a"}, {"3_c"}}));
}

TEST_F(DeviceStoreTest, InMemoryStoresStartEmptyAndShareNothing) {
  const auto first = DeviceStore::inMemory(), second = DeviceStore::inMemory();
  ASSERT_TRUE(first.has_value() && second.has_value());
  ASSERT_TRUE(first->setPreference("theme", "dark").has_value());
  EXPECT_EQ(first->preference("theme").value(), "dark");
  EXPECT_EQ(second->preference("theme").value(), std::nullopt);
  EXPECT_FALSE(fs::exists(file));

  // Without migrations there are no tables: operations fail with SQLite's error.
  const auto bare = DeviceStore::inMemory({});
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(std::holds_alternative<SQLiteError>(test::failureOf(bare->preference("theme")).value()));
}

TEST_F(DeviceStoreTest, ManagedFilesAreFoundByPathAndKind) {
  const DeviceStore store = open();
  const fs::path settings = home / ".claude" / "settings.json";
  const ManagedFile record = managedFile(settings, 7);
  ASSERT_TRUE(store.saveManagedFile(record).has_value());
  EXPECT_EQ(store.managedFile(settings, SettingsKind::settings).value(), record);
  EXPECT_EQ(store.managedFile(settings, SettingsKind::statusline).value(), std::nullopt);
  EXPECT_EQ(rows("select layer_versions, written_at from managed_file"),
            (Rows{{"{\n  \"user\": 7,\n  \"project\": 2\n}", "2025-03-04T05:06:07.089Z"}}));

  // Saving the path under another kind replaces the row whole; dates keep milliseconds only.
  ManagedFile statusline = managedFile(settings, 8, sampleDate() + 250us);
  statusline.kind = SettingsKind::statusline;
  ASSERT_TRUE(store.saveManagedFile(statusline).has_value());
  EXPECT_EQ(store.managedFile(settings, SettingsKind::settings).value(), std::nullopt);
  const auto stored = store.managedFile(settings, SettingsKind::statusline).value();
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(*stored, statusline);
  EXPECT_EQ(stored->writtenAt, sampleDate());

  // An unreadable date reads as the distant past; a stored text that is no object fails.
  execute("update managed_file set written_at = 'yesterday'");
  EXPECT_EQ(store.managedFile(settings, SettingsKind::statusline).value().value().writtenAt,
            DeviceStore::parseDate("0001-01-01T00:00:00.000Z"));
  execute("update managed_file set managed = '[1]'");
  EXPECT_EQ(test::failureOf(store.managedFile(settings, SettingsKind::statusline)),
            DeviceStoreError(JSONFileError::notAnObject()));

  ASSERT_TRUE(store.removeManagedFile(settings).has_value());
  ASSERT_TRUE(store.removeManagedFile(settings).has_value());
  EXPECT_EQ(rows("select path from managed_file"), Rows{});
}

TEST_F(DeviceStoreTest, KeepsTheNewestTwentyReceiptsOfEachFile) {
  const DeviceStore store = open();
  const fs::path a = home / "a.json", b = home / "b.json";
  ASSERT_TRUE(store.recordReceipt(receipt(b, "b"), std::nullopt).has_value());
  for (int i = 1; i <= 21; ++i) ASSERT_TRUE(store.recordReceipt(receipt(a, std::to_string(i)), std::nullopt));
  Rows kept;
  for (int i = 2; i <= 21; ++i) kept.push_back({a.string(), std::to_string(i)});
  kept.push_back({b.string(), "b"});
  EXPECT_EQ(rows("select file, written from write_receipt order by file, id"), kept);
}

TEST_F(DeviceStoreTest, ReceiptsTellARemovalFromAWriteOfNothing) {
  const DeviceStore store = open();
  fs::create_directories(home);
  const fs::path settings = home / "settings.json";
  WriteReceipt removal{settings, home / "backup", std::nullopt, sampleDate(), 0640};
  ASSERT_TRUE(store.recordReceipt(removal, std::nullopt).has_value());
  EXPECT_EQ(store.lastReceipt(settings).value(), removal);
  EXPECT_EQ(rows("select written, removed, permissions from write_receipt"), (Rows{{"", "1", "416"}}));

  const WriteReceipt empty{settings, std::nullopt, "", sampleDate(), std::nullopt};
  ASSERT_TRUE(store.recordReceipt(empty, std::nullopt).has_value());
  EXPECT_EQ(store.lastReceipt(settings).value(), empty);
  EXPECT_EQ(rows("select backup, written, removed, permissions from write_receipt where id = 2"),
            (Rows{{std::nullopt, "", "0", std::nullopt}}));

  ASSERT_TRUE(store.removeLastReceipt(settings).has_value());
  EXPECT_EQ(store.lastReceipt(settings).value(), removal);
}

TEST_F(DeviceStoreTest, UndoWalksBackWritesThroughASymbolicLink) {
  const DeviceStore store = open();
  const fs::path real = home / "dotfiles" / "settings.json", link = home / ".claude" / "settings.json";
  fs::create_directories(real.parent_path());
  fs::create_directories(link.parent_path());
  std::ofstream(real) << "{}";
  fs::create_symlink(real, link);

  const ManagedFile first = managedFile(real, 1), second = managedFile(real, 2, sampleDate() + 1s);
  ASSERT_TRUE(store.recordWrite(receipt(real, "1"), first).has_value());
  ASSERT_TRUE(store.recordWrite(receipt(real, "2", sampleDate() + 1s), second).has_value());
  EXPECT_EQ(store.managedFile(real, SettingsKind::settings).value(), second);
  EXPECT_EQ(store.lastReceipt(link).value().value().written, "2");

  ASSERT_TRUE(store.undoWrite(link, SettingsKind::settings).has_value());
  // The row comes back dated with the receipt of the write it undid.
  ManagedFile restored = first;
  restored.writtenAt = sampleDate() + 1s;
  EXPECT_EQ(store.managedFile(real, SettingsKind::settings).value(), restored);
  ASSERT_TRUE(store.undoWrite(link, SettingsKind::settings).has_value());
  EXPECT_EQ(store.managedFile(real, SettingsKind::settings).value(), std::nullopt);
  EXPECT_EQ(rows("select id from write_receipt"), Rows{});

  // With no receipt left, nothing happens.
  ASSERT_TRUE(store.saveManagedFile(first).has_value());
  ASSERT_TRUE(store.undoWrite(link, SettingsKind::settings).has_value());
  EXPECT_EQ(store.managedFile(real, SettingsKind::settings).value(), first);

  // A before state with no layer versions stored comes back without versions.
  ASSERT_TRUE(store.recordReceipt(receipt(real, "3"), first).has_value());
  execute("update write_receipt set layer_versions_before = null");
  ASSERT_TRUE(store.undoWrite(real, SettingsKind::settings).has_value());
  EXPECT_EQ(store.managedFile(real, SettingsKind::settings).value().value().layerVersions, LayerVersions{});
}

TEST_F(DeviceStoreTest, DeviceOverridesArePerAccountAndKind) {
  const DeviceStore store = open();
  const UUID account = id("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
  EXPECT_EQ(store.deviceOverride(account, SettingsKind::settings).value(), JSONObject());
  ASSERT_TRUE(store.saveDeviceOverride(account, SettingsKind::settings, {{"a", 1}}, sampleDate()).has_value());
  ASSERT_TRUE(store.saveDeviceOverride(account, SettingsKind::settings, {{"b", 2}}, sampleDate()).has_value());
  EXPECT_EQ(store.deviceOverride(account, SettingsKind::settings).value(), (JSONObject{{"b", 2}}));
  EXPECT_EQ(store.deviceOverride(account, SettingsKind::mcp).value(), JSONObject());
  EXPECT_EQ(rows("select user_id from device_override"), Rows{{"3F2504E0-4F89-11D3-9A0C-0305E82C3301"}});
}

TEST_F(DeviceStoreTest, ChecksAreListedByPathAndUnreadableIdsLeftOut) {
  const DeviceStore store = open();
  const UUID r = id("00000000-0000-4000-8000-000000000001"), s = id("00000000-0000-4000-8000-000000000002");
  const LocalCheckout rb{r, "/src/b"}, ra{r, "/src/a"}, sc{s, "/src/c"};
  for (const auto& checkout : {rb, ra, sc}) ASSERT_TRUE(store.addCheckout(checkout, sampleDate()).has_value());
  ASSERT_TRUE(store.addCheckout(rb, sampleDate() + 1h).has_value());  // keeps its first date
  execute("insert into local_checkout (repository_id, path, added_at) values ('x', '/src/0', '')");

  EXPECT_EQ(store.localCheckouts(r).value(), (std::vector{ra, rb}));
  EXPECT_EQ(store.localCheckouts(std::nullopt).value(), (std::vector{ra, rb, sc}));
  EXPECT_EQ(rows("select added_at from local_checkout where path = '/src/b'"), Rows{{"2025-03-04T05:06:07.089Z"}});
  ASSERT_TRUE(store.removeCheckout(rb).has_value());
  EXPECT_EQ(store.localCheckouts(r).value(), std::vector{ra});
}

TEST_F(DeviceStoreTest, PreferencesAndTheDeviceID) {
  const DeviceStore store = open();
  ASSERT_TRUE(store.setPreference("gone", std::nullopt).has_value());
  ASSERT_TRUE(store.setPreference("statusline.replaced", "old").has_value());
  ASSERT_TRUE(store.setPreference("statusline.replaced", "new").has_value());
  EXPECT_EQ(store.preference("statusline.replaced").value(), "new");
  ASSERT_TRUE(store.setPreference("statusline.replaced", std::nullopt).has_value());
  EXPECT_EQ(store.preference("statusline.replaced").value(), std::nullopt);

  const UUID device = store.loadDeviceID().value();
  EXPECT_EQ(store.loadDeviceID().value(), device);
  std::string upper = device.text();
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(store.preference("device_id").value(), upper);

  // A lower-case id reads too; a text that is no id is replaced by a new one.
  ASSERT_TRUE(store.setPreference("device_id", device.text()).has_value());
  EXPECT_EQ(store.loadDeviceID().value(), device);
  ASSERT_TRUE(store.setPreference("device_id", "not-a-uuid").has_value());
  const UUID replacement = store.loadDeviceID().value();
  EXPECT_NE(replacement, device);
  EXPECT_EQ(store.loadDeviceID().value(), replacement);
}

// Copies share one connection, used by one call at a time: transactions of several threads
// never run into each other.
TEST_F(DeviceStoreTest, CopiesOnManyThreadsTakeTurns) {
  const DeviceStore store = open();
  std::vector<std::jthread> threads;
  std::atomic<int> failures = 0;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([copy = store, t, &failures, this] {
      const fs::path written = home / ("file" + std::to_string(t));
      for (int i = 0; i < 30; ++i) {
        if (!copy.recordReceipt(receipt(written, std::to_string(i)), std::nullopt)) ++failures;
        if (!copy.setPreference("thread" + std::to_string(t), std::to_string(i))) ++failures;
      }
    });
  }
  threads.clear();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(rows("select file, count(*) from write_receipt group by file order by file"),
            (Rows{{(home / "file0").string(), "20"}, {(home / "file1").string(), "20"},
                  {(home / "file2").string(), "20"}, {(home / "file3").string(), "20"}}));
}

TEST(DeviceStoreForms, DatesKeepMillisecondsAndAnythingElseIsTheDistantPast) {
  using namespace std::chrono;
  const SystemTime distantPast = sys_days(year(1) / January / 1);
  EXPECT_EQ(DeviceStore::dateText(sampleDate() + 999us), "2025-03-04T05:06:07.089Z");
  EXPECT_EQ(DeviceStore::dateText(distantPast), "0001-01-01T00:00:00.000Z");
  const std::pair<const char*, SystemTime> cases[] = {
      {"2025-03-04T05:06:07.089Z", sampleDate()},
      {"0001-01-01T00:00:00.000Z", distantPast},
      {"9999-12-31T23:59:59.999Z", sys_days(year(9999) / December / 31) + 86'399'999ms},
      {"2024-02-29T00:00:00.000Z", sys_days(year(2024) / February / 29)},
      {"2025-02-29T00:00:00.000Z", distantPast},
      {"2025-03-04T24:00:00.000Z", distantPast},
      {"2025-03-04T05:06:07Z", distantPast},
      {"2025-03-04T05:06:07.0890Z", distantPast},
      {"2025-03-04 05:06:07.089Z", distantPast},
      {"+025-03-04T05:06:07.089Z", distantPast},
      {"", distantPast},
  };
  for (const auto& [text, date] : cases) EXPECT_EQ(DeviceStore::parseDate(text), date) << text;
}

TEST(DeviceStoreForms, LayerVersionsKeepIntegerVersionsOfKnownScopes) {
  EXPECT_EQ(DeviceStore::layerVersionsText({}), "{}");
  EXPECT_EQ(DeviceStore::layerVersionsText({{SettingsScope::repository, 1}, {SettingsScope::user, -3}}),
            "{\n  \"user\": -3,\n  \"repository\": 1\n}");
  const std::pair<const char*, LayerVersions> cases[] = {
      {R"({"user": 3, "project": 5})", {{SettingsScope::user, 3}, {SettingsScope::project, 5}}},
      {R"({"user": 1.5, "project": 1e2, "organization": "3", "team": 4, "repository": 9223372036854775808})", {}},
      {R"({"repository": -9223372036854775808})", {{SettingsScope::repository, INT64_MIN}}},
  };
  for (const auto& [text, versions] : cases) EXPECT_EQ(DeviceStore::parseLayerVersions(text).value(), versions) << text;
  EXPECT_EQ(test::failureOf(DeviceStore::parseLayerVersions("[]")), JSONFileError::notAnObject());
  EXPECT_EQ(test::failureOf(DeviceStore::parseLayerVersions(R"({"user": 1, "user": 2})")),
            JSONFileError::duplicateKey("user"));
}
