#pragma once
// The update feed: one JSON object carrying the update record as a JSON text and an Ed25519
// signature over exactly that text. Nothing in the record is believed before the signature
// verifies over the text as it stands; the record is then read from that same text, so the
// publisher may format it as it likes.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.hpp"

namespace qv {

// An operating-system version: three whole numbers compared major first. The running system is
// the GNU C Library's version.
struct SystemVersion {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;

  // A whole text of one to three runs of digits joined by full stops, each in the signed 64-bit
  // range; a missing minor or patch number is 0 ("15.4" is 15.4.0). None otherwise.
  static std::optional<SystemVersion> fromText(std::string_view text);
  // The running system's version ("2.36" reads as 2.36.0).
  static SystemVersion current();

  friend auto operator<=>(const SystemVersion&, const SystemVersion&) = default;
};

// One update as the signed record describes it.
struct AvailableUpdate {
  std::string version;        // shown only; three runs of digits joined by full stops
  std::int64_t build = 0;     // compared with the running build
  std::string minimumSystem;  // the oldest system that runs it, as the feed writes it
  std::string address;        // where the disk image is downloaded from
  std::int64_t size = 0;      // the image's exact length in bytes
  std::string sha256;         // the image's digest, 64 lowercase hexadecimal digits
  std::string notes;          // release notes, carried unchanged

  // The seven members by their names; none when one is missing, of the wrong JSON type, an
  // integer outside the signed 64-bit range, or an `address` that is no absolute address. The
  // other rules of each field are the feed's to check.
  static std::optional<AvailableUpdate> fromJSON(const JSONValue& value);
  JSONValue json() const;

  friend bool operator==(const AvailableUpdate&, const AvailableUpdate&) = default;
};

// Why a feed was refused.
enum class UpdateProblem {
  signature,        // no signature, one that is not Base64, an invalid key, or no verification
  malformed,        // the envelope or the record cannot be read, or a field breaks its rule
  insecureAddress,  // the record's address is not https or has no host
};

std::string_view rawValue(UpdateProblem problem);

// The answer of one check.
struct UpdateCheck {
  enum class Case { available, needsNewerSystem, refused, upToDate };

  Case kind = Case::upToDate;
  std::optional<AvailableUpdate> update;  // available
  std::string minimumSystem;              // needsNewerSystem: the feed's text exactly
  UpdateProblem problem = UpdateProblem::malformed;  // refused

  static UpdateCheck available(AvailableUpdate update) { return {Case::available, std::move(update)}; }
  static UpdateCheck needsNewerSystem(std::string minimumSystem) {
    return {Case::needsNewerSystem, std::nullopt, std::move(minimumSystem)};
  }
  static UpdateCheck refused(UpdateProblem problem) { return {Case::refused, std::nullopt, {}, problem}; }
  static UpdateCheck upToDate() { return {Case::upToDate}; }

  // The factories leave the payloads of other cases at their defaults.
  friend bool operator==(const UpdateCheck&, const UpdateCheck&) = default;
};

namespace UpdateFeed {

// The feed document: the record text and its signature in Base64, when there is one.
struct Envelope {
  std::string update;
  std::optional<std::string> signature;

  // None when the text is not one JSON object, `update` is missing or not a string, or
  // `signature` is neither absent, null nor a string. Other members are ignored.
  static std::optional<Envelope> fromJSON(std::string_view text);
  // `update` and, only when present, `signature`.
  JSONValue json() const;

  friend bool operator==(const Envelope&, const Envelope&) = default;
};

// Reads a feed body against the update public key (32 raw Ed25519 bytes) and the running build
// and system. Never fails: every problem is a `refused` answer, the first one found deciding.
UpdateCheck read(std::string_view body, std::string_view publicKey, std::int64_t runningBuild,
                 SystemVersion runningSystem);

}  // namespace UpdateFeed

// Whether a text is an absolute URI: a scheme, ":", and a path, authority or query of the
// characters a URI allows, without a fragment.
bool isAbsoluteAddress(std::string_view text);
// Whether an absolute address is one to download from: its scheme is exactly "https" and it names
// a host.
bool isSecureAddress(const std::string& address);

}  // namespace qv
