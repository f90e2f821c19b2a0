#include "update/code_signature_format.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "json/json_record.hpp"
#include "json/json_writer.hpp"
#include "posix/file_descriptor.hpp"
#include "settings/content_fingerprint.hpp"

namespace qv::CodeSignature {

namespace fs = std::filesystem;

namespace {

// A block is a few kilobytes; anything longer is not read.
constexpr std::uint64_t blockLimit = 64 * 1024;

bool readExactly(int fd, char* data, std::size_t length, off_t offset) {
  while (length > 0) {
    const ssize_t count = ::pread(fd, data, length, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    data += count;
    length -= static_cast<std::size_t>(count);
    offset += count;
  }
  return true;
}

std::optional<std::string> stringMember(const JSONObject& object, std::string_view key) {
  const JSONValue* value = object.getValue(key);
  if (value == nullptr || !value->isString()) return std::nullopt;
  return *value->ifString();
}

std::string_view typeName(ManifestEntry::Type type) {
  switch (type) {
    case ManifestEntry::Type::file: return "file";
    case ManifestEntry::Type::link: return "link";
    case ManifestEntry::Type::folder: return "folder";
  }
  return "file";
}

// Whether `inner` is `outer` or lies below it; both canonical.
bool isInside(const fs::path& inner, const fs::path& outer) {
  const auto [end, _] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end == outer.end();
}

}  // namespace

std::string Certificate::message() const { return std::string(format) + " certificate\n" + team + "\n" + key; }

JSONValue Certificate::json() const { return JSONObject{{"team", team}, {"key", key}, {"signature", signature}}; }

std::optional<Certificate> Certificate::fromJSON(const JSONValue& value) {
  JSONRecordReader reader(value);
  Certificate certificate{reader.string("team"), reader.string("key"), reader.string("signature")};
  if (reader.failed()) return std::nullopt;
  return certificate;
}

std::string_view rawValue(Kind kind) { return kind == Kind::image ? "image" : "bundle"; }

std::string Block::message() const {
  return std::string(format) + "\n" + std::string(rawValue(kind)) + "\n" + identifier + "\n" + digest;
}

JSONValue Block::json() const {
  JSONObject object{{"format", std::string(format)}, {"kind", std::string(rawValue(kind))}, {"identifier", identifier},
                    {"digest", digest},              {"certificate", certificate.json()},  {"signature", signature}};
  if (notarization) object.setValue(JSONValue(*notarization), "notarization");
  return object;
}

std::optional<Block> Block::fromJSON(std::string_view text) {
  const auto value = JSONValue::parse(text);
  if (!value) return std::nullopt;
  JSONRecordReader reader(*value);
  const std::string blockFormat = reader.string("format");
  const std::string kind = reader.string("kind");
  Block block;
  block.identifier = reader.string("identifier");
  block.digest = reader.string("digest");
  const JSONValue* certificate = reader.required("certificate");
  block.signature = reader.string("signature");
  block.notarization = reader.optionalString("notarization");
  if (reader.failed() || blockFormat != format || (kind != "image" && kind != "bundle")) return std::nullopt;
  block.kind = kind == "image" ? Kind::image : Kind::bundle;
  auto read = Certificate::fromJSON(*certificate);
  if (!read) return std::nullopt;
  block.certificate = std::move(*read);
  return block;
}

std::expected<std::vector<ManifestEntry>, std::string> bundleEntries(const fs::path& root) {
  std::error_code error;
  const fs::path base = fs::canonical(root, error);
  if (error) return std::unexpected("cannot read the bundle " + root.string());
  std::vector<ManifestEntry> entries;
  fs::recursive_directory_iterator walk(base, error), end;
  for (; !error && walk != end; walk.increment(error)) {
    const fs::path& path = walk->path();
    const std::string relative = path.lexically_relative(base).generic_string();
    if (relative == signatureFolder) {
      walk.disable_recursion_pending();
      continue;
    }
    const fs::file_status status = walk->symlink_status(error);
    if (error) break;
    ManifestEntry entry{relative};
    switch (status.type()) {
      case fs::file_type::directory: entry.type = ManifestEntry::Type::folder; break;
      case fs::file_type::regular: {
        auto digest = fileDigest(path);
        if (!digest) return std::unexpected("cannot read " + relative);
        entry.sha256 = std::move(*digest);
        entry.executable = (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec |
                                                    fs::perms::others_exec)) != fs::perms::none;
        break;
      }
      case fs::file_type::symlink: {
        entry.type = ManifestEntry::Type::link;
        entry.target = fs::read_symlink(path, error).string();
        if (error) return std::unexpected("cannot read the link " + relative);
        if (entry.target.empty() || entry.target.starts_with('/')) {
          return std::unexpected("the link " + relative + " points to an absolute path");
        }
        // Inside by name as well as resolved: a target that climbs out and comes back in through
        // the bundle's own name would lead elsewhere once the bundle is moved or renamed.
        const fs::path named = (fs::path(relative).parent_path() / entry.target).lexically_normal();
        const fs::path resolved = fs::canonical(path, error);
        if (error || named.empty() || *named.begin() == ".." || !isInside(resolved, base)) {
          error.clear();
          return std::unexpected("the link " + relative + " does not resolve inside the bundle");
        }
        break;
      }
      default: return std::unexpected(relative + " is a device, socket or pipe");
    }
    entries.push_back(std::move(entry));
  }
  if (error) return std::unexpected("cannot read the bundle " + root.string());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return entries;
}

std::expected<void, std::string> writableOnlyByOwner(const fs::path& root) {
  const auto othersMayWrite = [](const fs::file_status& status) {
    return !fs::is_symlink(status) &&
           (status.permissions() & (fs::perms::group_write | fs::perms::others_write)) != fs::perms::none;
  };
  std::error_code error;
  const fs::file_status top = fs::symlink_status(root, error);
  if (error || !fs::is_directory(top)) return std::unexpected(root.string() + " is not a folder");
  if (othersMayWrite(top)) return std::unexpected(root.string() + " is writable by group or others");
  fs::recursive_directory_iterator walk(root, error), end;
  for (; !error && walk != end; walk.increment(error)) {
    const fs::file_status status = walk->symlink_status(error);
    if (error) break;
    if (othersMayWrite(status)) {
      return std::unexpected(walk->path().lexically_relative(root).generic_string() + " is writable by group or others");
    }
  }
  if (error) return std::unexpected("cannot read the bundle " + root.string());
  return {};
}

std::string manifestText(const std::vector<ManifestEntry>& entries) {
  JSONValue::Array list;
  list.reserve(entries.size());
  for (const ManifestEntry& entry : entries) {
    JSONObject item{{"path", entry.path}, {"type", std::string(typeName(entry.type))}};
    if (entry.type == ManifestEntry::Type::file) {
      item.setValue(JSONValue(entry.sha256), "sha256");
      item.setValue(JSONValue(entry.executable), "executable");
    } else if (entry.type == ManifestEntry::Type::link) {
      item.setValue(JSONValue(entry.target), "target");
    }
    list.emplace_back(std::move(item));
  }
  return compactJSON(JSONObject{{"format", std::string(format)}, {"entries", std::move(list)}});
}

std::optional<std::vector<ManifestEntry>> readManifest(std::string_view text) {
  const auto value = JSONValue::parse(text);
  if (!value) return std::nullopt;
  JSONRecordReader reader(*value);
  const std::string manifestFormat = reader.string("format");
  const JSONValue::Array& list = reader.array("entries");
  if (reader.failed() || manifestFormat != format) return std::nullopt;
  std::vector<ManifestEntry> entries;
  entries.reserve(list.size());
  for (const JSONValue& item : list) {
    const JSONObject* object = item.ifObject();
    if (object == nullptr) return std::nullopt;
    const auto path = stringMember(*object, "path");
    const auto type = stringMember(*object, "type");
    if (!path || !type) return std::nullopt;
    ManifestEntry entry{*path};
    if (*type == "file") {
      const auto digest = stringMember(*object, "sha256");
      const JSONValue* executable = object->getValue("executable");
      if (!digest || executable == nullptr || !executable->isBool()) return std::nullopt;
      entry.sha256 = *digest;
      entry.executable = *executable->ifBool();
    } else if (*type == "link") {
      const auto target = stringMember(*object, "target");
      if (!target) return std::nullopt;
      entry.type = ManifestEntry::Type::link;
      entry.target = *target;
    } else if (*type == "folder") {
      entry.type = ManifestEntry::Type::folder;
    } else {
      return std::nullopt;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::string> fileDigest(const fs::path& path, std::optional<std::uint64_t> length) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (file.get() < 0) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  // Not zeroed: most files of a bundle are small, and clearing the buffer would cost more than
  // hashing them.
  constexpr std::size_t bufferSize = 256 * 1024;
  const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
  std::uint64_t left = length.value_or(UINT64_MAX);
  while (left > 0) {
    const ssize_t count = ::read(file.get(), buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, left)));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) {
      if (length) return std::nullopt;  // shorter than asked
      break;
    }
    EVP_DigestUpdate(context.get(), buffer.get(), static_cast<std::size_t>(count));
    left -= static_cast<std::uint64_t>(count);
  }
  SHA256Digest digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1) return std::nullopt;
  return hexDigest(digest);
}

