#pragma once
// Everything a test needs to sign updates as a release would: an anchor key (the update key) and
// a team key made per run, written as PEM files beside the anchor's certificate of the team, and
// application bundles laid out as the updater expects them.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "json/json_writer.hpp"
#include "settings/content_fingerprint.hpp"
#include "text/base64.hpp"
#include "support/temporary_folder.hpp"
#include "support/update/signing_key.hpp"
#include "update/code_signature.hpp"
#include "update/code_signing.hpp"

namespace qv::test {

inline void writeFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ::chmod(path.c_str(), mode);
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lays out an application bundle: `bin/quorvalent` (the program's bytes, executable) and
// `build-info.json` naming the identifier and build, writable by its owner alone whatever the
// umask. Not signed.
inline void makeBundle(const std::filesystem::path& app, std::string_view program, std::string_view build,
                       std::string_view identifier = "com.quorvalent.app") {
  writeFile(app / "bin" / "quorvalent", program, 0755);
  writeFile(app / "build-info.json", R"({"CFBundleIdentifier":")" + std::string(identifier) +
                                         R"(","CFBundleShortVersionString":"2.1.0","CFBundleVersion":")" +
                                         std::string(build) + R"("})");
  for (const auto& folder : {app, app / "bin"}) ::chmod(folder.c_str(), 0755);
}

class SigningKit {
 public:
  // Fresh keys unless given.
  explicit SigningKit(std::string team = "QV4TEAM", std::string identifier = "com.quorvalent.app",
                      SigningKey anchor = {}, SigningKey teamKey = {})
      : anchor(std::move(anchor)), teamKey(std::move(teamKey)), team(std::move(team)), identifier(std::move(identifier)) {
    writeFile(anchorPEM(), this->anchor.privateKeyPEM(), 0600);
    writeFile(teamPEM(), this->teamKey.privateKeyPEM(), 0600);
    certificate = CodeSigning::certify(load(anchorPEM()), this->team, this->teamKey.publicKey());
    writeFile(certificatePath(), compactJSON(certificate.json()));
  }

  std::filesystem::path anchorPEM() const { return folder.path() / "anchor.pem"; }
  std::filesystem::path teamPEM() const { return folder.path() / "team.pem"; }
  std::filesystem::path certificatePath() const { return folder.path() / "certificate.json"; }

  UpdateRequirements requirements() const { return UpdateRequirements::make(team, identifier); }
  FileCodeSignatures signatures() const { return FileCodeSignatures(anchor.publicKey()); }

  void signBundle(const std::filesystem::path& app) const {
    if (!CodeSigning::signBundle(app, certificate, load(teamPEM()), identifier)) std::abort();
  }
  void signImage(const std::filesystem::path& image, bool notarize = true) const {
    const Ed25519PrivateKey notary = load(anchorPEM());
    if (!CodeSigning::signImage(image, certificate, load(teamPEM()), identifier, notarize ? &notary : nullptr)) {
      std::abort();
    }
  }

  // The files under `folder` that hold either private key, raw, in Base64 or in hexadecimal.
  std::vector<std::filesystem::path> filesHoldingAPrivateKey(const std::filesystem::path& folder) const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string bytes = readFile(entry.path());
      for (const SigningKey* key : {&anchor, &teamKey}) {
        const std::string secret = key->privateKey();
        const std::string hex = lowercaseHex(reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
        for (const std::string& form : {secret, text::base64Encoded(secret), hex}) {
          if (bytes.find(form) != std::string::npos) found.push_back(entry.path());
        }
      }
    }
    return found;
  }

  static Ed25519PrivateKey load(const std::filesystem::path& pem) {
    auto key = Ed25519PrivateKey::fromPEMFile(pem);
    if (!key) std::abort();
    return std::move(*key);
  }

  TemporaryFolder folder;
  SigningKey anchor;
  SigningKey teamKey;
  std::string team;
  std::string identifier;
  CodeSignature::Certificate certificate;
};

}  // namespace qv::test
