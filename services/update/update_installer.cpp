#include "update/update_installer.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>

#include "json/json_value.hpp"
#include "platform/private_folders.hpp"
#include "settings/content_fingerprint.hpp"
#include "update/atomic_file.hpp"
#include "update/code_signature_format.hpp"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr auto requestTimeout = std::chrono::seconds(60);
constexpr auto copyTimeout = std::chrono::seconds(120);
constexpr auto detachTimeout = std::chrono::seconds(60);

// Removes the item and everything in it, ignoring any failure.
void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return std::nullopt;
    decoded.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
    i += 2;
  }
  return decoded;
}

// The path of an address: after the scheme and authority, before any query or fragment.
std::string_view addressPath(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos) {
    address.remove_prefix(scheme + 3);
    const std::size_t slash = address.find('/');
    return slash == std::string_view::npos ? std::string_view() : address.substr(slash);
  }
  return address;
}

bool succeeded(const std::expected<CommandResult, CommandError>& result) { return result && result->status == 0; }

// The application's path without a trailing separator, so that its file name is the bundle's.
fs::path bundlePath(const fs::path& app) {
  fs::path path = app.lexically_normal();
  return path.has_filename() ? path : path.parent_path();
}

}  // namespace

std::optional<bool> SystemReplaceProbe::isReadOnlyVolume(const fs::path& path) const {
  struct statvfs volume{};
  if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
  return (volume.f_flag & ST_RDONLY) != 0;
}

bool SystemReplaceProbe::isWritable(const fs::path& path) const { return ::access(path.c_str(), W_OK) == 0; }

UpdateInstaller::UpdateInstaller(std::shared_ptr<HTTPTransport> transport, std::shared_ptr<CommandRunner> runner,
                                 std::shared_ptr<const CodeSignatureChecking> signatures,
                                 UpdateRequirements requirements, fs::path workFolder,
                                 std::shared_ptr<const ReplaceProbe> probe)
    : transport(std::move(transport)),
      runner(std::move(runner)),
      signatures(std::move(signatures)),
      requirements(std::move(requirements)),
      workFolder(std::move(workFolder)),
      probe(std::move(probe)) {}

bool UpdateInstaller::checkCanReplace(const fs::path& app) const {
  std::error_code error;
  const fs::path resolved = fs::canonical(app, error);
  if (error) return false;
  // A translocated copy is a read-only stand-in that replacing would not reach.
  if (resolved.string().find("/AppTranslocation/") != std::string::npos) return false;
  const auto readOnly = probe->isReadOnlyVolume(resolved);
  if (!readOnly || *readOnly) return false;
  return probe->isWritable(resolved.parent_path()) && probe->isWritable(resolved);
}

