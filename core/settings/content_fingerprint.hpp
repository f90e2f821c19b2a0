#pragma once
// SHA-256 digests of texts: the fingerprint that managed records keep for every file the
// system wrote, and the raw digest other code builds names from.

#include <array>
#include <string>
#include <string_view>

namespace qv {

using SHA256Digest = std::array<unsigned char, 32>;

// The SHA-256 digest of the bytes.
SHA256Digest sha256(std::string_view bytes);

// Lowercase hexadecimal, two digits per byte.
std::string lowercaseHex(const unsigned char* bytes, std::size_t count);

// The 64 lowercase hexadecimal digits of a digest, as fingerprints and downloaded files are
// checked against.
std::string hexDigest(const SHA256Digest& digest);

// "sha256:" and the 64 lowercase hexadecimal digits of the digest of the text's UTF-8 bytes.
std::string contentFingerprint(std::string_view text);

}  // namespace qv
