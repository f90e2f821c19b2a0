#pragma once
// The updater built from the build information: only a build carrying valid update keys, run
// from a bundle, has one. Anything missing or invalid leaves the application without an
// updater, quietly.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "json/json_value.hpp"
#include "runtime/tasks.hpp"
#include "runtime/wait.hpp"
#include "update/app_relauncher.hpp"
#include "update/updates_model.hpp"

namespace qv {

// What the updater takes from the running system beside the build information.
struct UpdaterEnvironment {
  std::shared_ptr<Tasks> tasks;
  std::shared_ptr<Wait> wait;
  std::shared_ptr<const AppRelaunching> relauncher;
  std::int32_t processID = 0;
  // A PEM file of certificates trusted beside the system's (tests); empty for none.
  std::string extraCertificateFile;

  // A thread-pool executor, a wait on the boot clock, the shell relauncher and this process;
  // make it on the user-interface thread.
  static UpdaterEnvironment live();
};

// The model over the checker, the installer (its work folder "<identifier>/update" in the
// person's cache folder) and the relauncher, all sharing one https-only transport; none unless
// the feed is an https address, the key 32 bytes of strict Base64, the team not empty, the
// identifier a plain folder name, the build a whole number and `bundle` present.
std::shared_ptr<UpdatesModel> makeUpdatesModel(const JSONObject& info, const std::optional<std::filesystem::path>& bundle,
                                               UpdaterEnvironment environment = UpdaterEnvironment::live());

// `site` with "download" appended as one path component.
QUrl downloadPage(const QUrl& site);

}  // namespace qv
