#include "update/code_signing.hpp"

#include <sys/stat.h>

#include "json/json_writer.hpp"
#include "settings/content_fingerprint.hpp"
#include "text/base64.hpp"
#include "update/atomic_file.hpp"

namespace qv::CodeSigning {

namespace fs = std::filesystem;
using namespace CodeSignature;

namespace {

bool belongsTo(const Ed25519PrivateKey& key, const Certificate& certificate) {
  return text::base64Encoded(key.publicKey()) == certificate.key;
}

std::string failure(std::string_view what, const fs::path& path, const std::error_code& error) {
  return std::string(what) + " " + path.string() + ": " + error.message();
}

}  // namespace

Certificate certify(const Ed25519PrivateKey& anchor, std::string team, std::string_view teamPublicKey) {
  Certificate certificate{std::move(team), text::base64Encoded(teamPublicKey), {}};
  certificate.signature = text::base64Encoded(anchor.sign(certificate.message()));
  return certificate;
}

std::expected<void, std::string> signBundle(const fs::path& bundle, const Certificate& certificate,
                                            const Ed25519PrivateKey& teamKey, const std::string& identifier) {
  if (!belongsTo(teamKey, certificate)) return std::unexpected("the team key is not the one the certificate names");
  const auto entries = bundleEntries(bundle);
  if (!entries) return std::unexpected(entries.error());
  // The updater refuses to install such a bundle.
  if (auto owned = writableOnlyByOwner(bundle); !owned) return std::unexpected(owned.error());
  const std::string manifest = manifestText(*entries);
  Block block{Kind::bundle, identifier, hexDigest(sha256(manifest)), certificate, {}, std::nullopt};
  block.signature = text::base64Encoded(teamKey.sign(block.message()));

  const fs::path folder = bundle / signatureFolder;
  std::error_code error;
  fs::remove_all(folder, error);
  if (error || !fs::create_directory(folder, error)) return std::unexpected(failure("cannot make", folder, error));
  fs::permissions(folder, fs::perms(0755), error);
  for (const auto& [name, text] : {std::pair{manifestName, manifest}, std::pair{blockName, compactJSON(block.json())}}) {
    if (auto written = writeFileAtomically(folder / name, {text}); !written) {
      return std::unexpected(failure("cannot write", folder / name, written.error()));
    }
  }
  return {};
}

std::expected<void, std::string> signImage(const fs::path& image, const Certificate& certificate,
                                           const Ed25519PrivateKey& teamKey, const std::string& identifier,
                                           const Ed25519PrivateKey* notarizingAnchor) {
  if (!belongsTo(teamKey, certificate)) return std::unexpected("the team key is not the one the certificate names");
  if (readImageTrailer(image)) return std::unexpected(image.string() + " is signed already");
  std::error_code error;
  const auto size = fs::file_size(image, error);
  if (error) return std::unexpected(failure("cannot read", image, error));
  const auto archive = readSmallFile(image, size);
  if (!archive) return std::unexpected("cannot read " + image.string());
  Block block{Kind::image, identifier, hexDigest(sha256(*archive)), certificate, {}, std::nullopt};
  block.signature = text::base64Encoded(teamKey.sign(block.message()));
  if (notarizingAnchor != nullptr) block.notarization = text::base64Encoded(notarizingAnchor->sign(block.message()));

  struct stat info{};
  const mode_t mode = ::stat(image.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
  if (auto written = writeFileAtomically(image, {*archive, imageTrailer(compactJSON(block.json()))}, mode); !written) {
    return std::unexpected(failure("cannot write", image, written.error()));
  }
  return {};
}

}  // namespace qv::CodeSigning
