/*
 * Tests ProcessRunner::run, one behaviour per test. The fixture gives every test a TMPDIR of its
 * own and checks at teardown that it is empty, so a run folder left behind fails the test. Most
 * tests go through shell, which runs a /bin/sh -c script in the test's folder with no added
 * environment. The tests cover large separate outputs with the exit code, arguments, working
 * folder, input and environment, invalid UTF-8, start failures, a missing work folder, time-outs,
 * stop requests and concurrent calls.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/process_runner.hpp"
#include "support/scoped_environment.hpp"
#include "support/temporary_folder.hpp"

using namespace qv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Every test runs with a TMPDIR of its own, which must be empty again when the test ends: no
// call leaves its folder behind.
class ProcessRunnerTest : public ::testing::Test {
 protected:
  ProcessRunnerTest() {
    // The folder is created before TMPDIR names it, so the runner finds an existing folder, and
    // fs::is_empty in the destructor has a path to inspect.
    fs::create_directory(tmp());
    environment.set("TMPDIR", tmp().string());
  }
  ~ProcessRunnerTest() override { EXPECT_TRUE(fs::is_empty(tmp())) << "a run folder was left in " << tmp(); }

  fs::path tmp() const { return folder.path() / "tmp"; }

  std::expected<CommandResult, CommandError> shell(const std::string& script, std::chrono::nanoseconds timeout = 10s,
                                                   std::stop_token stop = {}) {
    // The empty map adds no variables; the PATH check in ArgumentsWorkingFolderInputAndEnvironment
    // shows the rest of the environment is still inherited.
    return runner.run("/bin/sh", {"-c", script}, folder.path(), {}, timeout, stop);
  }

  test::TemporaryFolder folder;
  test::ScopedEnvironment environment;
  ProcessRunner runner;
};

}  // namespace

TEST_F(ProcessRunnerTest, LargeOutputsComeBackCompleteAndApartWithTheExitCode) {
  // Writes 5,000,000 bytes to stdout and 3,000,000 to stderr, far more than a pipe buffer holds,
  // so the shell reaches exit 3 only if both streams are drained while it runs.
  const auto result = shell("head -c 5000000 /dev/zero | tr '\\0' a; head -c 3000000 /dev/zero | tr '\\0' b >&2; exit 3");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->status, 3);
  EXPECT_EQ(result->output, std::string(5'000'000, 'a'));
  EXPECT_EQ(result->errors, std::string(3'000'000, 'b'));
}

TEST_F(ProcessRunnerTest, ArgumentsWorkingFolderInputAndEnvironment) {
  const auto inherited = std::getenv("PATH");
  ASSERT_NE(inherited, nullptr);
  // "zero" becomes $0, so $1 is "a b"; the space checks that an argument arrives whole. cat runs
  // first, and the expected output shows it read nothing from input.
  const auto result = runner.run("/bin/sh", {"-c", "cat; printf '%s|%s|%s|%s' \"$1\" \"$(pwd)\" \"$LANG\" \"$PATH\"", "zero", "a b"},
                                 folder.path(), {{"LANG", "x"}}, 10s);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->status, 0);
  EXPECT_EQ(result->output, "a b|" + folder.path().string() + "|x|" + inherited);
  EXPECT_EQ(result->errors, "");

  const auto cat = runner.run("/bin/cat", {}, std::nullopt, {}, 10s);  // its input is at end-of-file
  EXPECT_EQ(cat, (CommandResult{0, "", ""}));
}

TEST_F(ProcessRunnerTest, OutputThatIsNotUtf8IsReplaced) {
  // \377 can never appear in UTF-8, and \303 is a lead byte cut off by the end of the stream. Each
  // is replaced by U+FFFD (EF BF BD).
  EXPECT_EQ(shell("printf '\\377A'; printf '\\303' >&2"), (CommandResult{0, "\xEF\xBF\xBD" "A", "\xEF\xBF\xBD"}));
}

TEST_F(ProcessRunnerTest, CannotStart) {
  const fs::path plain = folder.path() / "plain";
  std::ofstream(plain) << "#!/bin/sh\necho hi\n";
  // Mode 0644 has no execute bit, so the script cannot start even though it has a shebang.
  fs::permissions(plain, fs::perms(0644));
  const fs::path missing = folder.path() / "missing";
  EXPECT_EQ(runner.run(plain, {}, std::nullopt, {}, 10s), std::unexpected(CommandError::cannotStart(plain.string())));
  EXPECT_EQ(runner.run(missing, {}, std::nullopt, {}, 10s), std::unexpected(CommandError::cannotStart(missing.string())));
  // A missing working folder also gives cannotStart, and the error names the program, not the
  // folder.
  EXPECT_EQ(runner.run("/bin/true", {}, missing, {}, 10s), std::unexpected(CommandError::cannotStart("/bin/true")));
}

TEST_F(ProcessRunnerTest, WithoutAPrivateWorkFolderNothingStartsAndTheFolderIsNamed) {
  test::ScopedEnvironment unusable;
  const fs::path file = tmp() / "a-file";
  std::ofstream(file) << "x";
  // TMPDIR names a regular file and XDG_CACHE_HOME a path under it, so neither can hold a work
  // folder; the error names the TMPDIR value.
  unusable.set("TMPDIR", file.string());
  unusable.set("XDG_CACHE_HOME", (file / "below").string());
  EXPECT_EQ(shell("touch started"), std::unexpected(CommandError::noWorkFolder(file.string())));
  EXPECT_FALSE(fs::exists(folder.path() / "started"));
  // Removing the file lets the fixture's emptiness check on tmp() pass.
  fs::remove(file);
}

TEST_F(ProcessRunnerTest, TimeOutEndsTheProcessAndDropsItsOutput) {
  // "partial" is already written when the 1 s limit fires, yet the result is only timedOut, with
  // no output.
  EXPECT_EQ(shell("echo partial; sleep 5; touch finished", 1s), std::unexpected(CommandError::timedOut()));
  EXPECT_FALSE(fs::exists(folder.path() / "finished"));
  // Zero and negative time-outs fire right after the launch.
  EXPECT_EQ(shell("sleep 5; touch zero", 0s), std::unexpected(CommandError::timedOut()));
  EXPECT_EQ(shell("sleep 5; touch negative", -3s), std::unexpected(CommandError::timedOut()));
  EXPECT_FALSE(fs::exists(folder.path() / "zero"));
  EXPECT_FALSE(fs::exists(folder.path() / "negative"));
}

TEST_F(ProcessRunnerTest, TimeOutWaitsForAProcessThatIgnoresTheSignal) {
  // trap '' TERM ignores SIGTERM. The file "done" exists once run returns, so run waited for the
  // shell to finish its sleep 2 instead of returning at 1 s.
  EXPECT_EQ(shell("trap '' TERM; sleep 2; touch done", 1s), std::unexpected(CommandError::timedOut()));
  EXPECT_TRUE(fs::exists(folder.path() / "done"));
}

TEST_F(ProcessRunnerTest, StopEndsTheProcessAndGivesItsStatus) {
  // Run from a thread that blocks SIGTERM: the child must not inherit that.
  std::stop_source stop;
  // This thread blocks SIGTERM before calling run. A forked child inherits that mask, so the stop
  // signal works only if the runner clears it.
  auto running = std::async(std::launch::async, [&] {
    sigset_t terms;
    sigemptyset(&terms);
    sigaddset(&terms, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terms, nullptr);
    return shell("printf '\\377A'; touch started; sleep 30", 60s, stop.get_token());
  });
  while (!fs::exists(folder.path() / "started")) std::this_thread::sleep_for(10ms);
  stop.request_stop();
  // The status is the signal number SIGTERM. Unlike a time-out, a stop keeps the output, with the
  // invalid byte replaced.
  EXPECT_EQ(running.get(), (CommandResult{SIGTERM, "\xEF\xBF\xBD" "A", ""}));
}

TEST_F(ProcessRunnerTest, StopRequestedBeforeTheLaunchDoesNotHoldItBack) {
  std::stop_source stop;
  stop.request_stop();
  // A token already stopped before the launch does not stop the run: it finishes with status 0.
  EXPECT_EQ(shell("sleep 0.2; printf ran", 10s, stop.get_token()), (CommandResult{0, "ran", ""}));
}

TEST_F(ProcessRunnerTest, CallsRunAtTheSameTime) {
  std::vector<std::future<std::expected<CommandResult, CommandError>>> calls;
  for (int i = 0; i < 6; ++i) {
    calls.push_back(std::async(std::launch::async, [this, i] {
      // Odd i get 10 s and finish, for example i=3 gives "3" with status 3. Even i get 100 ms,
      // less than the 0.3 s sleep, so even i=0 times out.
      return shell("sleep 0.3; printf " + std::to_string(i) + "; exit " + std::to_string(i), i % 2 ? 10s : 100ms);
    }));
  }
  for (int i = 0; i < 6; ++i) {
    const auto result = calls[i].get();
    if (i % 2) {
      EXPECT_EQ(result, (CommandResult{i, std::to_string(i), ""}));
    } else {
      EXPECT_EQ(result, std::unexpected(CommandError::timedOut()));
    }
  }
}
