#pragma once
// The format of the updater's code signatures, "qvt-codesign-1", shared by the checker and the
// signing tool. Everything is signed with Ed25519:
//  - the anchor (the key that also signs the update feed) certifies a signing team's key;
//  - the team signs one item (an update archive or an application bundle) by its digest;
//  - the anchor may notarize the item by signing the same message.
// Every message starts with "qvt-codesign-1", which no feed record (a JSON object) can, so no
// signature serves both as a feed signature and as a code signature.
//
// An image (update archive) is the archive's bytes, then the block, the block's length as an
// unsigned 64-bit little-endian number, and "QVTSIG01"; the digest covers the archive's bytes.
// A bundle (a folder) carries `_CodeSignature/CodeResources.json`, the manifest of every entry
// outside `_CodeSignature/`, and `_CodeSignature/Signature.json`, the block over the manifest
// file's digest.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"

namespace qv::CodeSignature {

inline constexpr std::string_view format = "qvt-codesign-1";
inline constexpr std::string_view imageMagic = "QVTSIG01";
inline constexpr std::string_view signatureFolder = "_CodeSignature";
inline constexpr std::string_view manifestName = "CodeResources.json";
inline constexpr std::string_view blockName = "Signature.json";

// The anchor's word that `key` belongs to `team`.
struct Certificate {
  std::string team;
  std::string key;        // Base64 of the team's raw Ed25519 public key
  std::string signature;  // Base64 of the anchor's signature over `message()`

  std::string message() const;
  JSONValue json() const;
  static std::optional<Certificate> fromJSON(const JSONValue& value);

  friend bool operator==(const Certificate&, const Certificate&) = default;
};

enum class Kind { image, bundle };
std::string_view rawValue(Kind kind);

// The signature of one item.
struct Block {
  Kind kind = Kind::image;
  std::string identifier;
  std::string digest;  // SHA-256 of what the block covers, 64 lowercase hexadecimal digits
  Certificate certificate;
  std::string signature;                    // Base64 of the team's signature over `message()`
  std::optional<std::string> notarization;  // Base64 of the anchor's signature over `message()`

  std::string message() const;
  JSONValue json() const;
  // None unless the text is one JSON object of this format with every member of its type.
  static std::optional<Block> fromJSON(std::string_view text);

  friend bool operator==(const Block&, const Block&) = default;
};

// One entry of a bundle's manifest; `path` is relative to the bundle, "/"-separated.
struct ManifestEntry {
  enum class Type { file, link, folder };
  std::string path;
  Type type = Type::file;
  std::string sha256;   // file: the digest of its bytes
  bool executable = false;  // file: any execute bit set
  std::string target;   // link: its target exactly as stored

  friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

// The entries of the bundle at `root` (not `_CodeSignature/`), sorted by path bytes. Fails with a
// sentence naming the entry when the bundle holds something a signature cannot cover: a device,
// socket or pipe, a link whose target is absolute or does not resolve inside the bundle, or an
// entry that cannot be read.
std::expected<std::vector<ManifestEntry>, std::string> bundleEntries(const std::filesystem::path& root);
// Fails with a sentence naming the first entry of the bundle at `root`, the bundle itself
// included, that its group or other users may write. Nothing is followed, and links are passed
// over (their own modes mean nothing). The signature covers only execute bits, so this is what
// keeps an installed program from being changed by another user of the computer.
std::expected<void, std::string> writableOnlyByOwner(const std::filesystem::path& root);
std::string manifestText(const std::vector<ManifestEntry>& entries);
std::optional<std::vector<ManifestEntry>> readManifest(std::string_view text);

// The 64 lowercase hexadecimal digits of the SHA-256 of the file's first `length` bytes (all of
// them when none); none when the file cannot be read or is shorter.
std::optional<std::string> fileDigest(const std::filesystem::path& path, std::optional<std::uint64_t> length = {});

// The parts of a signed image: the archive's length and the block's text. None when the file
// cannot be read or does not end with a well-formed trailer.
struct ImageTrailer {
  std::uint64_t archiveLength = 0;
  std::string block;
};
std::optional<ImageTrailer> readImageTrailer(const std::filesystem::path& path);
// The bytes that follow the archive in a signed image.
std::string imageTrailer(std::string_view block);

// A small file read whole; none when it cannot be read, is no regular file or exceeds `limit`.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t limit);

}  // namespace qv::CodeSignature
