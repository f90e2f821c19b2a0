#include "platform/process_runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/private_folders.hpp"
#include "platform/temporary_work_folder.hpp"
#include "posix/file_descriptor.hpp"
#include "text/utf8.hpp"

extern char** environ;

namespace qv {

namespace {

namespace fs = std::filesystem;

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// An empty file of mode 0600, open for writing; -1 when it cannot be made.
int createOutputFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The process's own environment with `extra` replacing same-named entries, as NAME=value texts.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (!extra.contains(std::string(name))) entries.emplace_back(text);
  }
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// The whole file decoded as UTF-8; "" when it cannot be read.
std::string readText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return {};
  std::string text;
  text::appendSanitizedUtf8(text, bytes);
  return text;
}

// Waits until the child has ended without reaping it, so that its pid cannot be reused while
// the time-out or a stop may still signal it. Gives the exit code or the signal number.
std::optional<std::int32_t> waitForEnd(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return info.si_status;
}

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The pending time-out of one call: one mutex guards whether it fired and whether the child's
// end was already seen, so `timedOut` is reported exactly when the timer fired first.
class TimeOut {
 public:
  TimeOut(pid_t pid, std::chrono::nanoseconds after)
      : thread_([this, pid, deadline = std::chrono::steady_clock::now() +
                                       std::max(std::chrono::duration_cast<std::chrono::milliseconds>(after),
                                                std::chrono::milliseconds(0))](std::stop_token cancelled) {
          std::mutex waitLock;
          std::condition_variable_any wake;
          std::unique_lock waiting(waitLock);
          wake.wait_until(waiting, cancelled, deadline, [] { return false; });
          if (cancelled.stop_requested()) return;
          {
            std::lock_guard guard(lock_);
            if (ended_) return;
            fired_ = true;
          }
          ::kill(pid, SIGTERM);
        }) {}

  // Called once the child has ended (before it is reaped): cancels a timer that has not fired
  // and waits for one that is firing. True when the time-out fired first.
  bool endedAndFired() {
    bool fired = false;
    {
      std::lock_guard guard(lock_);
      ended_ = true;
      fired = fired_;
    }
    thread_.request_stop();
    thread_.join();
    return fired;
  }

 private:
  std::mutex lock_;
  bool ended_ = false;
  bool fired_ = false;
  std::jthread thread_;
};

}  // namespace

std::expected<CommandResult, CommandError> ProcessRunner::run(const fs::path& executable,
                                                              const std::vector<std::string>& arguments,
                                                              const std::optional<fs::path>& workingFolder,
                                                              const std::map<std::string, std::string>& environment,
                                                              std::chrono::nanoseconds timeout, std::stop_token stop) {
  const auto cannotStart = [&] { return std::unexpected(CommandError::cannotStart(executable.string())); };
  // Without a private folder for the outputs nothing is started: that is no missing program.
  const auto folderPath = newWorkFolderPath("quorvalent-run-");
  if (!folderPath) return std::unexpected(CommandError::noWorkFolder(folderPath.error().path.string()));
  const WorkFolderRemoval folder(*folderPath);
  if (!makePrivateFolder(folder.path())) {
    return std::unexpected(CommandError::noWorkFolder(folder.path().parent_path().string()));
  }
  const fs::path outputPath = folder.path() / "output";
  const fs::path errorsPath = folder.path() / "errors";
  const FileDescriptor output(createOutputFile(outputPath));
  const FileDescriptor errors(createOutputFile(errorsPath));
  if (output.get() < 0 || errors.get() < 0) return cannotStart();

  SpawnSetup setup;
  if (::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
      ::posix_spawn_file_actions_adddup2(&setup.actions, output.get(), STDOUT_FILENO) != 0 ||
      ::posix_spawn_file_actions_adddup2(&setup.actions, errors.get(), STDERR_FILENO) != 0 ||
      (workingFolder && ::posix_spawn_file_actions_addchdir_np(&setup.actions, workingFolder->c_str()) != 0)) {
    return cannotStart();
  }
  // The child starts with no blocked signal and every handler at its default, whatever the
  // calling thread blocks or the application ignores, so SIGTERM ends it and SIGPIPE works.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  if (::posix_spawnattr_setsigmask(&setup.attributes, &none) != 0 ||
      ::posix_spawnattr_setsigdefault(&setup.attributes, &all) != 0 ||
      ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0) {
    return cannotStart();
  }

  std::vector<std::string> argumentTexts{executable.string()};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environmentTexts = mergedEnvironment(environment);
  const auto argv = pointers(argumentTexts);
  const auto envp = pointers(environmentTexts);

  // A stop requested before the launch finds no process to end and does not hold the launch back.
  const bool stoppedBeforeLaunch = stop.stop_requested();
  pid_t pid = 0;
  if (::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data()) != 0) {
    return cannotStart();
  }

  std::optional<std::int32_t> status;
  bool timedOut = false;
  {
    TimeOut timer(pid, timeout);
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    if (!stoppedBeforeLaunch) onStop.emplace(stop, [pid] { ::kill(pid, SIGTERM); });
    status = waitForEnd(pid);
    timedOut = timer.endedAndFired();
  }
  // Only now, with no timer or stop left to signal it, is the pid given back.
  reap(pid);
  if (!status) return cannotStart();
  if (timedOut) return std::unexpected(CommandError::timedOut());
  return CommandResult{*status, readText(outputPath), readText(errorsPath)};
}

}  // namespace qv
