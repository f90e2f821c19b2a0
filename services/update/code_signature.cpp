#include "update/code_signature.hpp"

#include "settings/content_fingerprint.hpp"
#include "text/base64.hpp"
#include "update/code_signature_format.hpp"
#include "update/ed25519.hpp"

namespace qv {

namespace fs = std::filesystem;
using namespace CodeSignature;

namespace {

// A manifest of 100,000 entries fits well below this.
constexpr std::size_t manifestLimit = 64 * 1024 * 1024;

bool consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// The text up to the next double quote, which is consumed too; none without one.
std::optional<std::string> quoted(std::string_view& text) {
  const std::size_t close = text.find('"');
  if (close == std::string_view::npos) return std::nullopt;
  std::string value(text.substr(0, close));
  text.remove_prefix(close + 1);
  return value;
}

bool verifiesBase64(std::string_view message, std::string_view signature, std::string_view publicKey) {
  const auto bytes = text::base64DecodedStrictly(signature);
  return bytes && verifiesEd25519(message, *bytes, publicKey);
}

// The block of the item at `path` when it covers the item as it is now; none otherwise. A
// link is no item: checked through it, the item would be the link's target, and what is
// installed the link.
std::optional<Block> coveringBlock(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error) return std::nullopt;
  if (fs::is_regular_file(status)) {
    const auto trailer = readImageTrailer(path);
    if (!trailer) return std::nullopt;
    auto block = Block::fromJSON(trailer->block);
    if (!block || block->kind != Kind::image || fileDigest(path, trailer->archiveLength) != block->digest) {
      return std::nullopt;
    }
    return block;
  }
  if (!fs::is_directory(status)) return std::nullopt;
  const fs::path folder = path / signatureFolder;
  // The signature folder holds the manifest and the block, nothing else.
  std::size_t count = 0;
  if (fs::is_symlink(fs::symlink_status(folder, error)) || error) return std::nullopt;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
  if (error || count != 2) return std::nullopt;
  const auto blockText = readSmallFile(folder / blockName, manifestLimit);
  const auto manifest = readSmallFile(folder / manifestName, manifestLimit);
  if (!blockText || !manifest) return std::nullopt;
  auto block = Block::fromJSON(*blockText);
  if (!block || block->kind != Kind::bundle || hexDigest(sha256(*manifest)) != block->digest) return std::nullopt;
  const auto listed = readManifest(*manifest);
  const auto present = bundleEntries(path);
  if (!listed || !present || *listed != *present) return std::nullopt;
  return block;
}

}  // namespace

UpdateRequirements UpdateRequirements::make(std::string_view team, std::string_view identifier) {
  const std::string teamClause = "certificate leaf[subject.OU] = \"" + std::string(team) + "\"";
  return {"anchor apple generic and " + teamClause + " and notarized",
          "anchor apple generic and identifier \"" + std::string(identifier) + "\" and " + teamClause};
}

std::optional<CodeRequirement> CodeRequirement::compile(std::string_view text) {
  CodeRequirement requirement;
  for (;;) {
    if (consume(text, "anchor apple generic")) {
      requirement.anchored = true;
    } else if (consume(text, "notarized")) {
      requirement.notarized = true;
    } else if (consume(text, "certificate leaf[subject.OU] = \"")) {
      auto team = quoted(text);
      if (!team) return std::nullopt;
      requirement.teams.push_back(std::move(*team));
    } else if (consume(text, "identifier \"")) {
      auto identifier = quoted(text);
      if (!identifier) return std::nullopt;
      requirement.identifiers.push_back(std::move(*identifier));
    } else {
      return std::nullopt;
    }
    if (text.empty()) return requirement;
    if (!consume(text, " and ")) return std::nullopt;
  }
}

FileCodeSignatures::FileCodeSignatures(std::string anchorKey) : anchorKey(std::move(anchorKey)) {}

bool FileCodeSignatures::satisfies(const fs::path& path, std::string_view requirementText) const {
  const auto requirement = CodeRequirement::compile(requirementText);
  if (!requirement) return false;
  const auto block = coveringBlock(path);
  if (!block) return false;
  const Certificate& certificate = block->certificate;
  const auto teamKey = text::base64DecodedStrictly(certificate.key);
  // The item is signed by the certificate's key, whatever the requirement asks.
  if (!teamKey || !verifiesBase64(block->message(), block->signature, *teamKey)) return false;
  if (requirement->anchored && !verifiesBase64(certificate.message(), certificate.signature, anchorKey)) return false;
  for (const std::string& team : requirement->teams) {
    if (team != certificate.team) return false;
  }
  for (const std::string& identifier : requirement->identifiers) {
    if (identifier != block->identifier) return false;
  }
  return !requirement->notarized ||
         (block->notarization && verifiesBase64(block->message(), *block->notarization, anchorKey));
}

}  // namespace qv
