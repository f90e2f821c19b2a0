#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QRect>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/keychain_store.hpp"
#include "services/backend/hosted_service_fixture.hpp"
#include "support/temporary_folder.hpp"
#include "virtual_display.hpp"

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

// The test build of the program on a virtual display, over the hosted-service double, in a home
// folder and runtime folder of its own.
class ProgramOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    fs::create_directories(home.path() / "run");
    ::chmod((home.path() / "run").c_str(), 0700);
    std::ofstream(home.path() / "build-info.json")
        << R"({"QVTSupabaseURL":")" << service.url()
        << R"(","QVTSupabaseKey":"anon","QVTSiteURL":"https://site.test","CFBundleShortVersionString":"0.1.0"})";
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment environment = display.environment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((home.path() / "run").string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home.path() / "config").string()));
    environment.insert(QStringLiteral("QV_BUILD_INFO_FILE"),
                       QString::fromStdString((home.path() / "build-info.json").string()));
    return environment;
  }
  // Starts the program; `address` as its argument when not empty.
  void start(QProcess& process, const QString& address = {}, const QProcessEnvironment& settings = {}) {
    QProcessEnvironment environment = this->environment();
    environment.insert(settings);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(QV_TEST_BUILD), address.isEmpty() ? QStringList{} : QStringList{address});
    ASSERT_TRUE(process.waitForStarted(10000));
  }
  void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(10000)) process.kill();
    process.waitForFinished(5000);
  }

  VirtualDisplay display;
  FakeService service;
  test::TemporaryFolder home;
};

TEST_F(ProgramOnDisplay, ShowsOneWindowAndALaterStartHandsOverItsAddressAndEnds) {
  // The sign-in started in the browser left its verifier where the program keeps its session.
  KeychainStore session{"com.quorvalent.auth"};
  ASSERT_TRUE(session.write(SecretBytes("verifier-0123456789-0123456789-0123456789-01"), "sb-127-auth-token-code-verifier"));
  service.answer("/auth/v1/token?pkce", {400, R"({"error":"invalid_grant","error_description":"no"})"});

  QProcess first;
  start(first);
  ASSERT_TRUE(VirtualDisplay::until([&] { return display.viewableWindows(QStringLiteral("Quorvalent")) == 1; }))
      << display.tree().toStdString();

  QProcess second;
  start(second, QStringLiteral("quorvalent://auth/callback?code=x"));
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  // The first completed the sign-in with exactly that code.
  ASSERT_TRUE(VirtualDisplay::until([&] { return !service.received("/auth/v1/token").empty(); }));
  const Received exchange = service.received("/auth/v1/token").front();
  EXPECT_EQ(exchange.param("grant_type"), "pkce");
  EXPECT_EQ(exchange.object().getValue("auth_code") ? *exchange.object().getValue("auth_code") : JSONValue(),
            JSONValue("x"));

  QProcess third;
  start(third);
  ASSERT_TRUE(third.waitForFinished(20000));
  EXPECT_EQ(third.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_EQ(display.viewableWindows(QStringLiteral("Quorvalent")), 1);
  stop(first);
}

// A runtime folder too deep for a local socket's address is passed over for one in the
// temporary folder: a later start still finds the first and hands over to it.
TEST_F(ProgramOnDisplay, ARuntimeFolderTooDeepForTheSocketIsPassedOverAndALaterStartStillHandsOver) {
  const fs::path deep = home.path() / std::string(120, 'd');
  const fs::path temporary = home.path() / "tmp";
  for (const fs::path& folder : {deep, temporary}) {
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
  }
  QProcessEnvironment settings;
  settings.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(deep.string()));
  settings.insert(QStringLiteral("TMPDIR"), QString::fromStdString(temporary.string()));

  QProcess first;
  start(first, {}, settings);
  ASSERT_TRUE(VirtualDisplay::until([&] { return display.viewableWindows(QStringLiteral("Quorvalent")) == 1; }))
      << display.tree().toStdString();
  QProcess second;
  start(second, {}, settings);
  const bool ended = second.waitForFinished(20000);
  if (!ended) stop(second);
  ASSERT_TRUE(ended) << "the later start runs a copy of its own";
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_EQ(display.viewableWindows(QStringLiteral("Quorvalent")), 1);
  EXPECT_TRUE(fs::exists(temporary / ("quorvalent-" + std::to_string(::geteuid())) / "quorvalent-instance"));
  stop(first);
}

TEST_F(ProgramOnDisplay, WithoutATrayHostClosingTheWindowEndsTheProgramEveryTime) {
  // A few starts in a row, each closed as soon as its window shows, while it still starts up.
  for (int run = 0; run < 3; ++run) {
    QProcess program;
    start(program);
    ASSERT_TRUE(VirtualDisplay::until([&] { return display.viewableWindows(QStringLiteral("Quorvalent")) == 1; }))
        << display.tree().toStdString();
    ASSERT_TRUE(display.close(QStringLiteral("Quorvalent")));
    const bool ended = program.waitForFinished(10000);
    if (!ended) stop(program);
    ASSERT_TRUE(ended) << "run " << run;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
  }
}

TEST_F(ProgramOnDisplay, AtScaleFactorTwoTheWindowLiesInsideTheScreen) {
  QProcessEnvironment scaled;
  scaled.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
  QProcess program;
  start(program, {}, scaled);
  ASSERT_TRUE(VirtualDisplay::until([&] { return display.viewableWindows(QStringLiteral("Quorvalent")) == 1; }));
  const std::optional<QRect> shown = display.geometry(QStringLiteral("Quorvalent"));
  stop(program);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(QRect(0, 0, 1600, 1000).contains(*shown))
      << shown->x() << "," << shown->y() << " " << shown->width() << "x" << shown->height();
  // It takes the room the screen has: it is not shrunk further than it must be.
  EXPECT_EQ(shown->size(), QSize(1600, 1000));
}

}  // namespace
