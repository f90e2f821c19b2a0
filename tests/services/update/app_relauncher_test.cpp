/*
 * Tests for relaunching a bundle once a given process has gone, for finding the bundle that holds
 * a running program, and for the packaging script whose release the updater then checks, installs
 * and relaunches. Children are started with posix_spawn and reaped by hand, because the tests
 * depend on exactly when a process identifier stops naming a process. The relaunched program is
 * the marker program, which the tests expect to write its build, its path and details of how it
 * was started to the file named by QV_TEST_MARKER. The tests poll for that file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/scoped_environment.hpp"
#include "support/update/install_fixture.hpp"
#include "support/update/update_printers.hpp"
#include "update/app_relauncher.hpp"
#include "update/update_checker.hpp"

using namespace qv;
using qv::test::TemporaryFolder;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Passed to posix_spawn so that children get the test's current environment, including the
// variables set through ScopedEnvironment.
extern char** environ;

namespace {

// Runs arguments[0], which must be an absolute path because posix_spawn does not search PATH. The
// rest become its arguments. If the spawn fails, the whole test binary aborts rather than
// returning a bad identifier.
pid_t startChild(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  // The strings are by-value copies, so data() gives the non-const char* that argv needs, and they
  // outlive the spawn call.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv.front(), nullptr, nullptr, argv.data(), environ) != 0) std::abort();
  return pid;
}

// Until this wait collects the child, a killed child stays a zombie whose identifier still names a
// process. The exit status is ignored.
void reap(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// A process identifier that no longer names a process.
pid_t goneProcess() {
  // /bin/true exits at once, and once it has been reaped its identifier names nothing.
  const pid_t pid = startChild({"/bin/true"});
  reap(pid);
  return pid;
}

// The marker's text once the relaunched program has written it; empty when it never does.
std::string awaitMarker(const fs::path& marker) {
  // Checks every 20 ms for up to 20 seconds and returns the text as soon as the file exists.
  for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
    if (fs::exists(marker)) return test::readFile(marker);
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

// The marker program's bytes become the executable of each bundle the tests make.
std::string markerProgram() { return test::readFile(MARKER_APP_PATH); }

// The test's own standard output and error go to a file while it lives.
class CapturedOutput {
 public:
  // The capture file is opened close-on-exec, and descriptors 1 and 2 are first saved as
  // duplicates. dup2 then points 1 and 2 at the file, and those copies are inheritable, so
  // anything a spawned shell writes lands in the file.
  explicit CapturedOutput(const fs::path& file)
      : file_(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)), out_(::dup(1)), err_(::dup(2)) {
    ::dup2(file_, 1);
    ::dup2(file_, 2);
  }
  // The originals are put back on 1 and 2 before the three spare descriptors are closed.
  ~CapturedOutput() {
    ::dup2(out_, 1);
    ::dup2(err_, 2);
    for (int fd : {file_, out_, err_}) ::close(fd);
  }

 private:
  int file_, out_, err_;
};

}  // namespace

// While sleep runs, and even after SIGKILL but before the reap, no marker may appear. After the
// reap, build 42 starts. A second relaunch against an identifier that is already gone starts it
// promptly.
TEST(ShellRelauncher, StartsTheBundleOnlyOnceTheProcessHasGone) {
  TemporaryFolder folder;
  const fs::path app = folder.path() / "Quorvalent.app";
  test::makeBundle(app, markerProgram(), "42");
  const fs::path marker = folder.path() / "marker";
  test::ScopedEnvironment environment;
  environment.set("QV_TEST_MARKER", marker);

  const pid_t running = startChild({"/bin/sleep", "60"});
  ASSERT_TRUE(ShellRelauncher().relaunch(app, running));
  // Leaves time for a relauncher that did not wait to have started the program.
  std::this_thread::sleep_for(600ms);
  EXPECT_FALSE(fs::exists(marker));
  ::kill(running, SIGKILL);
  std::this_thread::sleep_for(600ms);
  EXPECT_FALSE(fs::exists(marker)) << "a process not yet reaped still exists";
  // Only after this does the identifier stop naming a process.
  reap(running);
  EXPECT_TRUE(awaitMarker(marker).starts_with("build 42 of " + app.string() + "\n"));

  // Cleared so that the next wait can only see the second launch's marker.
  fs::remove(marker);
  ASSERT_TRUE(ShellRelauncher().relaunch(app, goneProcess()));
  EXPECT_TRUE(awaitMarker(marker).starts_with("build 42 of " + app.string() + "\n"));
}

TEST(ShellRelauncher, ABundleUnderMyAppsStartsItsOwnProgramAndTheShellWritesNothing) {
  TemporaryFolder folder;
  // The space in the folder name matters: the decoy bundle of build 7 sits where a path split at
  // the space would lead.
  const fs::path apps = folder.path() / "My Apps";
  const fs::path app = apps / "Quorvalent.app";
  test::makeBundle(app, markerProgram(), "42");
  test::makeBundle(folder.path() / "My" / "Quorvalent.app", markerProgram(), "7");  // what a split path would reach
  const fs::path marker = folder.path() / "marker";
  // An empty working folder, so any file the relaunch leaves in the current directory shows up.
  const fs::path working = folder.path() / "working";
  fs::create_directory(working);
  test::ScopedEnvironment environment;
  environment.set("QV_TEST_MARKER", marker);
  const fs::path previous = fs::current_path();
  fs::current_path(working);
  // These two descriptors are inheritable. The expected "descriptors 0 1 2" line shows that the
  // relaunched program did not receive them.
  int inherited[2];
  ASSERT_EQ(::pipe(inherited), 0);  // open without close-on-exec

  const pid_t running = startChild({"/bin/sleep", "60"});
  {
    // Output is captured only around the call, so an empty file means neither the relauncher nor
    // its shell wrote anything.
    CapturedOutput captured(folder.path() / "output");
    ASSERT_TRUE(ShellRelauncher().relaunch(app, running));
  }
  fs::current_path(previous);
  // The call has returned while the shell still waits.
  EXPECT_FALSE(fs::exists(marker));
  ::kill(running, SIGKILL);
  reap(running);

  // Exact text: build 42 at the path with the space, running as a session leader, with only the
  // three standard descriptors open.
  EXPECT_EQ(awaitMarker(marker), "build 42 of " + app.string() + "\nsession leader\ndescriptors 0 1 2\n");
  EXPECT_EQ(test::readFile(folder.path() / "output"), "");
  EXPECT_TRUE(fs::is_empty(working));
  // Only the bundle itself is in My Apps; nothing was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(apps), fs::directory_iterator()), 1);
  ::close(inherited[0]);
  ::close(inherited[1]);
}

// A bundle is found only for an executable in bin directly under the bundle folder. A bin folder
// without the build information, an executable not in bin, or one at the bundle's top level all
// give none.
TEST(RunningBundle, IsTheFolderAboveBinHoldingTheBuildInformation) {
  TemporaryFolder folder;
  const fs::path app = folder.path() / "Quorvalent.app";
  test::makeBundle(app, "program", "42");
  test::writeFile(folder.path() / "build" / "bin" / "quorvalent", "program");
  test::writeFile(folder.path() / "quorvalent", "program");
  EXPECT_EQ(RunningBundle::containing(app / "bin" / "quorvalent"), app);
  EXPECT_EQ(RunningBundle::containing(folder.path() / "build" / "bin" / "quorvalent"), std::nullopt);
  EXPECT_EQ(RunningBundle::containing(folder.path() / "quorvalent"), std::nullopt);
  EXPECT_EQ(RunningBundle::containing(app / "quorvalent"), std::nullopt);

  // The program run from the build folder finds no bundle.
  const auto run = ProcessRunner().run(MARKER_APP_PATH, {}, std::nullopt,
                                       {{"QV_TEST_MARKER", (folder.path() / "marker").string()}}, 60s);
  // Run straight from its build location, the marker program reports that it has no bundle.
  ASSERT_TRUE(run && run->status == 0);
  EXPECT_TRUE(test::readFile(folder.path() / "marker").starts_with("no bundle\n"));
}

namespace {

// Packages the marker program with the given build information and keys into output. QVT_SIGN
// tells the script where the signing tool is, and the run may take up to 120 seconds.
std::expected<CommandResult, CommandError> package(const fs::path& buildInfo, const test::SigningKit& kit,
                                                   const fs::path& anchorKey, const std::string& address,
                                                   const fs::path& output) {
  return ProcessRunner().run(PACKAGE_SCRIPT_PATH,
                             {"--program", MARKER_APP_PATH, "--build-info", buildInfo.string(), "--anchor-key",
                              anchorKey.string(), "--team-key", kit.teamPEM().string(), "--address", address,
                              "--notes", "Faster start.", "--output", output.string()},
                             std::nullopt, {{"QVT_SIGN", QVT_SIGN_PATH}}, 120s);
}

}  // namespace

TEST(Package, MakesAReleaseThatIsFoundInstalledAndRelaunched) {
  test::InstallFixture fixture;
  const fs::path buildInfo = fixture.root.path() / "build-info.json";
  test::writeFile(buildInfo, R"({"CFBundleIdentifier":"com.quorvalent.app","CFBundleShortVersionString":"2.2.0",)"
                             R"("CFBundleVersion":"42","QVTUpdateTeam":"QV4TEAM"})");
  const fs::path output = fixture.root.path() / "release";
  // A packager whose umask lets everyone write still makes what the updater installs.
  const mode_t mask = ::umask(0);
  const auto packed = package(buildInfo, fixture.kit, fixture.kit.anchorPEM(),
                              fixture.tls.url("/releases/Quorvalent-42.image"), output);
  ::umask(mask);
  ASSERT_TRUE(packed && packed->status == 0) << (packed ? packed->errors : "");
  // No file of the release may hold a private key.
  EXPECT_EQ(fixture.kit.filesHoldingAPrivateKey(output), std::vector<fs::path>{});

  const std::string feed = test::readFile(output / "feed.json");
  const std::string archive = test::readFile(output / "Quorvalent-42.image");
  // Serves the packaged feed and image at the same TLS addresses the script wrote into the feed.
  fixture.tls.server.Get("/feed.json", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(feed, "application/json");
  });
  fixture.tls.server.Get("/releases/Quorvalent-42.image", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(archive, "application/octet-stream");
  });
  // Plain HTTP is refused, and the fixture's test certificate is trusted in addition.
  const auto transport = std::make_shared<CurlTransport>(
      CurlTransport::Options{.httpsOnly = true, .extraCertificateFile = fixture.tls.certificate.certificatePath()});
  // Current build 41 against the packaged 42 gives an available update.
  const auto check = UpdateChecker(transport, fixture.tls.url("/feed.json"), fixture.kit.anchor.publicKey())
                         .check(41, SystemVersion::current());
  ASSERT_TRUE(check && check->kind == UpdateCheck::Case::available) << ::testing::PrintToString(check);
  EXPECT_EQ(check->update->version, "2.2.0");
  EXPECT_EQ(check->update->notes, "Faster start.");

  // An older copy of the same program, build 41, is what runs.
  fs::remove_all(fixture.app());
  // Signed so that the install step accepts the running copy it replaces, and the install returns
  // the same path.
  test::makeBundle(fixture.app(), markerProgram(), "41");
  fixture.kit.signBundle(fixture.app());
  ASSERT_EQ(fixture.installer().install(*check->update, fixture.app()), fixture.app());

  const fs::path marker = fixture.root.path() / "marker";
  test::ScopedEnvironment environment;
  environment.set("QV_TEST_MARKER", marker);
  // The process is already gone, so the relaunch starts at once. The marker then shows build 42 at
  // the installed path.
  ASSERT_TRUE(ShellRelauncher().relaunch(fixture.app(), goneProcess()));
  EXPECT_TRUE(awaitMarker(marker).starts_with("build 42 of " + fixture.app().string() + "\n"));
}

TEST(Package, WithoutAKeyFileStopsNamingItAndWritesNothing) {
  test::SigningKit kit;
  TemporaryFolder folder;
  const fs::path buildInfo = folder.path() / "build-info.json";
  test::writeFile(buildInfo, R"({"CFBundleIdentifier":"com.quorvalent.app","CFBundleShortVersionString":"2.2.0",)"
                             R"("CFBundleVersion":"42","QVTUpdateTeam":"QV4TEAM"})");
  const fs::path output = folder.path() / "release";
  fs::create_directory(output);
  // Never created, so the anchor key file is missing.
  const fs::path missing = folder.path() / "anchor.pem";

  const auto packed = package(buildInfo, kit, missing, "https://downloads.example.com/Quorvalent-42.image", output);
  ASSERT_TRUE(packed);
  EXPECT_NE(packed->status, 0);
  EXPECT_NE(packed->errors.find(missing.string()), std::string::npos) << packed->errors;
  // The folder was made empty beforehand and must still be empty after the failed run.
  EXPECT_TRUE(fs::is_empty(output));
}
