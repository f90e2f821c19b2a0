#pragma once
// What an update must be signed by before it is installed, and the check of one file against
// such a requirement. The requirements are texts of a small language: clauses joined by " and ",
// each of which must hold:
//   anchor apple generic                  the signing certificate verifies under the anchor key
//   certificate leaf[subject.OU] = "T"    the certificate names the signing team T
//   identifier "I"                        the item was signed as I
//   notarized                             the anchor notarized the item
// Any other text does not compile, and a check against it answers false. Since clauses can only
// be joined by "and", a team or identifier with a double quote in it either breaks the text or
// adds a condition; it never removes one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The two requirement texts of the updater: the downloaded image must come from the signing
// team and be notarized; the application copied out of it must come from the same team under
// the running application's identifier.
struct UpdateRequirements {
  std::string image;
  std::string app;

  // The team and identifier go in as they are, between double quotes, without escaping.
  static UpdateRequirements make(std::string_view team, std::string_view identifier);

  friend bool operator==(const UpdateRequirements&, const UpdateRequirements&) = default;
};

// A compiled requirement text.
struct CodeRequirement {
  bool anchored = false;
  bool notarized = false;
  std::vector<std::string> teams;        // every one must be the certificate's team
  std::vector<std::string> identifiers;  // every one must be the signed identifier

  // None unless the whole text is one or more clauses joined by " and ".
  static std::optional<CodeRequirement> compile(std::string_view text);

  friend bool operator==(const CodeRequirement&, const CodeRequirement&) = default;
};

class CodeSignatureChecking {
 public:
  virtual ~CodeSignatureChecking() = default;
  // Whether the signature of the file (an update image) or folder (an application bundle) at
  // `path` is valid and satisfies `requirement`. Never fails: a missing or unsigned item, a
  // damaged signature and a text that does not compile all answer false.
  virtual bool satisfies(const std::filesystem::path& path, std::string_view requirement) const = 0;
};

// The live checker over the "qvt-codesign-1" signatures (see code_signature_format.hpp), whose
// anchor is the update public key. Validation is strict: a bundle must hold exactly what its
// manifest lists (no entry missing or extra, equal digests and execute bits, links relative and
// resolving inside it, no device, socket or pipe), and an image must end with its block. An item
// whose own path is a link answers false: nothing is checked through a link.
// Holds no state; safe on any thread.
class FileCodeSignatures final : public CodeSignatureChecking {
 public:
  explicit FileCodeSignatures(std::string anchorKey);

  bool satisfies(const std::filesystem::path& path, std::string_view requirement) const override;

  const std::string anchorKey;  // the raw Ed25519 public key, 32 bytes
};

}  // namespace qv
