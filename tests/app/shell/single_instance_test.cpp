#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoro/QCoroTask>
#include <QSignalSpy>

#include <future>
#include <thread>

#include "shell/quorvalent_app.hpp"
#include "shell/single_instance.hpp"
#include "shell_fixture.hpp"
#include "support/scoped_environment.hpp"

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

// Sends from a thread of its own while the test's event loop answers.
bool sendWhileServing(const fs::path& path, const QString& address) {
  auto sent = std::async(std::launch::async, [&] { return SingleInstance::send(path, address); });
  while (sent.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) QTest::qWait(5);
  return sent.get();
}

TEST(SingleInstanceTest, ALaterStartHandsItsAddressToTheFirstAndTooLongMessagesAreDropped) {
  test::TemporaryFolder runtime;
  const fs::path path = runtime.path() / "quorvalent-instance";
  SingleInstance first;
  ASSERT_EQ(first.claim(path, {}), SingleInstance::Claim::listening);
  QSignalSpy received(&first, &SingleInstance::received);

  EXPECT_TRUE(sendWhileServing(path, QStringLiteral("quorvalent://auth/callback?code=x")));
  EXPECT_TRUE(sendWhileServing(path, QString()));
  ASSERT_EQ(received.count(), 2);
  EXPECT_EQ(received.at(0).at(0).toString(), "quorvalent://auth/callback?code=x");
  EXPECT_EQ(received.at(1).at(0).toString(), "");

  EXPECT_FALSE(sendWhileServing(path, QString(9 * 1024, QLatin1Char('a'))));
  EXPECT_TRUE(sendWhileServing(path, QString(8 * 1024, QLatin1Char('b'))));
  ASSERT_EQ(received.count(), 3);
  EXPECT_EQ(received.at(2).at(0).toString().size(), 8 * 1024);

  // Only the person's own processes may connect.
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 077, 0u);
}

TEST(SingleInstanceTest, ASocketLeftByAKilledRunDoesNotStopTheNextFromListening) {
  test::TemporaryFolder runtime;
  const fs::path path = runtime.path() / "quorvalent-instance";
  // A bound socket nobody listens on, as a crashed run leaves it.
  const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(left, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(left);
  ASSERT_TRUE(fs::exists(path));

  SingleInstance next;
  EXPECT_EQ(next.claim(path, QStringLiteral("quorvalent://auth/callback?code=y")), SingleInstance::Claim::listening);
  QSignalSpy received(&next, &SingleInstance::received);
  EXPECT_TRUE(sendWhileServing(path, QStringLiteral("a")));
  EXPECT_EQ(received.count(), 1);
}

TEST(SingleInstanceTest, TheSocketIsInTheRuntimeFolderElseInAPrivateFolderOfOurs) {
  test::TemporaryFolder temporary;
  test::ScopedEnvironment environment;
  environment.set("XDG_RUNTIME_DIR", temporary.path().string() + "/run");
  EXPECT_EQ(SingleInstance::socketPath().value(), temporary.path() / "run" / "quorvalent-instance");

  ::unsetenv("XDG_RUNTIME_DIR");
  environment.set("TMPDIR", temporary.path().string());
  const fs::path folder = temporary.path() / ("quorvalent-" + std::to_string(::getuid()));
  EXPECT_EQ(SingleInstance::socketPath().value(), folder / "quorvalent-instance");
  struct stat status {};
  ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(status.st_uid, ::getuid());

  // A folder others may enter, or a link in its place, is not used.
  ::chmod(folder.c_str(), 0755);
  EXPECT_FALSE(SingleInstance::socketPath());
  fs::remove(folder);
  fs::create_directory_symlink(temporary.path(), folder);
  EXPECT_FALSE(SingleInstance::socketPath());
}

class OpenAddressTest : public ::testing::Test, public ShellFixture {};

TEST_F(OpenAddressTest, TheAddressGoesUnchangedToTheSessionAndTheWindowComesForward) {
  QuorvalentApp quorvalent(std::make_unique<Startup>(outcome), std::make_shared<HeldWait>(), nullptr, settingsStore());
  quorvalent.window().show();
  quorvalent.window().showMinimized();
  QTest::qWait(20);
  quorvalent.handOver(QStringLiteral("quorvalent://auth/callback?code=x&state=%20y"));
  QTest::qWait(20);
  EXPECT_EQ(backend->calls("completeSignIn"), (std::vector<std::string>{"quorvalent://auth/callback?code=x&state=%20y"}));
  EXPECT_FALSE(quorvalent.window().isMinimized());
  EXPECT_TRUE(quorvalent.window().isVisible());

  // Without an address the window only comes forward.
  quorvalent.window().hide();
  quorvalent.handOver(QString());
  EXPECT_TRUE(quorvalent.window().isVisible());
  EXPECT_EQ(backend->calls("completeSignIn").size(), 1u);
}

TEST_F(OpenAddressTest, AfterAFailedStartAnOpenedAddressChangesNothing) {
  QuorvalentApp quorvalent(std::make_unique<Startup>(Startup::Failed{"t", "x"}), std::make_shared<HeldWait>(), nullptr,
                           settingsStore());
  quorvalent.openAddress(QStringLiteral("quorvalent://auth/callback?code=x"));
  QTest::qWait(20);
  EXPECT_TRUE(backend->calls().empty());
  EXPECT_FALSE(quorvalent.window().isVisible());
}

}  // namespace
