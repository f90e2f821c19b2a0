/*
 * Tests SingleInstance: claiming a local socket so that a later start hands its address to the
 * first running copy, and choosing the folder that holds that socket. sendWhileServing runs the
 * blocking send on a thread of its own while the test's event loop lets the listener answer. Tests
 * that need root fork a child that switches to another user. They check that folders that user
 * could change are passed over, and that no data crosses between users in either direction. The
 * last tests check that QuorvalentApp's handOver and openAddress route an address to the session
 * and bring the window forward, and do nothing after a failed start.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoro/QCoroTask>
#include <QSignalSpy>

#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "shell/quorvalent_app.hpp"
#include "shell/single_instance.hpp"
#include "shell_fixture.hpp"
#include "support/access_list.hpp"
#include "support/scoped_environment.hpp"

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

// Sends from a thread of its own while the test's event loop answers.
bool sendWhileServing(const fs::path& path, const QString& address) {
  // std::launch::async forces a separate thread. The listener lives in this thread and answers
  // only while its event loop runs, so the loop below spins it in 5 ms steps until the send
  // returns.
  auto sent = std::async(std::launch::async, [&] { return SingleInstance::send(path, address); });
  while (sent.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) QTest::qWait(5);
  // The send's own result, true when the listener took the message.
  return sent.get();
}

TEST(SingleInstanceTest, ALaterStartHandsItsAddressToTheFirstAndTooLongMessagesAreDropped) {
  test::TemporaryFolder runtime;
  const fs::path path = runtime.path() / "quorvalent-instance";
  SingleInstance first;
  // An empty address is allowed: with nothing at the path, the claim ends up listening.
  ASSERT_EQ(first.claim(path, {}), SingleInstance::Claim::listening);
  QSignalSpy received(&first, &SingleInstance::received);

  EXPECT_TRUE(sendWhileServing(path, QStringLiteral("quorvalent://auth/callback?code=x")));
  // An empty address is still delivered, and arrives as an empty string.
  EXPECT_TRUE(sendWhileServing(path, QString()));
  ASSERT_EQ(received.count(), 2);
  EXPECT_EQ(received.at(0).at(0).toString(), "quorvalent://auth/callback?code=x");
  EXPECT_EQ(received.at(1).at(0).toString(), "");

  // 9 × 1024 characters is refused, while 8 × 1024 arrives whole. The length limit lies between
  // the two, and the refused message never reaches received.
  EXPECT_FALSE(sendWhileServing(path, QString(9 * 1024, QLatin1Char('a'))));
  EXPECT_TRUE(sendWhileServing(path, QString(8 * 1024, QLatin1Char('b'))));
  ASSERT_EQ(received.count(), 3);
  EXPECT_EQ(received.at(2).at(0).toString().size(), 8 * 1024);

  // Only the person's own processes may connect.
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // The socket file has no group or other permission bits, so only its owner can connect through
  // the file system.
  EXPECT_EQ(status.st_mode & 077, 0u);
}

TEST(SingleInstanceTest, ASocketLeftByAKilledRunDoesNotStopTheNextFromListening) {
  test::TemporaryFolder runtime;
  const fs::path path = runtime.path() / "quorvalent-instance";
  // A bound socket nobody listens on, as a crashed run leaves it.
  const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most sizeof sun_path − 1 bytes keeps the zeroed last byte as the terminator.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(left, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(left);
  ASSERT_TRUE(fs::exists(path));

  SingleInstance next;
  // The stale file does not make the claim fail. There is nobody to hand the address to, so this
  // start listens itself.
  EXPECT_EQ(next.claim(path, QStringLiteral("quorvalent://auth/callback?code=y")), SingleInstance::Claim::listening);
  QSignalSpy received(&next, &SingleInstance::received);
  EXPECT_TRUE(sendWhileServing(path, QStringLiteral("a")));
  EXPECT_EQ(received.count(), 1);
}

TEST(SingleInstanceTest, TheSocketIsInTheRuntimeFolderElseInAPrivateFolderOfOurs) {
  test::TemporaryFolder temporary;
  test::ScopedEnvironment environment;
  const fs::path run = temporary.path() / "run";
  fs::create_directory(run);
  ::chmod(run.c_str(), 0700);
  const fs::path cache = temporary.path() / "cache";
  environment.set("XDG_RUNTIME_DIR", run.string());
  environment.set("XDG_CACHE_HOME", cache.string());
  // A private runtime folder is used as it is, with the socket directly inside it.
  EXPECT_EQ(SingleInstance::socketPath().value(), run / "quorvalent-instance");

  environment.unset("XDG_RUNTIME_DIR");
  environment.set("TMPDIR", temporary.path().string());
  const fs::path folder = temporary.path() / ("quorvalent-" + std::to_string(::getuid()));
  // Without a runtime folder, the socket goes into TMPDIR/quorvalent-<uid>, a folder made on first
  // use.
  EXPECT_EQ(SingleInstance::socketPath().value(), folder / "quorvalent-instance");
  struct stat status {};
  // lstat rather than stat, so a link in the folder's place would be seen as a link.
  ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(status.st_uid, ::getuid());

  // A folder others may enter, or a link in its place, is passed over for one in the cache.
  const fs::path cached = cache / "quorvalent" / "quorvalent-instance";
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(SingleInstance::socketPath().value(), cached);
  fs::remove(folder);
  // A link where the folder should be is passed over too, even though it leads to a folder.
  fs::create_directory_symlink(temporary.path(), folder);
  EXPECT_EQ(SingleInstance::socketPath().value(), cached);
  // The cache folder is made for the owner alone.
  EXPECT_EQ(fs::status(cache / "quorvalent").permissions(), fs::perms::owner_all);

  // With no usable folder at all there is no hand-over, and the folders tried are named.
  environment.set("XDG_CACHE_HOME", (run / "file" / "cache").string());
  std::ofstream(run / "file") << "x";
  const auto none = SingleInstance::socketPath();
  ASSERT_FALSE(none.has_value());
  // The error names the folders that were tried, among them the one in TMPDIR.
  EXPECT_NE(none.error().find(folder.string()), std::string::npos) << none.error();
}

constexpr uid_t handOverStranger = 65534;

// Runs `body` in a child process of the other user and gives its pid; the child's exit code is
// what `body` returns (90: it could not become that user). `body` makes only system calls.
template <typename Body>
pid_t asHandOverStranger(Body body) {
  // The child becomes the other user. It drops supplementary groups and sets the gid before the
  // uid, because once the uid is changed it can no longer change its gid.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // _exit leaves the child without running the parent's exit handlers or gtest teardown.
    if (::setgroups(0, nullptr) != 0 || ::setgid(handOverStranger) != 0 || ::setuid(handOverStranger) != 0) ::_exit(90);
    ::_exit(body());
  }
  // Only the parent reaches this return; the child always ends in _exit.
  return pid;
}

sockaddr_un socketAddressOf(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// A folder of the person's, made under `parent`, in which the socket's path is `length` bytes
// long.
fs::path folderForASocketPathOf(const fs::path& parent, std::size_t length, const fs::path& socketFolder = {}) {
  // rest is the length of everything after the made folder: the socket folder, if any, plus
  // "/quorvalent-instance". The leading "x" is dropped. With an empty socket folder,
  // "x/quorvalent-instance" has 21 bytes, so rest is 20.
  const std::size_t rest = (fs::path("x") / socketFolder / "quorvalent-instance").native().size() - 1;
  // The name fills the remainder. With a 30-byte parent, length 108 and rest 20, the name holds
  // 108 − 30 − 1 − 20 = 57 'd's, and the whole path is 30 + 1 + 57 + 20 = 108 bytes.
  const fs::path made = parent / std::string(length - parent.native().size() - 1 - rest, 'd');
  fs::create_directory(made);
  ::chmod(made.c_str(), 0700);
  return made;
}

// Each row fails exactly one of the checks a folder must pass to hold the socket, so that
// without that check the row's folder would be taken.
TEST(SingleInstanceTest, NoFolderAnotherUserCanChangeOrMadeFirstHoldsTheSocket) {
  // Chowning folders to another user and acting as that user both need root.
  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot play the other user who owns the folders";
  test::TemporaryFolder root;
  // Makes the folder, then sets its owner and group before its mode.
  const auto folder = [&](const std::string& name, mode_t mode, uid_t owner, gid_t group) {
    const fs::path made = root.path() / name;
    fs::create_directories(made);
    EXPECT_EQ(::chown(made.c_str(), owner, group), 0);
    EXPECT_EQ(::chmod(made.c_str(), mode), 0);
    return made;
  };
  const std::string ours = "quorvalent-" + std::to_string(::getuid());
  const fs::path mine = folder("mine", 0700, 0, 0);
  const fs::path theirs = folder("theirs", 0755, handOverStranger, handOverStranger);
  const fs::path runInTheirs = folder("theirs/run", 0700, 0, 0);
  const fs::path stickyRun = folder("sticky-run", 01777, 0, 0);
  const fs::path stickyGroupRun = folder("sticky-group-run", 01770, 0, handOverStranger);
  const fs::path runSharedByAccessList = folder("acl-run", 0700, 0, 0);
  ASSERT_TRUE(test::giveAccessList(runSharedByAccessList, "u::rwx,g::---,o::---,u:65534:rwx,m::rwx"));
  // Linux's sun_path holds 108 bytes including the terminator. A 108-byte path cannot fit, while
  // 107 is the longest that can.
  const fs::path longRun = folderForASocketPathOf(root.path(), 108);
  const fs::path longestRun = folderForASocketPathOf(root.path(), 107);
  const fs::path theirTemporary = folder("their-tmp", 0755, handOverStranger, handOverStranger);
  const fs::path sticky = folder("sticky", 01777, 0, 0);
  folder("sticky/" + ours, 0700, handOverStranger, handOverStranger);  // made first by the other user
  const fs::path longTemporary = folderForASocketPathOf(root.path(), 108, ours);
  const fs::path open = folder("open", 0777, 0, 0);
  const fs::path longCache = folderForASocketPathOf(root.path(), 108, "quorvalent");
  const fs::path cache = root.path() / "cache";
  const fs::path inCache = cache / "quorvalent" / "quorvalent-instance";
  const fs::path inMine = mine / ours / "quorvalent-instance";
  struct Case {
    const char* name;
    std::optional<fs::path> runtime;
    fs::path temporary;
    fs::path cacheHome;
    std::optional<fs::path> expected;
  };
  // Each rejected folder falls back to the next one tried. A rejected runtime folder leads to the
  // temporary folder (mine/ours here), and a rejected temporary folder leads to the cache folder.
  // A rejected cache folder leaves no path at all.
  const Case cases[] = {
      {"a runtime folder of ours inside another user's", runInTheirs, mine, cache, inMine},
      {"a sticky runtime folder others can add to", stickyRun, mine, cache, inMine},
      {"a sticky runtime folder its group, which holds another user, can add to", stickyGroupRun, mine, cache,
       inMine},
      {"a runtime folder whose ACL lets another user add to it", runSharedByAccessList, mine, cache, inMine},
      {"a runtime folder where the socket's path would take 108 bytes", longRun, mine, cache, inMine},
      {"a runtime folder where it takes 107", longestRun, mine, cache, longestRun / "quorvalent-instance"},
      {"a temporary folder another user owns", std::nullopt, theirTemporary, cache, inCache},
      {"our folder made first by another user", std::nullopt, sticky, cache, inCache},
      {"a temporary folder where the socket's path would take 108 bytes", std::nullopt, longTemporary, cache,
       inCache},
      {"a cache folder inside one others can change", std::nullopt, theirTemporary, open / "cache", std::nullopt},
      {"a cache folder where the socket's path would take 108 bytes", std::nullopt, theirTemporary, longCache,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedEnvironment environment;
    // A case with no runtime folder unsets the variable, so the fallback to the temporary folder
    // is what gets tested.
    c.runtime ? environment.set("XDG_RUNTIME_DIR", c.runtime->string()) : environment.unset("XDG_RUNTIME_DIR");
    environment.set("TMPDIR", c.temporary.string());
    environment.set("XDG_CACHE_HOME", c.cacheHome.string());
    const auto path = SingleInstance::socketPath();
    if (c.expected) {
      ASSERT_TRUE(path.has_value()) << path.error();
      EXPECT_EQ(*path, *c.expected);
    } else {
      EXPECT_FALSE(path.has_value()) << *path;
    }
  }
  // Nothing was made where the other user could swap it, nor where no socket fits.
  EXPECT_FALSE(fs::exists(theirTemporary / ours));
  EXPECT_FALSE(fs::exists(longTemporary / ours));
  EXPECT_FALSE(fs::exists(longCache / "quorvalent"));

  // Root's folder, which no one else can change, is not the other user's to listen in: their
  // start passes it over for a folder of their own.
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  const fs::path roots = folder("roots", 0755, 0, 0);
  const fs::path strangers = folder("strangers", 0700, handOverStranger, handOverStranger);
  int found[2];
  // The child writes the path it chose into this pipe, or "none" when there is none.
  ASSERT_EQ(::pipe(found), 0);
  const pid_t stranger = asHandOverStranger([&] {
    ::setenv("XDG_RUNTIME_DIR", roots.c_str(), 1);
    ::setenv("TMPDIR", strangers.c_str(), 1);
    const auto path = SingleInstance::socketPath();
    const std::string text = path ? path->string() : "none";
    return ::write(found[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
  });
  ::close(found[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got = 0; (got = ::read(found[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  ::close(found[0]);
  int status = 0;
  ::waitpid(stranger, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The other user's start uses a folder of its own inside its own TMPDIR, with its uid in the
  // name.
  EXPECT_EQ(text, (strangers / ("quorvalent-" + std::to_string(handOverStranger)) / "quorvalent-instance").string());
}

TEST(SingleInstanceTest, AListenerTakesNothingFromAnotherUsersProcess) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot start a process of another user";
  test::TemporaryFolder runtime;
  // The other user must be able to reach the socket inside this folder.
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);
  const fs::path path = runtime.path() / "quorvalent-instance";
  SingleInstance first;
  // As if the socket's mode let anyone in: the listener still asks who is there.
  first.server().setSocketOptions(QLocalServer::WorldAccessOption);
  ASSERT_EQ(first.claim(path, {}), SingleInstance::Claim::listening);
  QSignalSpy received(&first, &SingleInstance::received);

  const sockaddr_un address = socketAddressOf(path);
  const char message[] = {0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'};
  const pid_t stranger = asHandOverStranger([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 91;
    // Waits at most five seconds for an answer. A listener that stays silent then makes read fail,
    // and the child exits with 1.
    const timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::send(fd, message, sizeof message, MSG_NOSIGNAL);
    char answer = 0;
    // The child exits with 0 only if the listener answered with '1', that is, only if it took the
    // message.
    return ::read(fd, &answer, 1) == 1 && answer == '1' ? 0 : 1;
  });
  int status = 0;
  // Polls for the child's exit for up to 2000 × 5 ms = 10 seconds. qWait keeps the event loop
  // running so the listener can act on the connection.
  for (int i = 0; i < 2000 && ::waitpid(stranger, &status, WNOHANG) == 0; ++i) QTest::qWait(5);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "0: the listener answered the other user";
  EXPECT_EQ(received.count(), 0);

  // The person's own start is still taken.
  EXPECT_TRUE(sendWhileServing(path, QStringLiteral("mine")));
  ASSERT_EQ(received.count(), 1);
  EXPECT_EQ(received.at(0).at(0).toString(), "mine");
}

TEST(SingleInstanceTest, AStartHandsNothingToAnotherUsersListener) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot start a process of another user";
  test::TemporaryFolder runtime;
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0777), 0);  // the other user's listener gets in first
  const fs::path path = runtime.path() / "quorvalent-instance";
  const sockaddr_un address = socketAddressOf(path);
  int ready[2];
  int report[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(report), 0);
  // Answers like a running copy and reports how many bytes it was handed.
  const pid_t stranger = asHandOverStranger([&] {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
      return 91;
    }
    (void)!::write(ready[1], "r", 1);
    pollfd waiting{listener, POLLIN, 0};
    // If no connection comes within 10 seconds, the child exits with 92 and the status check
    // fails.
    if (::poll(&waiting, 1, 10000) != 1) return 92;
    const int peer = ::accept(listener, nullptr, nullptr);
    const timeval wait{2, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char bytes[256];
    const ssize_t got = ::read(peer, bytes, sizeof bytes);
    // It answers '1' as a running copy would, so any bytes it receives would count as a finished
    // hand-over.
    if (got > 0) ::send(peer, "1", 1, MSG_NOSIGNAL);
    // The report fits in one byte. Any byte count from 1 to 255 fails the check below just as
    // well.
    const unsigned char count = got > 0 ? static_cast<unsigned char>(got) : 0;
    (void)!::write(report[1], &count, 1);
    return 0;
  });
  ::close(ready[1]);
  ::close(report[1]);
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1) << "the other user's listener did not start";

  // Instead of handing its address to the other user's listener, the start ends up listening
  // itself.
  SingleInstance next;
  EXPECT_EQ(next.claim(path, QStringLiteral("quorvalent://auth/callback?code=secret")),
            SingleInstance::Claim::listening);
  // Starts at 255, so a read that delivers nothing cannot pass as zero bytes handed.
  unsigned char handed = 255;
  EXPECT_EQ(::read(report[0], &handed, 1), 1);
  EXPECT_EQ(handed, 0) << "bytes the other user's listener was handed";
  int status = 0;
  ::waitpid(stranger, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(ready[0]);
  ::close(report[0]);
}

class OpenAddressTest : public ::testing::Test, public ShellFixture {};

TEST_F(OpenAddressTest, TheAddressGoesUnchangedToTheSessionAndTheWindowComesForward) {
  // settingsStore keeps the app's settings in the test's folder, away from the desktop's.
  QuorvalentApp quorvalent(std::make_unique<Startup>(outcome), std::make_shared<HeldWait>(), nullptr, settingsStore());
  quorvalent.window().show();
  // Minimized first, so the hand-over is seen restoring the window.
  quorvalent.window().showMinimized();
  QTest::qWait(20);
  quorvalent.handOver(QStringLiteral("quorvalent://auth/callback?code=x&state=%20y"));
  QTest::qWait(20);
  // The address reaches the session's completeSignIn exactly as given, with its & and %20 intact.
  EXPECT_EQ(backend->calls("completeSignIn"), (std::vector<std::string>{"quorvalent://auth/callback?code=x&state=%20y"}));
  EXPECT_FALSE(quorvalent.window().isMinimized());
  EXPECT_TRUE(quorvalent.window().isVisible());

  // Without an address the window only comes forward.
  quorvalent.window().hide();
  // An empty hand-over only shows the window; the sign-in count stays at one.
  quorvalent.handOver(QString());
  EXPECT_TRUE(quorvalent.window().isVisible());
  EXPECT_EQ(backend->calls("completeSignIn").size(), 1u);
}

TEST_F(OpenAddressTest, AfterAFailedStartAnOpenedAddressChangesNothing) {
  QuorvalentApp quorvalent(std::make_unique<Startup>(Startup::Failed{"t", "x"}), std::make_shared<HeldWait>(), nullptr,
                           settingsStore());
  // After a failed start, an opened address calls nothing on the backend and leaves the window
  // hidden.
  quorvalent.openAddress(QStringLiteral("quorvalent://auth/callback?code=x"));
  QTest::qWait(20);
  EXPECT_TRUE(backend->calls().empty());
  EXPECT_FALSE(quorvalent.window().isVisible());
}

}  // namespace