std::optional<ImageTrailer> readImageTrailer(const fs::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info{};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  constexpr std::uint64_t tail = 8 + imageMagic.size();
  if (size < tail) return std::nullopt;
  char end[tail];
  if (!readExactly(file.get(), end, tail, static_cast<off_t>(size - tail))) return std::nullopt;
  if (std::string_view(end + 8, imageMagic.size()) != imageMagic) return std::nullopt;
  std::uint64_t length = 0;
  for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(end[i]);
  if (length == 0 || length > blockLimit || length > size - tail) return std::nullopt;
  ImageTrailer trailer{size - tail - length, std::string(length, '\0')};
  if (!readExactly(file.get(), trailer.block.data(), length, static_cast<off_t>(trailer.archiveLength))) {
    return std::nullopt;
  }
  return trailer;
}

std::string imageTrailer(std::string_view block) {
  std::string trailer(block);
  std::uint64_t length = block.size();
  for (int i = 0; i < 8; ++i, length >>= 8) trailer.push_back(static_cast<char>(length & 0xff));
  trailer += imageMagic;
  return trailer;
}

std::optional<std::string> readSmallFile(const fs::path& path, std::size_t limit) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info{};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > limit) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  if (!readExactly(file.get(), bytes.data(), bytes.size(), 0)) return std::nullopt;
  return bytes;
}

}  // namespace qv::CodeSignature
