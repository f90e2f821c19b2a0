#include "update/make_updates_model.hpp"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "http/http_transport.hpp"
#include "platform/process_runner.hpp"
#include "posix/home_folder.hpp"
#include "shell/app_configuration.hpp"
#include "text/base64.hpp"
#include "update/code_signature.hpp"
#include "update/update_checker.hpp"
#include "update/update_feed.hpp"
#include "update/update_installer.hpp"

namespace qv {
namespace {

// An optional sign and decimal digits only, in the signed 64-bit range.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The work folder each install empties and removes lies at "<identifier>/update" in the caches:
// the identifier must name one folder there, never the caches themselves or a folder outside.
bool isPlainFolderName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

UpdaterEnvironment UpdaterEnvironment::live() {
  return UpdaterEnvironment{std::make_shared<LiveTasks>(), std::make_shared<LiveWait>(),
                            std::make_shared<ShellRelauncher>(), static_cast<std::int32_t>(::getpid()), {}};
}

QUrl downloadPage(const QUrl& site) {
  QUrl page = site;
  QString path = page.path();
  if (!path.endsWith('/')) path += '/';
  page.setPath(path + "download");
  return page;
}

std::shared_ptr<UpdatesModel> makeUpdatesModel(const JSONObject& info, const std::optional<std::filesystem::path>& bundle,
                                               UpdaterEnvironment environment) {
  // An address with a host whose scheme is written "https" exactly (an address reads its scheme
  // in any case).
  const std::string feed = trimmedInfoString("QVTUpdateFeedURL", info);
  if (!feed.starts_with("https:") || !infoURL("QVTUpdateFeedURL", info)) return nullptr;
  const auto key = text::base64DecodedStrictly(trimmedInfoString("QVTUpdatePublicKey", info));
  if (!key || key->size() != 32) return nullptr;
  const std::string team = trimmedInfoString("QVTUpdateTeam", info);
  if (team.empty()) return nullptr;
  const std::string identifier = trimmedInfoString("CFBundleIdentifier", info);
  if (!isPlainFolderName(identifier)) return nullptr;
  const auto build = wholeNumber(trimmedInfoString("CFBundleVersion", info));
  if (!build) return nullptr;
  // A program outside a bundle (a development build) has nothing the updater could replace.
  if (!bundle) return nullptr;
  const auto caches = cacheFolder();
  if (!caches) return nullptr;

  const auto transport = std::make_shared<CurlTransport>(
      CurlTransport::Options{.httpsOnly = true, .extraCertificateFile = environment.extraCertificateFile});
  const auto installer = std::make_shared<UpdateInstaller>(
      transport, std::make_shared<ProcessRunner>(), std::make_shared<FileCodeSignatures>(*key),
      UpdateRequirements::make(team, identifier), *caches / identifier / "update");
  const QUrl site = infoURL("QVTSiteURL", info).value_or(QUrl(QString::fromUtf8(productSiteAddress)));
  UpdatesModel::Running running{trimmedInfoString("CFBundleShortVersionString", info), *build, SystemVersion::current(),
                                *bundle, environment.processID};
  return std::make_shared<UpdatesModel>(
      std::move(running), std::make_shared<UpdateChecker>(transport, feed, *key), installer,
      std::move(environment.relauncher), downloadPage(site), [] { return std::chrono::system_clock::now(); },
      std::move(environment.tasks), std::move(environment.wait));
}

}  // namespace qv
