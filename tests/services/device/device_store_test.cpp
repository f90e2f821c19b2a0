// Real SQLite files in a temporary home folder; a second connection to the same file looks at
// the rows the store wrote.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "device/device_store.hpp"
#include "posix/file_descriptor.hpp"
#include "support/access_list.hpp"
#include "support/failure_of.hpp"
#include "support/group_of_another_user.hpp"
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

unsigned linksTo(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return static_cast<unsigned>(info.st_nlink);
}

// Everything the descriptor leads to, from its start.
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Everything that comes through the pipe until its other end is closed.
std::string readPipe(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

// How an open ended, in words a test can compare, also from another process.
std::string describe(const DeviceStore::Result<DeviceStore>& opened) {
  if (opened) return "opened";
  return std::visit(
      [](const auto& error) -> std::string {
        using Error = std::decay_t<decltype(error)>;
        if constexpr (std::is_same_v<Error, DeviceStoreNotOwned>) {
          return "not owned: " + error.path.string() + " of " + std::to_string(error.owner);
        } else if constexpr (std::is_same_v<Error, DeviceFileError>) {
          return "file error: " + error.error.message() + " at " + error.path.string();
        } else {
          return "another failure";
        }
      },
      opened.error());
}

constexpr uid_t anotherUser = 65534;

// Makes the forked process `uid`'s alone, or ends it.
void becomeUser(uid_t uid) {
  if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
}

// What `work` says when run by a process of the user `uid`.
std::string runAs(uid_t uid, const std::function<std::string()>& work) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeEnds[0]);
    becomeUser(uid);
    writeAll(pipeEnds[1], work());
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string said = readPipe(pipeEnds[0]);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return said;
}

// SQLite's lock bytes in a store file: the pending byte, the reserved byte, then the 510 shared
// bytes. Whoever holds them for writing keeps every other connection out; whoever holds the shared
// ones for reading keeps the last connection from taking its write-ahead log back into the store.
constexpr off_t pendingByte = 0x40000000;
constexpr off_t sharedBytes = pendingByte + 2;
constexpr off_t lockBytesEnd = pendingByte + 512;

// What another user's process opens before the person's start and keeps open.
struct Held {
  fs::path file;
  int access = O_RDONLY;
  // Through a descriptor of its own (or the one above for the same file), SQLite's lock bytes of
  // this store: all of them for writing, or the shared ones for reading.
  std::optional<fs::path> lockedStore = std::nullopt;
  short lock = F_WRLCK;
};

bool lockBytes(int fd, short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = type == F_RDLCK ? sharedBytes : pendingByte;
  range.l_len = lockBytesEnd - range.l_start;
  return ::fcntl(fd, F_SETLK, &range) == 0;
}

// A descriptor of a file that another user's process opened, and keeps open, before the
// person's start.
class HeldByAnotherUser {
 public:
  HeldByAnotherUser(const fs::path& file, int access) : HeldByAnotherUser(Held{file, access}) {}
  explicit HeldByAnotherUser(const Held& held) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      becomeUser(anotherUser);
      const int fd = ::open(held.file.c_str(), held.access);
      int lockFd = -1;
      if (held.lockedStore) {
        lockFd = *held.lockedStore == held.file
                     ? fd
                     : ::open(held.lockedStore->c_str(), held.lock == F_WRLCK ? O_RDWR : O_RDONLY);
      }
      const bool ready = fd >= 0 && (!held.lockedStore || (lockFd >= 0 && lockBytes(lockFd, held.lock)));
      writeAll(fromChild[1], ready ? "y" : "n");
      // 'u' lets go of the lock bytes and keeps the descriptors; 'w' and the bytes after it end it.
      char command = 0;
      while (::read(toChild[0], &command, 1) == 1 && command == 'u') {
        writeAll(fromChild[1], lockBytes(lockFd, F_UNLCK) ? "y" : "n");
      }
      const std::string bytes = readPipe(toChild[0]);
      const std::string seen = readAll(fd);
      if (!bytes.empty() && (::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
                             ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)) {
        ::_exit(3);
      }
      writeAll(fromChild[1], seen);
      ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    to_ = toChild[1];
    from_ = fromChild[0];
    opened_ = answered();
  }
  HeldByAnotherUser(const HeldByAnotherUser&) = delete;
  HeldByAnotherUser& operator=(const HeldByAnotherUser&) = delete;
  ~HeldByAnotherUser() {
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }

  bool opened() const { return opened_; }
  // Lets go of the lock bytes; the descriptors stay open.
  bool unlock() {
    writeAll(to_, "u");
    return answered();
  }
  // Everything the descriptor leads to now; then `bytes` are written over it (none when empty).
  std::string readThenWrite(std::string_view bytes) {
    writeAll(to_, "w");
    writeAll(to_, bytes);
    ::close(std::exchange(to_, -1));
    return readPipe(from_);
  }

 private:
  bool answered() {
    char answer = 'n';
    return ::read(from_, &answer, 1) == 1 && answer == 'y';
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  bool opened_ = false;
};

