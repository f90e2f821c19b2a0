/*
 * Computes SHA-256 digests with OpenSSL's one-shot EVP_Digest and writes them as lowercase hex,
 * with "sha256:" in front for fingerprints.
 */
#include "settings/content_fingerprint.hpp"

#include <openssl/evp.h>

namespace qv {

SHA256Digest sha256(std::string_view bytes) {
  SHA256Digest digest{};
  unsigned int length = 0;
  // EVP_Digest only fails on allocation failure, which leaves nothing sensible to return.
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

std::string lowercaseHex(const unsigned char* bytes, std::size_t count) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // The high nibble comes first, so byte 0xa5 becomes "a5" and the output is twice as long as
    // the input.
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0f]);
  }
  return out;
}

std::string hexDigest(const SHA256Digest& digest) { return lowercaseHex(digest.data(), digest.size()); }

// The digest covers the bytes exactly as given, with no normalization.
std::string contentFingerprint(std::string_view text) { return "sha256:" + hexDigest(sha256(text)); }

}  // namespace qv
