#pragma once
// What an install test stands on: a signed application of build 41 in an applications folder,
// update archives packed with mksquashfs and signed as a release would sign them, served over
// loopback TLS, and the real process runner behind a recording wrapper.

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "http/http_transport.hpp"
#include "platform/process_runner.hpp"
#include "settings/content_fingerprint.hpp"
#include "support/temporary_folder.hpp"
#include "support/update/signing_kit.hpp"
#include "support/update/tls_server.hpp"
#include "update/update_installer.hpp"

namespace qv::test {

// Runs commands for real and remembers each; the executables in `failing` answer status 1
// without running.
class RecordingRunner final : public CommandRunner {
 public:
  struct Call {
    std::string executable;
    std::vector<std::string> arguments;
  };

  std::expected<CommandResult, CommandError> run(const std::filesystem::path& executable,
                                                 const std::vector<std::string>& arguments,
                                                 const std::optional<std::filesystem::path>& workingFolder,
                                                 const std::map<std::string, std::string>& environment,
                                                 std::chrono::nanoseconds timeout, std::stop_token stop = {}) override {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({executable.string(), arguments});
    }
    if (failing.contains(executable.string())) return CommandResult{1, "", "failing on purpose"};
    return runner_.run(executable, arguments, workingFolder, environment, timeout, std::move(stop));
  }

  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> executables() {
    std::vector<std::string> names;
    for (const Call& call : calls()) names.push_back(call.executable);
    return names;
  }

  std::set<std::string> failing;

 private:
  ProcessRunner runner_;
  std::mutex mutex_;
  std::vector<Call> calls_;
};

// Every entry under `root` with its type, mode and bytes or link target, to tell that nothing
// changed.
inline std::map<std::string, std::string> treeOf(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  if (!fs::exists(fs::symlink_status(root))) return tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::file_status status = it->symlink_status();
    std::string& entry = tree[it->path().lexically_relative(root).string()];
    entry = std::to_string(static_cast<int>(status.type())) + " " + std::to_string(static_cast<int>(status.permissions()));
    if (fs::is_symlink(status)) entry += " -> " + fs::read_symlink(it->path()).string();
    else if (fs::is_regular_file(status)) entry += " " + readFile(it->path());
  }
  return tree;
}

class InstallFixture {
 public:
  InstallFixture() {
    makeBundle(app(), "#!/bin/sh\necho 41\n", "41");
    kit.signBundle(app());
    // Counted before routing, so the count is whole by the time an answer arrives.
    tls.server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requests;
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }

  std::filesystem::path applications() const { return root.path() / "Applications"; }
  std::filesystem::path app() const { return applications() / "Quorvalent.app"; }
  std::filesystem::path workFolder() const { return root.path() / "cache" / "com.quorvalent.app" / "update"; }

  // An update archive holding `name` of `build`, signed by `by` (notarized) as a release is.
  std::string archive(std::string_view build, const SigningKit& by, std::string_view name = "Quorvalent.app") {
    const std::filesystem::path source = root.path() / ("source-" + std::to_string(archives)) / name;
    makeBundle(source, "#!/bin/sh\necho " + std::string(build) + "\n", build);
    by.signBundle(source);
    const std::string bytes = pack(source.parent_path(), by);
    std::filesystem::remove_all(source.parent_path());
    return bytes;
  }

  // An update archive of what the folder holds, signed by `by` (notarized) as a release is.
  std::string pack(const std::filesystem::path& content, const SigningKit& by) {
    const std::filesystem::path image = root.path() / ("archive-" + std::to_string(archives++) + ".image");
    const auto packed = ProcessRunner().run("/usr/bin/mksquashfs",
                                            {content.string(), image.string(), "-all-root", "-reproducible",
                                             "-noappend", "-no-progress"},
                                            std::nullopt, {}, std::chrono::seconds(120));
    if (!packed || packed->status != 0) std::abort();
    by.signImage(image);
    const std::string bytes = readFile(image);
    std::filesystem::remove(image);
    return bytes;
  }

  // Serves the bytes at the path and describes them as build 42 there.
  AvailableUpdate serve(const std::string& bytes, const std::string& path = "/Quorvalent-42.image") {
    tls.server.Get(path, [bytes](const httplib::Request&, httplib::Response& response) {
      response.set_content(bytes, "application/octet-stream");
    });
    return describe(bytes, path);
  }
  AvailableUpdate describe(const std::string& bytes, const std::string& path = "/Quorvalent-42.image") const {
    return AvailableUpdate{"2.2.0", 42, "2.31", tls.url(path), static_cast<std::int64_t>(bytes.size()),
                           hexDigest(sha256(bytes)), "Notes"};
  }

  UpdateInstaller installer(std::shared_ptr<const ReplaceProbe> probe = std::make_shared<SystemReplaceProbe>()) const {
    return installerAt(workFolder(), std::move(probe));
  }
  // An installer whose work folder is `folder`.
  UpdateInstaller installerAt(const std::filesystem::path& folder,
                              std::shared_ptr<const ReplaceProbe> probe = std::make_shared<SystemReplaceProbe>()) const {
    auto transport = std::make_shared<CurlTransport>(
        CurlTransport::Options{.httpsOnly = true, .extraCertificateFile = tls.certificate.certificatePath()});
    return UpdateInstaller(transport, runner, std::make_shared<FileCodeSignatures>(kit.signatures()),
                           kit.requirements(), folder, std::move(probe));
  }

  SigningKit kit;
  TemporaryFolder root;
  LoopbackTLSServer tls;
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
  std::atomic<int> requests = 0;
  int archives = 0;
};

}  // namespace qv::test