// The entries of a folder whose names hold `part`.
std::vector<std::string> entriesNamed(const fs::path& folder, std::string_view part) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(part) != std::string::npos) names.push_back(name);
  }
  return names;
}

// Whether the open ended because another connection held the store past the busy time-out.
bool endedByALock(const DeviceStore::Result<DeviceStore>& opened) {
  const auto failure = test::failureOf(opened);
  const auto* sqlite = failure ? std::get_if<SQLiteError>(&*failure) : nullptr;
  return sqlite && sqlite->code == 5;  // SQLITE_BUSY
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

// What the person could do with another user's store is beside the point: it is theirs.
TEST_F(DeviceStoreTest, AnotherUsersStoreIsNamedAsTheirsAlsoWhereThePersonCannotWriteIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot play a person who is not root beside another user";
  constexpr uid_t person = 12345;
  const fs::path folder = file.parent_path();
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  fs::create_directories(folder);
  ASSERT_EQ(::chown(home.c_str(), person, person), 0);
  ASSERT_EQ(::chown(folder.c_str(), person, person), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  // Left there while the folder was open to all.
  std::ofstream(file) << "";
  ASSERT_EQ(::chown(file.c_str(), anotherUser, anotherUser), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  EXPECT_EQ(runAs(person, [&] { return describe(DeviceStore::open(file)); }),
            "not owned: " + file.string() + " of 65534");
  EXPECT_EQ(modeOf(file), 0644u);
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
      // SQLite opens the journal through the link, so it is its owner's.
      {"the person's link to their journal",
       [&] {
         theirFile(theirs / "journal");
         fs::create_symlink(theirs / "journal", besideTheStore("-journal"));
       },
       besideTheStore("-journal"), {file, theirs / "journal"}},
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

  // Its group holds another user.
  if (test::giveGroupOfAnotherUser(folder)) {
    ASSERT_TRUE(open().setPreference("kept", "yes"));
    ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
    fs::remove(file);
    EXPECT_EQ(DeviceStore::open(file), std::unexpected(DeviceStoreError(DeviceStoreMissing{folder})));
    EXPECT_FALSE(fs::exists(file));
    // Where its group holds no one else (root's own group), no one else could have removed it.
    ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), 0), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
    EXPECT_TRUE(DeviceStore::open(file).has_value());
    EXPECT_EQ(modeOf(folder), 0700u);
  }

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

  // Into a folder its group, which holds another user, can change, the link is not followed.
  const fs::path shared = root.path() / "shared";
  fs::create_directory(shared);
  if (test::giveGroupOfAnotherUser(shared)) {
    ASSERT_EQ(::chmod(shared.c_str(), 0770), 0);
    fs::remove(file);
    fs::create_symlink(shared / "device.sqlite", file);
    EXPECT_EQ(DeviceStore::open(file), std::unexpected(DeviceStoreError(DeviceStoreLinkNotPrivate{file})));
    EXPECT_FALSE(fs::exists(shared / "device.sqlite"));
    // Where its group holds no one else (root's own group), the link is followed.
    ASSERT_EQ(::chown(shared.c_str(), static_cast<uid_t>(-1), 0), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0770), 0);
    EXPECT_TRUE(DeviceStore::open(file).has_value());
    EXPECT_TRUE(fs::exists(shared / "device.sqlite"));
    EXPECT_EQ(modeOf(shared), 0770u);
  }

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

// Whoever could change the store's folder, or a folder above it or a link on the way, could
// lead the path to a folder of their choosing, or add side files SQLite would take for the
// store's: the store is used only where no one else can do either, and a folder reached through
// a link keeps its mode.
TEST_F(DeviceStoreTest, TheStoresFolderIsUsedOnlyWhereNoOneElseCanChangeItOrAddToIt) {
  const fs::path folder = file.parent_path();
  const fs::path pub = home / "pub";
  const fs::path openToAll = root.path() / "open";
  const fs::path sticky = root.path() / "sticky";
  const fs::path data = root.path() / "private" / "data";
  const auto folderWithMode = [](const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  };
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::optional<DeviceStoreError> refused;
    bool needsRoot = false;
  };
  const std::vector<Case> cases = {
      // Once the folder open to all is re-made, another user's link there leads to ~/pub.
      {"the person's link at the folder into a folder open to all",
       [&] {
         fs::create_symlink(openToAll / "quorvalent", folder);
         fs::create_symlink(pub, openToAll / "quorvalent");
       },
       DeviceStoreLinkNotPrivate{folder}},
      {"the person's link at the folder into a sticky folder open to all",
       [&] { fs::create_symlink(sticky, folder); }, DeviceStoreFolderNotPrivate{sticky}},
      {"the person's link at the store into a sticky folder open to all",
       [&] {
         folderWithMode(folder, 0700);
         fs::create_symlink(sticky / "device.sqlite", file);
       },
       DeviceStoreFolderNotPrivate{sticky}},
      {"a home folder its group, which holds another user, can change",
       [&] {
         folderWithMode(home, 0770);
         ASSERT_TRUE(test::giveGroupOfAnotherUser(home));
       },
       DeviceStoreFolderNotPrivate{home}, true},
      {"a home folder whose ACL lets another user write",
       [&] { ASSERT_TRUE(test::giveAccessList(home, "u::rwx,g::r-x,o::r-x,u:65534:rwx,m::rwx")); },
       DeviceStoreFolderNotPrivate{home}},
      {"the person's link at the folder into a folder of theirs others can read",
       [&] { fs::create_symlink(data, folder); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;  // only root can give a folder another user's group
    fs::remove_all(root.path());
    folderWithMode(root.path(), 0700);
    folderWithMode(home, 0755);
    folderWithMode(pub, 0755);
    folderWithMode(openToAll, 0777);
    folderWithMode(sticky, 01777);
    folderWithMode(root.path() / "private", 0700);
    folderWithMode(data, 0755);
    c.plant();

    const auto opened = DeviceStore::open(file);
    EXPECT_EQ(test::failureOf(opened), c.refused);
    EXPECT_EQ(modeOf(pub), 0755u);
    EXPECT_EQ(modeOf(sticky), 01777u);
    EXPECT_EQ(modeOf(data), 0755u);
    EXPECT_FALSE(fs::exists(pub / "device.sqlite"));
    EXPECT_FALSE(fs::exists(sticky / "device.sqlite"));
    EXPECT_EQ(fs::exists(data / "device.sqlite"), !c.refused);
  }
}

// Changing a mode takes back nothing already open, nor another link to the file: a store others
// could reach is moved into a new file of the person's alone before anything is written, and
// what was held before keeps only the old file.
TEST_F(DeviceStoreTest, AStoreOthersCouldReachIsMovedIntoAFileOfThePersonsAloneWithItsData) {
  const fs::path folder = file.parent_path();
  const fs::path otherLink = root.path() / "other-link";
  const auto storeWith = [&](mode_t fileMode, mode_t folderMode) {
    ASSERT_TRUE(open().setPreference("kept", "yes"));
    ASSERT_EQ(::chmod(file.c_str(), fileMode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), folderMode), 0);
  };
  struct Case {
    std::string name;
    std::function<void()> plant;
    fs::path held;
    std::optional<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"a store with another hard link",
       [&] {
         storeWith(0600, 0700);
         fs::create_hard_link(file, otherLink);
       },
       otherLink, "yes"},
      {"a store others can read", [&] { storeWith(0644, 0700); }, file, "yes"},
      {"a store in a folder others can change", [&] { storeWith(0600, 0777); }, file, "yes"},
      {"a store in a folder whose ACL lets another user change it",
       [&] {
         storeWith(0600, 0700);
         ASSERT_TRUE(test::giveAccessList(folder, "u::rwx,g::---,o::---,u:65534:rwx,m::rwx"));
       },
       file, "yes"},
      // As left by a first open that ended before anything was written.
      {"an empty file others can read",
       [&] {
         fs::create_directories(folder);
         std::ofstream(file) << "";
         ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
       },
       file, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root.path());
    fs::create_directories(root.path());
    c.plant();
    const FileDescriptor heldBefore(::open(c.held.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(heldBefore.get(), 0);

    ASSERT_TRUE(open().setPreference("written after the start", "secret-after-start"));
    EXPECT_EQ(readAll(heldBefore.get()).find("secret-after-start"), std::string::npos);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(linksTo(file), 1u);
    const DeviceStore store = open();
    EXPECT_EQ(store.preference("kept").value(), c.kept);
    EXPECT_EQ(store.preference("written after the start"), "secret-after-start");
    EXPECT_TRUE(store.loadDeviceID().has_value());
    // No copy is left beside the store.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
}

// As another user would: a descriptor opened before the start, for reading where the store was
// readable, for writing where it was writable, and their own store written through it after.
TEST_F(DeviceStoreTest, WhatAnotherUserOpenedBeforeTheStartNeitherSeesNorChangesTheStoreAfterIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot play the other user who holds the store open";
  const fs::path folder = file.parent_path();
  std::string theirStore;
  {
    const fs::path theirs = root.path() / "theirs" / "device.sqlite";
    ASSERT_TRUE(DeviceStore::open(theirs).value().setPreference("kept", "theirs"));
    theirStore = contents(theirs);
  }
  const struct {
    const char* name;
    mode_t file;
    mode_t folder;
    int access;
    bool lockedThroughTheFirstStart;
  } cases[] = {
      {"a store open to all in a folder open to all, held for writing", 0666, 0777, O_RDWR, false},
      {"a store others can read in a folder they can read, held for reading", 0644, 0755, O_RDONLY, false},
      // The first start then fails, with the folder and file already narrowed.
      {"a store open to all in a folder open to all, held for writing and locked through the first start", 0666,
       0777, O_RDWR, true},
  };
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);  // the other user reaches the store
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home);
    fs::create_directories(home);
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    ASSERT_TRUE(open().setPreference("kept", "yes"));
    ASSERT_EQ(::chmod(file.c_str(), c.file), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
    HeldByAnotherUser other(Held{file, c.access, c.lockedThroughTheFirstStart ? std::optional(file) : std::nullopt});
    ASSERT_TRUE(other.opened());
    if (c.lockedThroughTheFirstStart) {
      EXPECT_TRUE(endedByALock(DeviceStore::open(file)));
      EXPECT_EQ(entriesNamed(folder, ".new-"), std::vector<std::string>());
      ASSERT_TRUE(other.unlock());
    }

    ASSERT_TRUE(open().setPreference("written after the start", "secret-after-start"));
    const std::string seen = other.readThenWrite(c.access == O_RDWR ? theirStore : "");
    EXPECT_EQ(seen.find("secret-after-start"), std::string::npos);
    const DeviceStore store = open();
    EXPECT_EQ(store.preference("kept"), "yes");
    EXPECT_EQ(store.preference("written after the start"), "secret-after-start");
    EXPECT_EQ(modeOf(file), 0600u);
  }
}

// A move that fails is made again by every later start until one succeeds: the narrowed modes
// do not make the store look private in the meantime. A failed copy leaves no copy behind.
TEST_F(DeviceStoreTest, AMoveThatFailsIsMadeByTheNextStartAndLeavesNoCopy) {
  const fs::path folder = file.parent_path();
  const struct {
    const char* name;
    mode_t file;
    mode_t folder;
  } cases[] = {
      {"a store others can read", 0644, 0700},
      {"a store in a folder others can change", 0600, 0777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root.path());
    fs::create_directories(root.path());
    ASSERT_TRUE(open().setPreference("kept", "yes"));
    ASSERT_EQ(::chmod(file.c_str(), c.file), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
    const FileDescriptor heldBefore(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(heldBefore.get(), 0);
    {
      // Held under an exclusive transaction past the busy time-out, the store cannot be copied.
      auto locker = SQLiteConnection::open(file.string());
      ASSERT_TRUE(locker.has_value());
      ASSERT_TRUE(locker.value()->access().execute("begin exclusive").has_value());
      EXPECT_TRUE(endedByALock(DeviceStore::open(file)));
      EXPECT_EQ(entriesNamed(folder, ".new-"), std::vector<std::string>());
    }

    ASSERT_TRUE(open().setPreference("written after the start", "secret-after-start"));
    EXPECT_EQ(readAll(heldBefore.get()).find("secret-after-start"), std::string::npos);
    const DeviceStore store = open();
    EXPECT_EQ(store.preference("kept"), "yes");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
}

// A start that made the folder private and was then refused for something else in it leaves
// the move to the next start.
TEST_F(DeviceStoreTest, AStartRefusedAfterItMadeTheFolderPrivateLeavesTheMoveToTheNext) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot hand a journal to another user";
  const fs::path folder = file.parent_path();
  fs::path journal = file;
  journal += "-journal";
  ASSERT_TRUE(open().setPreference("kept", "yes"));
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const FileDescriptor heldBefore(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(heldBefore.get(), 0);
  std::ofstream(journal) << "planted";
  ASSERT_EQ(::chown(journal.c_str(), anotherUser, anotherUser), 0);
  EXPECT_EQ(test::failureOf(DeviceStore::open(file)), DeviceStoreError(DeviceStoreNotOwned{journal, anotherUser}));
  ASSERT_EQ(modeOf(folder), 0700u);
  fs::remove(journal);

  ASSERT_TRUE(open().setPreference("written after the start", "secret-after-start"));
  EXPECT_EQ(readAll(heldBefore.get()).find("secret-after-start"), std::string::npos);
  EXPECT_EQ(open().preference("kept"), "yes");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A start ended during the move (killed, or the computer turned off) leaves its copy and the
// narrowed modes behind; the next start removes the copy and makes the move.
TEST_F(DeviceStoreTest, AStartCutOffDuringTheMoveIsFinishedByTheNextOne) {
  const fs::path folder = file.parent_path();
  ASSERT_TRUE(open().setPreference("kept", "yes"));
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const FileDescriptor heldBefore(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(heldBefore.get(), 0);

  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t start = ::fork();
  if (start == 0) {
    ::close(go[1]);
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) ::_exit(2);
    (void)DeviceStore::open(file);
    ::_exit(0);
  }
  ::close(go[0]);
  {
    // The start, its new file made, waits for the store to copy it, and is ended there.
    auto locker = SQLiteConnection::open(file.string());
    ASSERT_TRUE(locker.has_value());
    ASSERT_TRUE(locker.value()->access().execute("begin exclusive").has_value());
    writeAll(go[1], "g");
    ::close(go[1]);
    for (int tries = 0; tries < 400 && entriesNamed(folder, ".new-").empty(); ++tries) std::this_thread::sleep_for(10ms);
    ::kill(start, SIGKILL);
    int status = 0;
    ::waitpid(start, &status, 0);
  }
  ASSERT_EQ(entriesNamed(folder, ".new-").size(), 1u) << "the start was not ended during its move";
  ASSERT_EQ(modeOf(folder), 0700u);

  ASSERT_TRUE(open().setPreference("written after the start", "secret-after-start"));
  EXPECT_EQ(readAll(heldBefore.get()).find("secret-after-start"), std::string::npos);
  const DeviceStore store = open();
  EXPECT_EQ(store.preference("kept"), "yes");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A store that a person or a tool put in write-ahead log mode keeps its latest writes in
// device.sqlite-wal. Another user who holds the store's shared lock keeps SQLite from taking the
// log back into the store at close, and with a descriptor on the log would read what is written
// to it later: the moved store takes up no side file of the old one.
TEST_F(DeviceStoreTest, AStoreInWriteAheadLogModeIsMovedWithItsLogAndWritesNoneOfTheOldSideFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot play the other user who holds the log open";
  const fs::path folder = file.parent_path();
  const auto beside = [&](const char* suffix) {
    fs::path path = file;
    path += suffix;
    return path;
  };
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  fs::create_directories(home);
  ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
  ASSERT_TRUE(open().setPreference("kept", "yes"));
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  auto writer = SQLiteConnection::open(file.string());
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer.value()->access().execute("pragma journal_mode = wal").has_value());
  ASSERT_TRUE(writer.value()->access().execute("insert into preference (name, value) values ('in the log', 'recent')"));
  ASSERT_EQ(::chmod(beside("-wal").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(beside("-shm").c_str(), 0666), 0);
  HeldByAnotherUser other(Held{beside("-wal"), O_RDONLY, file, F_RDLCK});
  ASSERT_TRUE(other.opened());
  writer->reset();
  ASSERT_GT(fs::file_size(beside("-wal")), 0u) << "the log was taken back into the store";

  ASSERT_TRUE(open().setPreference("written after the start", "secret-after-start"));
  EXPECT_EQ(other.readThenWrite("").find("secret-after-start"), std::string::npos);
  const DeviceStore store = open();
  EXPECT_EQ(store.preference("kept"), "yes");
  EXPECT_EQ(store.preference("in the log"), "recent");
  EXPECT_EQ(store.preference("written after the start"), "secret-after-start");
}

// A writer of the person's own (a tool, or a second start the hand-over's answer did not reach)
// that commits again and again while a start moves the store: every write it was told is
// committed is in the moved store, whichever journal mode the store is in, and the move is made.
// A write the move kept waiting fails instead.
TEST_F(DeviceStoreTest, EveryWriteCommittedWhileAStartMovesTheStoreIsInTheMovedStore) {
  const fs::path folder = file.parent_path();
  for (const std::string mode : {"delete", "wal"}) {
    SCOPED_TRACE(mode);
    fs::remove_all(root.path());
    fs::create_directories(root.path());
    (void)open();
    {
      auto filler = SQLiteConnection::open(file.string());
      ASSERT_TRUE(filler.has_value());
      auto access = filler.value()->access();
      ASSERT_TRUE(access.execute("pragma journal_mode = " + mode));
      // Enough rows that the copy takes a while.
      ASSERT_TRUE(access.execute(
          "with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) "
          "insert into preference (name, value) select 'filler ' || i, hex(randomblob(400)) from n"));
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    struct stat before{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    // The writer, which opened the store before the start, commits one row a transaction and
    // says which were committed, until it is told to stop. Where the store is locked it tries
    // again at once rather than after SQLite's growing pauses, so it commits the moment the
    // store is free.
    int stop[2], said[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(said), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
      ::close(stop[1]);
      ::close(said[0]);
      sqlite3* connection = nullptr;
      if (sqlite3_open(file.c_str(), &connection) != SQLITE_OK) ::_exit(2);
      sqlite3_busy_handler(
          connection,
          [](void*, int tries) {
            std::this_thread::yield();
            return tries < 1'000'000 ? 1 : 0;
          },
          nullptr);
      for (int i = 0;; ++i) {
        pollfd stopped{stop[0], POLLIN, 0};
        if (::poll(&stopped, 1, 0) != 0) break;
        const std::string name = "written " + std::to_string(i);
        const int committed = sqlite3_exec(
            connection, ("begin immediate; insert into preference (name, value) values ('" + name + "', 'yes'); commit")
                            .c_str(),
            nullptr, nullptr, nullptr);
        const std::string error = sqlite3_errmsg(connection);
        sqlite3_exec(connection, "rollback", nullptr, nullptr, nullptr);
        writeAll(said[1], name + (committed == SQLITE_OK ? " committed\n" : " failed: " + error + "\n"));
        std::this_thread::sleep_for(1ms);
      }
      ::_exit(0);
    }
    ::close(stop[0]);
    ::close(said[1]);
    std::string heard;
    const auto hearUntil = [&](std::size_t lines) {
      char buffer[256];
      while (static_cast<std::size_t>(std::ranges::count(heard, '\n')) < lines) {
        const ssize_t got = ::read(said[0], buffer, sizeof buffer);
        if (got <= 0) return;
        heard.append(buffer, static_cast<std::size_t>(got));
      }
    };
    hearUntil(3);
    const auto opened = DeviceStore::open(file);
    ASSERT_TRUE(opened.has_value()) << describe(opened);
    const std::size_t heardByTheMove = static_cast<std::size_t>(std::ranges::count(heard, '\n'));
    hearUntil(heardByTheMove + 5);  // writes tried once the move was made
    ::close(stop[1]);
    heard += readPipe(said[0]);
    ::close(said[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::istringstream lines(heard);
    int committed = 0;
    for (std::string line; std::getline(lines, line);) {
      if (!line.ends_with(" committed")) continue;
      ++committed;
      const std::string name = line.substr(0, line.size() - std::string_view(" committed").size());
      EXPECT_EQ(opened->preference(name), "yes") << name << " was told it was committed";
    }
    EXPECT_GE(committed, 3);
    struct stat after{};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the store was not moved";
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(entriesNamed(folder, ".new-"), std::vector<std::string>());
  }
}

// Members of the group may add files to a sticky folder as others may to /tmp: SQLite would take
// a journal one of them planted there for the store's.
TEST_F(DeviceStoreTest, AStoreIsKeptInNoFolderItsGroupCanAddToAlsoWhenSticky) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot give a folder to a group that holds another user";
  const fs::path shared = root.path() / "shared";
  fs::create_directories(shared);
  fs::create_directories(file.parent_path());
  // Group 65534 is the primary group of user 65534.
  ASSERT_EQ(::chown(shared.c_str(), ::geteuid(), 65534), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01770), 0);
  fs::create_symlink(shared / "device.sqlite", file);
  EXPECT_EQ(test::failureOf(DeviceStore::open(file)), DeviceStoreError(DeviceStoreFolderNotPrivate{shared}));
  EXPECT_FALSE(fs::exists(shared / "device.sqlite"));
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