std::string UpdateInstaller::imageName(std::string_view address) {
  const std::string_view path = addressPath(address);
  const std::size_t slash = path.rfind('/');
  const auto name = percentDecoded(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // "mount" is where the image is unpacked.
  if (!name || name->empty() || *name == "." || *name == ".." || *name == "mount" ||
      name->find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    return "update.image";
  }
  return *name;
}

fs::path UpdateInstaller::stagedPath(const fs::path& app, std::int64_t build) {
  const fs::path bundle = bundlePath(app);
  return bundle.parent_path() / ("." + bundle.stem().string() + "-" + std::to_string(build) + ".app");
}

std::expected<fs::path, UpdateError> UpdateInstaller::install(const AvailableUpdate& update, const fs::path& app,
                                                              std::stop_token stop) const {
  if (!checkCanReplace(app)) return std::unexpected(UpdateError::cannotReplace(app));

  // The checked image must stay the installed one: no one else may be able to swap it, so the
  // folders above the work folder, and the links that lead there, must be the person's alone.
  // Nothing is removed in one that is not.
  if (!createPrivateFolders(workFolder.parent_path()) || !isChangeableOnlyByTheUser(workFolder.parent_path())) {
    return std::unexpected(UpdateError::cannotCopy());
  }
  removeQuietly(workFolder);
  if (!makePrivateFolder(workFolder)) {
    removeWorkFolder();
    return std::unexpected(UpdateError::cannotCopy());
  }

  const fs::path image = workFolder / imageName(update.address);
  if (auto downloaded = download(update, image, stop); !downloaded) {
    removeWorkFolder();
    return std::unexpected(downloaded.error());
  }
  if (!signatures->satisfies(image, requirements.image)) {
    removeWorkFolder();
    return std::unexpected(UpdateError::imageNotTrusted());
  }

  // A leftover of an earlier install must not stand in the copy's way.
  const fs::path staged = stagedPath(app, update.build);
  removeQuietly(staged);
  if (auto copied = copyFromImage(image, app, staged, stop); !copied) {
    removeWorkFolder();
    return std::unexpected(copied.error());
  }

  auto placed = verifyApp(staged, update.build);
  if (placed) placed = swap(staged, app, update.build);
  if (!placed) {
    removeQuietly(staged);
    removeWorkFolder();
    return std::unexpected(placed.error());
  }
  removeWorkFolder();
  return app;
}

std::expected<void, UpdateError> UpdateInstaller::download(const AvailableUpdate& update, const fs::path& image,
                                                           std::stop_token stop) const {
  HTTPRequest request;
  request.url = update.address;
  request.method = "GET";
  request.timeout = requestTimeout;
  request.stop = std::move(stop);
  // An answer longer than the update is wrong however long it goes on: one byte past the size
  // is enough to tell.
  request.bodyLimit = static_cast<std::size_t>(update.size) + 1;
  const auto answer = transport->send(request);
  if (!answer) return std::unexpected(UpdateError::cannotFetch());
  if (answer->status != 200) return std::unexpected(UpdateError::cannotFetch(answer->status));
  if (answer->body.size() != static_cast<std::uint64_t>(update.size) || hexDigest(sha256(answer->body)) != update.sha256) {
    return std::unexpected(UpdateError::imageDiffers());
  }
  if (!writeFileAtomically(image, {answer->body}, 0600)) return std::unexpected(UpdateError::cannotCopy());
  return {};
}

std::expected<void, UpdateError> UpdateInstaller::copyFromImage(const fs::path& image, const fs::path& app,
                                                                const fs::path& staged, std::stop_token stop) const {
  const fs::path mount = workFolder / "mount";
  const auto attached = runner->run("/usr/bin/unsquashfs", {"-no-xattrs", "-d", mount.string(), image.string()},
                                    std::nullopt, {}, copyTimeout, stop);
  if (!succeeded(attached)) return std::unexpected(UpdateError::cannotOpenImage());

  // The application is found by its name alone. A link of that name is no application: what
  // it points to lies outside the image, and copied, the link itself would be installed.
  const fs::path source = mount / bundlePath(app).filename();
  std::optional<UpdateError> pending;
  std::error_code error;
  const fs::file_status found = fs::symlink_status(source, error);
  if (!fs::exists(found) || fs::is_symlink(found) || !fs::is_directory(fs::symlink_status(mount, error))) {
    pending = UpdateError::noAppInImage();
  } else if (!succeeded(runner->run("/usr/bin/cp", {"-a", "-T", "--", source.string(), staged.string()},
                                    std::nullopt, {}, copyTimeout, stop))) {
    pending = UpdateError::cannotCopy();
  }

  // A failed detach never fails the install; the forced one makes every folder writable first.
  if (!succeeded(runner->run("/bin/rm", {"-rf", "--", mount.string()}, std::nullopt, {}, detachTimeout, stop))) {
    runner->run("/bin/sh", {"-c", R"(chmod -R u+w -- "$1"; rm -rf -- "$1")", "sh", mount.string()}, std::nullopt, {},
                detachTimeout, stop);
  }
  if (pending) {
    removeQuietly(staged);
    return std::unexpected(*pending);
  }
  return {};
}

std::expected<void, UpdateError> UpdateInstaller::verifyApp(const fs::path& staged, std::int64_t build) const {
  if (!signatures->satisfies(staged, requirements.app)) return std::unexpected(UpdateError::appNotTrusted());
  // The signature covers execute bits only: a folder or file that others could write after the
  // install would let them change the program.
  if (!CodeSignature::writableOnlyByOwner(staged)) return std::unexpected(UpdateError::appNotTrusted());
  const auto text = CodeSignature::readSmallFile(staged / "build-info.json", 1024 * 1024);
  const auto info = JSONValue::parse(text.value_or(""));
  const JSONObject* object = info ? info->ifObject() : nullptr;
  const JSONValue* version = object ? object->getValue("CFBundleVersion") : nullptr;
  // Only the plain decimal text of the build passes: "042" and "42.0" do not.
  if (version == nullptr || !version->isString() || *version->ifString() != std::to_string(build)) {
    return std::unexpected(UpdateError::appNotTrusted());
  }
  return {};
}

std::expected<void, UpdateError> UpdateInstaller::swap(const fs::path& staged, const fs::path& app,
                                                       std::int64_t build) const {
  const fs::path target = bundlePath(app);
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    removeQuietly(staged);  // the old application, now under the hidden name
    return {};
  }
  if (errno != EINVAL) return std::unexpected(UpdateError::cannotCopy());
  // A file system that cannot exchange: the application goes aside while the copy moves in,
  // and comes back when that fails.
  const fs::path aside = target.parent_path() / ("." + target.stem().string() + "-" + std::to_string(build) + "-old.app");
  removeQuietly(aside);
  if (::rename(target.c_str(), aside.c_str()) != 0) return std::unexpected(UpdateError::cannotCopy());
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    ::rename(aside.c_str(), target.c_str());
    return std::unexpected(UpdateError::cannotCopy());
  }
  removeQuietly(aside);
  return {};
}

void UpdateInstaller::removeWorkFolder() const { removeQuietly(workFolder); }

}  // namespace qv
