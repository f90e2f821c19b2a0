#include "shell/startup.hpp"

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "backend/supabase_backend.hpp"
#include "device/git_checkouts.hpp"
#include "github/github_client.hpp"
#include "http/http_transport.hpp"
#include "platform/keychain_store.hpp"
#include "platform/private_folders.hpp"
#include "posix/home_folder.hpp"
#include "platform/process_runner.hpp"
#include "runtime/task_handle.hpp"
#include "settings/settings_file_store.hpp"
#include "writes/user_settings_sync.hpp"

namespace qv {

namespace {

// The keyring service under which the connected GitHub accounts are kept.
constexpr std::string_view gitHubKeyringService = "com.quorvalent.mac.github";

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

// The option of scripts/configure-build-info that writes each required key.
constexpr std::pair<std::string_view, std::string_view> configureOptions[] = {
    {"QVTSupabaseURL", "--supabase-url"}, {"QVTSupabaseKey", "--supabase-key"}, {"QVTSiteURL", "--site-url"}};

// The command that writes the missing keys, with an ellipsis where each value goes.
std::string configureCommand(const std::vector<std::string>& names) {
  std::string command = "scripts/configure-build-info";
  for (const auto& name : names) {
    for (const auto& [key, option] : configureOptions) {
      if (key == name) command += " " + std::string(option) + " \u2026";
    }
  }
  return command;
}

Startup::Failed missingKeys(const AppConfiguration::Missing& missing) {
  return {"This build does not know its backend",
          "build-info.json has no value for " + joined(missing.names) + ". Write the values of this computer with `" +
              configureCommand(missing.names) + "`, then build again."};
}

constexpr std::string_view databaseFailureTitle = "Quorvalent could not open its database";

// Failures before the store was looked for: nothing was made or changed.
Startup::Failed databaseFailure(const std::filesystem::path& home) {
  return {std::string(databaseFailureTitle),
          "The file `" + Startup::databaseFile(home).string() + "` could not be opened or brought up to "
          "date. Nothing of yours was changed. Check that the folder can be written to, then start the app again."};
}

// The mode of the store's folder or file, links followed; none when it cannot be read.
std::optional<mode_t> modeOf(const std::filesystem::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_mode & 07777;
}

// The command that takes the write access of others, and of the folder's group where it holds
// another user, away; none where that would not do (the folder is another user's).
std::optional<std::string> writeAccessRemoval(const std::filesystem::path& folder) {
  struct stat info{};
  if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
  const bool othersMayWrite = (info.st_mode & S_IWOTH) != 0;
  info.st_mode &= ~S_IWOTH;
  const bool groupMayWrite = (info.st_mode & S_IWGRP) != 0 && anotherUserCanWriteInto(folder, info);
  info.st_mode &= ~S_IWGRP;  // the mask of an access ACL: no entry under it may write then
  if (anotherUserCanWriteInto(folder, info) || (!othersMayWrite && !groupMayWrite)) return std::nullopt;
  const std::string who = std::string(groupMayWrite ? "g" : "") + (othersMayWrite ? "o" : "");
  // Quoted for the shell where the path holds more than letters, digits and `/._+-`.
  std::string path = folder.string();
  if (path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-") !=
      std::string::npos) {
    std::string quoted = "'";
    for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    path = quoted + "'";
  }
  return "chmod " + who + "-w " + path;
}

// What a failed open changed of the person's. Opening makes the person's folder private before
// it looks inside, and the store's file before it moves the store into a new file.
struct OpeningChanged {
  bool folder = false;  // made the person's alone
  bool file = false;    // its mode narrowed to 0600
};

// What the person learns of a store that did not open: which folder, file or link stands in the
// way and why, or that another process holds it locked, and what opening changed.
Startup::Failed databaseFailure(const std::filesystem::path& home, const DeviceStoreError& error,
                                OpeningChanged changed) {
  const std::filesystem::path file = Startup::databaseFile(home);
  const std::filesystem::path folder = file.parent_path();
  if (const auto* notOwned = std::get_if<DeviceStoreNotOwned>(&error)) {
    const bool isFolder = notOwned->path == folder;
    const std::string which = isFolder ? "The folder `" + notOwned->path.string() + "`"
                                       : "The file `" + notOwned->path.string() + "` in the folder `" +
                                             notOwned->path.parent_path().string() + "`";
    return {std::string(databaseFailureTitle),
            which + " belongs to another user (user id " + std::to_string(notOwned->owner) +
                "), who could change or remove what it holds, so Quorvalent does not use it. Nothing in it was "
                "changed. Make the " + (isFolder ? "folder" : "file") + " yours or move it aside, then start the "
                "app again."};
  }
  if (const auto* link = std::get_if<DeviceStoreLinkNotPrivate>(&error)) {
    return {std::string(databaseFailureTitle),
            "The link `" + link->link.string() + "` leads into a folder that another user could change, so "
            "Quorvalent does not follow it. Nothing was changed through it. Make it lead into a folder only you can "
            "change, or move it aside, then start the app again."};
  }
  if (const auto* open = std::get_if<DeviceStoreFolderNotPrivate>(&error)) {
    const auto command = writeAccessRemoval(open->folder);
    return {std::string(databaseFailureTitle),
            "Other users can add files to the folder `" + open->folder.string() + "` or change what it holds, so "
            "Quorvalent keeps no database in it or below it. Nothing in it was changed. " +
                (command ? "Take their write access away, for example with `" + *command + "`, then start the app "
                           "again."
                         : std::string("Ask its owner to let only you write to it, then start the app again."))};
  }
  if (const auto* missing = std::get_if<DeviceStoreMissing>(&error)) {
    return {std::string(databaseFailureTitle),
            "The folder `" + missing->folder.string() + "` was open to other users and held no database: another "
            "user may have removed it. The folder is now yours alone. Start the app again to begin with a new "
            "database."};
  }
  const auto* sqlite = std::get_if<SQLiteError>(&error);
  const bool locked = sqlite && sqlite->isLockHeldElsewhere();
  if (!locked && !changed.folder && !changed.file) return databaseFailure(home);
  std::string text = "The file `" + file.string() + "` could not be opened or brought up to date" +
                     (locked ? ", because another process holds a lock on it." : ".");
  const std::string nothingElse = "; nothing else of yours was changed.";
  if (changed.folder && changed.file) {
    text += " Its folder `" + folder.string() + "` was made yours alone, and so was the file (its mode is now 0600)" +
            nothingElse;
  } else if (changed.folder) {
    text += " Its folder `" + folder.string() + "` was made yours alone" + nothingElse;
  } else if (changed.file) {
    text += " The file was made yours alone (its mode is now 0600)" + nothingElse;
  } else {
    text += " Nothing of yours was changed.";
  }
  text += locked ? " End the other process that has the file open, then start the app again."
                 : " Check that the folder can be written to, then start the app again.";
  return {std::string(databaseFailureTitle), std::move(text)};
}

}  // namespace

Startup::Environment Startup::Environment::live(JSONObject info) {
  Environment environment;
  environment.info = std::move(info);
  environment.home = homeFolder();
  environment.tasks = std::make_shared<LiveTasks>();
  environment.wait = std::make_shared<LiveWait>();
  return environment;
}

Startup::Startup(Environment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      navigation_(std::make_unique<Navigation>()),
      outcome_(makeOutcome(environment_)) {
  const auto* ready = std::get_if<Ready>(&outcome_);
  if (!ready) return;
  gitHubSecrets_ = ready->gitHubSecrets;
  checking_ = TaskHandle::start([app = ready->app, wait = environment_.wait](std::stop_token stop) -> QCoro::Task<void> {
    auto running = app->start(checkInterval, *wait, stop);
    co_await running;
  });
}

Startup::Startup(Outcome outcome, QObject* parent)
    : QObject(parent), navigation_(std::make_unique<Navigation>()), outcome_(std::move(outcome)) {}

Startup::~Startup() {
  environment_.quitting.request_stop();
  if (checking_) checking_->cancel();
  // A renewal running apart from the executor, which waits for its own calls as it goes.
  if (const auto* ready = std::get_if<Ready>(&outcome_); ready && ready->backend) ready->backend->awaitSessionRenewal();
}

const std::shared_ptr<AppModel>& Startup::app() const {
  static const std::shared_ptr<AppModel> none;
  const auto* ready = std::get_if<Ready>(&outcome_);
  return ready ? ready->app : none;
}

std::filesystem::path Startup::databaseFile(const std::filesystem::path& home) {
  return home / ".quorvalent" / "device.sqlite";
}

Startup::Outcome Startup::makeOutcome(const Environment& environment) {
  auto configuration = AppConfiguration::load(environment.info);
  if (!configuration) return missingKeys(configuration.error());
  // Without a home folder the database would land wherever the program was started from.
  if (environment.home.empty() || !environment.home.is_absolute()) return databaseFailure(environment.home);
  const std::filesystem::path file = databaseFile(environment.home);
  const auto folderBefore = modeOf(file.parent_path());
  const auto fileBefore = modeOf(file);
  auto ready = makeAppModel(*configuration, environment);
  if (!ready) {
    const auto folderAfter = modeOf(file.parent_path());
    const auto fileAfter = modeOf(file);
    return databaseFailure(environment.home, ready.error(),
                           {.folder = folderBefore && folderAfter && *folderBefore != *folderAfter,
                            .file = fileBefore && fileAfter && *fileBefore != *fileAfter});
  }
  return std::move(*ready);
}

std::expected<Startup::Ready, DeviceStoreError> Startup::makeAppModel(const AppConfiguration& configuration,
                                                                      const Environment& environment) {
  // One transport serves the backend and GitHub; it keeps nothing on disk, and quitting stops it.
  auto transport = std::make_shared<CurlTransport>(CurlTransport::Options{
      .closing = environment.quitting.get_token(), .closingGrace = environment.renewalGrace});
  auto backend = std::make_shared<SupabaseBackend>(configuration.supabaseURL.toString().toStdString(),
                                                   configuration.supabaseKey, environment.sessionStore, transport);
  GitHubClient gitHub(transport, environment.gitHubAPI, environment.gitHubWeb,
                      [] { return std::chrono::system_clock::now(); });
  auto secrets = std::make_shared<KeychainStore>(std::string(gitHubKeyringService));
  auto device = DeviceStore::open(databaseFile(environment.home));
  if (!device) return std::unexpected(device.error());
  const auto systemNow = [] {
    return std::chrono::time_point_cast<SystemTime::duration>(std::chrono::system_clock::now());
  };
  // Made here, written only when a settings file is first replaced.
  SettingsFileStore files(environment.home / ".quorvalent" / "backups", systemNow);
  ThisDevice thisDevice = ThisDevice::current(environment.info, environment.machineInfo);
  GitCheckouts git(std::make_shared<ProcessRunner>(), GitCheckouts::defaultGitURL(), ".claude/settings.json");
  auto syncServices = AppModel::liveRepositorySyncServices(backend, gitHub);
  auto app = std::make_shared<AppModel>(
      backend, std::move(gitHub), *secrets, configuration.gitHubClientID, configuration.gitHubAppName,
      std::move(*device), std::move(files), configuration.siteURL, environment.home / ".claude" / "settings.json",
      std::move(git), std::move(thisDevice), std::move(syncServices), [] { return std::chrono::system_clock::now(); },
      *environment.tasks);
  return Ready{std::move(secrets), std::move(app), std::move(backend)};
}

}  // namespace qv
