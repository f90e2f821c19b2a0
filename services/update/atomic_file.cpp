#include "update/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "posix/file_descriptor.hpp"

namespace qv {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::expected<void, std::error_code> writeFileAtomically(const std::filesystem::path& path,
                                                         std::initializer_list<std::string_view> pieces, mode_t mode) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string staged = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  FileDescriptor file(::mkstemp(staged.data()));
  if (file.get() < 0) return std::unexpected(lastError());
  std::error_code error;
  bool written = ::fchmod(file.get(), mode) == 0;
  for (const std::string_view piece : pieces) written = written && writeAll(file.get(), piece);
  written = written && ::fsync(file.get()) == 0;
  if (!written) error = lastError();
  if (!file.close() && written) {
    written = false;
    error = lastError();
  }
  if (written && ::rename(staged.c_str(), path.c_str()) != 0) {
    written = false;
    error = lastError();
  }
  if (!written) {
    ::unlink(staged.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace qv
