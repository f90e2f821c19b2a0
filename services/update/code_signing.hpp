#pragma once
// The signing side of the "qvt-codesign-1" signatures: the anchor certifies a team's key, the
// team signs bundles and images, the anchor notarizes images. Used by the release tool; private
// keys stay in memory and nothing written carries a byte of them.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "update/code_signature_format.hpp"
#include "update/ed25519.hpp"

namespace qv::CodeSigning {

// The anchor's certificate that `teamPublicKey` (raw, 32 bytes) belongs to `team`.
CodeSignature::Certificate certify(const Ed25519PrivateKey& anchor, std::string team, std::string_view teamPublicKey);

// Writes the bundle's manifest and block into its `_CodeSignature/`, replacing any earlier
// signature. Fails with a sentence when the key is not the certificate's, when the bundle
// holds what a signature cannot cover or an entry writable by group or others (which the
// updater refuses to install), or when the files cannot be written.
std::expected<void, std::string> signBundle(const std::filesystem::path& bundle,
                                            const CodeSignature::Certificate& certificate,
                                            const Ed25519PrivateKey& teamKey, const std::string& identifier);

// Appends the block to the archive at `image`, replacing the file at once when done; with a
// notarizing anchor the block carries its notarization too. Fails with a sentence when the key is
// not the certificate's, the file already ends with a signature, or it cannot be read or written.
std::expected<void, std::string> signImage(const std::filesystem::path& image,
                                           const CodeSignature::Certificate& certificate,
                                           const Ed25519PrivateKey& teamKey, const std::string& identifier,
                                           const Ed25519PrivateKey* notarizingAnchor = nullptr);

}  // namespace qv::CodeSigning
