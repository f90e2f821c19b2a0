#pragma once
// The installer: puts a verified update in place of the running application. The image is
// downloaded into the installer's own work folder and checked (length, digest, signature),
// unpacked, and the application copied out of it to a hidden name beside the running one,
// checked again (signature, build) and swapped in. Nothing of the running application changes
// before the swap, and every failure removes what the install made.
//
// Linux stand-ins: the image is a squashfs archive carrying a code signature block at its end
// (which the squashfs tools ignore); it is "attached" by unpacking it with unsquashfs into the
// mount folder and "detached" by removing that folder; the application is a folder
// `<Name>.app` holding `bin/quorvalent` and `build-info.json`; the swap exchanges the two
// folders in one step (renameat2 with RENAME_EXCHANGE), so the application's path is never
// empty.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "http/http_transport.hpp"
#include "platform/command_runner.hpp"
#include "update/code_signature.hpp"
#include "update/update_error.hpp"
#include "update/update_feed.hpp"

namespace qv {

class UpdateInstalling {
 public:
  virtual ~UpdateInstalling() = default;
  // Whether the application at `app` can be replaced where it is. Never fails.
  virtual bool checkCanReplace(const std::filesystem::path& app) const = 0;
  // Blocks until the update is in place and answers `app`, or fails with what stopped it. A
  // requested stop ends the running request or command, and the install fails with that step's
  // error.
  virtual std::expected<std::filesystem::path, UpdateError> install(const AvailableUpdate& update,
                                                                    const std::filesystem::path& app,
                                                                    std::stop_token stop = {}) const = 0;
};

// What the replace check reads of the file system. Separate so that a test running as root,
// for whom every folder is writable, can still see a folder that is not.
class ReplaceProbe {
 public:
  virtual ~ReplaceProbe() = default;
  // Whether the volume holding `path` is mounted read-only; none when that cannot be read.
  virtual std::optional<bool> isReadOnlyVolume(const std::filesystem::path& path) const = 0;
  // Whether the running user may write to `path`.
  virtual bool isWritable(const std::filesystem::path& path) const = 0;
};

// statvfs and access(W_OK).
class SystemReplaceProbe final : public ReplaceProbe {
 public:
  std::optional<bool> isReadOnlyVolume(const std::filesystem::path& path) const override;
  bool isWritable(const std::filesystem::path& path) const override;
};

// Keeps nothing between installs. It owns `workFolder` (made 0700 at the start of every install
// and removed at its end), so two installs must not run at once. The folders above it are made
// 0700 where missing, and an install refuses to start (`cannotCopy`) unless they belong to the
// person or root and no one else can write them, and every link on the way to it belongs to
// the person or root and lies in such a folder: no other user can swap a checked image or
// re-point the path so that the install goes on in a folder of theirs.
// The application copied out of an image is installed only when it is a real folder (not a
// link) whose entries no one but their owner can write.
class UpdateInstaller final : public UpdateInstalling {
 public:
  UpdateInstaller(std::shared_ptr<HTTPTransport> transport, std::shared_ptr<CommandRunner> runner,
                  std::shared_ptr<const CodeSignatureChecking> signatures, UpdateRequirements requirements,
                  std::filesystem::path workFolder,
                  std::shared_ptr<const ReplaceProbe> probe = std::make_shared<SystemReplaceProbe>());

  bool checkCanReplace(const std::filesystem::path& app) const override;
  std::expected<std::filesystem::path, UpdateError> install(const AvailableUpdate& update,
                                                            const std::filesystem::path& app,
                                                            std::stop_token stop = {}) const override;

  // The steps of an install.
  // Fetches the image, stopping once the answer passes the update's size, checks its length and
  // digest, and only then writes it to `image`.
  std::expected<void, UpdateError> download(const AvailableUpdate& update, const std::filesystem::path& image,
                                            std::stop_token stop) const;
  // Unpacks the image into the mount folder, copies the item named like `app` to `staged`, and
  // removes the mount folder again; on failure `staged` is removed.
  std::expected<void, UpdateError> copyFromImage(const std::filesystem::path& image, const std::filesystem::path& app,
                                                 const std::filesystem::path& staged, std::stop_token stop) const;
  // The copy's signature satisfies the app requirement, none of its entries is writable by
  // group or others, and its build is the update's.
  std::expected<void, UpdateError> verifyApp(const std::filesystem::path& staged, std::int64_t build) const;
  void removeWorkFolder() const;

  // The image's file name: the address's last path component, decoded, when it is a plain name;
  // otherwise "update.image", so no address places the image outside the work folder.
  static std::string imageName(std::string_view address);
  // The hidden name beside the application that the copy is made under: "/Apps/Name.app" and
  // build 42 give "/Apps/.Name-42.app".
  static std::filesystem::path stagedPath(const std::filesystem::path& app, std::int64_t build);

  const std::shared_ptr<HTTPTransport> transport;
  const std::shared_ptr<CommandRunner> runner;
  const std::shared_ptr<const CodeSignatureChecking> signatures;
  const UpdateRequirements requirements;
  const std::filesystem::path workFolder;
  const std::shared_ptr<const ReplaceProbe> probe;

 private:
  std::expected<void, UpdateError> swap(const std::filesystem::path& staged, const std::filesystem::path& app,
                                        std::int64_t build) const;
};

}  // namespace qv
