#pragma once
// Ed25519 signatures: verification against a raw public key, and the private keys the signing
// tool reads from PEM files. The feed and the code signatures share them.

#include <openssl/evp.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

// Whether `signature` (64 bytes) verifies over `message` under the raw 32-byte `publicKey`. A key
// or signature of another length, or a key that is no Ed25519 point, answers false.
bool verifiesEd25519(std::string_view message, std::string_view signature, std::string_view publicKey);

// An Ed25519 private key held in OpenSSL's memory. Its bytes are never handed out: only the
// public key and signatures leave it.
class Ed25519PrivateKey {
 public:
  // Reads a PEM private key (PKCS #8, unencrypted). Fails with a sentence naming the file when
  // it cannot be read or holds no Ed25519 private key.
  static std::expected<Ed25519PrivateKey, std::string> fromPEMFile(const std::filesystem::path& path);

  // The raw 32 bytes of the public key.
  std::string publicKey() const;
  // The 64 bytes of the signature over `message`.
  std::string sign(std::string_view message) const;

 private:
  explicit Ed25519PrivateKey(EVP_PKEY* key) : key_(key, EVP_PKEY_free) {}
  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace qv
