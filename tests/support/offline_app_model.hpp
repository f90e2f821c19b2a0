#pragma once
// The application model that view tests and benchmarks run over: its backend and GitHub are the
// caller's own, its files live below a scratch folder, and nothing else it makes reaches the
// network.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "backend/backend.hpp"
#include "github/github_client.hpp"
#include "http/http_transport.hpp"
#include "platform/process_runner.hpp"
#include "platform/secret_store.hpp"
#include "runtime/tasks.hpp"
#include "shell/app_model.hpp"

namespace qv::test {

// A GitHub on a closed local port, for callers that never ask it anything.
inline GitHubClient unreachableGitHub() {
  return GitHubClient(std::make_shared<CurlTransport>(), "http://127.0.0.1:9", "http://127.0.0.1:9");
}

// Its repository models sync through the live services unless the caller gives others.
inline std::shared_ptr<AppModel> makeOfflineAppModel(std::shared_ptr<Backend> backend, GitHubClient github,
                                                     SecretStore& secrets, const std::filesystem::path& root,
                                                     Tasks& tasks, std::string appName = "quorvalent-app",
                                                     AppModel::RepositorySyncServices syncServices = {}) {
  if (!syncServices) syncServices = AppModel::liveRepositorySyncServices(backend, github);
  return std::make_shared<AppModel>(
      std::move(backend), std::move(github), secrets, "Iv1.app", std::move(appName),
      *DeviceStore::open(root / "device" / "device.sqlite"),
      SettingsFileStore(root / "backups",
                        [] { return std::chrono::time_point_cast<SystemTime::duration>(std::chrono::system_clock::now()); }),
      QUrl("https://quorvalent.example"), root / "home" / ".claude" / "settings.json",
      GitCheckouts(std::make_shared<ProcessRunner>()), ThisDevice{"Ana's laptop", "1.2.3"}, std::move(syncServices),
      [] { return std::chrono::system_clock::now(); }, tasks);
}

}  // namespace qv::test
