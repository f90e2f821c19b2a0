#include "update/update_feed.hpp"

#include <curl/curl.h>
#include <gnu/libc-version.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

#include "json/json_record.hpp"
#include "text/base64.hpp"
#include "update/ed25519.hpp"

namespace qv {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A non-empty run of the digits 0 to 9 in the signed 64-bit range.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit)) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The text split at its full stops.
std::vector<std::string_view> parts(std::string_view text) {
  std::vector<std::string_view> result;
  for (std::size_t start = 0;;) {
    const std::size_t stop = text.find('.', start);
    result.push_back(text.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start));
    if (stop == std::string_view::npos) return result;
    start = stop + 1;
  }
}

bool isReleaseVersion(std::string_view text) {
  const auto numbers = parts(text);
  return numbers.size() == 3 && std::all_of(numbers.begin(), numbers.end(), [](std::string_view part) {
           return !part.empty() && std::all_of(part.begin(), part.end(), isDigit);
         });
}

bool isDigest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); });
}

// Characters of an address: the unreserved ones, the sub-delimiters, those in `extra`, and "%"
// followed by two hexadecimal digits.
bool addressCharacters(std::string_view text, std::string_view extra) {
  constexpr std::string_view plain = "-._~!$&'()*+,;=";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      i += 2;
    } else if (!isAlpha(c) && !isDigit(c) && plain.find(c) == std::string_view::npos &&
               extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// userinfo "@" host ":" port, each part optional but the host, which may be empty.
bool isAuthority(std::string_view authority) {
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    if (!addressCharacters(authority.substr(0, at), ":")) return false;
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || !addressCharacters(authority.substr(1, close - 1), ":")) return false;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return false;
    port = after.empty() ? after : after.substr(1);
  } else {
    const std::size_t colon = authority.find(':');
    if (!addressCharacters(authority.substr(0, colon), "")) return false;
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  return std::all_of(port.begin(), port.end(), isDigit);
}

}  // namespace

bool isAbsoluteAddress(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return false;
  if (!std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                   [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; })) {
    return false;
  }
  std::string_view rest = text.substr(colon + 1);
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    if (!addressCharacters(rest.substr(question + 1), ":@/?")) return false;
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (!isAuthority(rest.substr(0, slash))) return false;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  return addressCharacters(rest, ":@/");
}

bool isSecureAddress(const std::string& address) {
  if (!address.starts_with("https:")) return false;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return false;
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
  const bool named = host != nullptr && host[0] != '\0';
  curl_free(host);
  return named;
}

std::optional<SystemVersion> SystemVersion::fromText(std::string_view text) {
  const auto numbers = parts(text);
  if (numbers.size() > 3) return std::nullopt;
  std::int64_t values[3] = {0, 0, 0};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto value = wholeNumber(numbers[i]);
    if (!value) return std::nullopt;
    values[i] = *value;
  }
  return SystemVersion{values[0], values[1], values[2]};
}

SystemVersion SystemVersion::current() {
  return fromText(gnu_get_libc_version()).value_or(SystemVersion{});
}

std::optional<AvailableUpdate> AvailableUpdate::fromJSON(const JSONValue& value) {
  JSONRecordReader reader(value);
  AvailableUpdate update;
  update.version = reader.string("version");
  update.build = reader.integer("build");
  update.minimumSystem = reader.string("minimumSystem");
  update.address = reader.string("address");
  update.size = reader.integer("size");
  update.sha256 = reader.string("sha256");
  update.notes = reader.string("notes");
  if (reader.failed() || !isAbsoluteAddress(update.address)) return std::nullopt;
  return update;
}

JSONValue AvailableUpdate::json() const {
  return JSONObject{{"version", version}, {"build", build},   {"minimumSystem", minimumSystem}, {"address", address},
                    {"size", size},       {"sha256", sha256}, {"notes", notes}};
}

std::string_view rawValue(UpdateProblem problem) {
  switch (problem) {
    case UpdateProblem::signature: return "signature";
    case UpdateProblem::malformed: return "malformed";
    case UpdateProblem::insecureAddress: return "insecure-address";
  }
  return "malformed";
}

namespace UpdateFeed {

std::optional<Envelope> Envelope::fromJSON(std::string_view text) {
  const auto document = JSONValue::parse(text);
  if (!document || !document->isObject()) return std::nullopt;
  const JSONObject& object = *document->ifObject();
  const JSONValue* update = object.getValue("update");
  if (update == nullptr || !update->isString()) return std::nullopt;
  Envelope envelope{*update->ifString(), std::nullopt};
  if (const JSONValue* signature = object.getValue("signature"); signature != nullptr && !signature->isNull()) {
    if (!signature->isString()) return std::nullopt;
    envelope.signature = *signature->ifString();
  }
  return envelope;
}

JSONValue Envelope::json() const {
  JSONObject object{{"update", update}};
  if (signature) object.setValue(JSONValue(*signature), "signature");
  return object;
}

UpdateCheck read(std::string_view body, std::string_view publicKey, std::int64_t runningBuild,
                 SystemVersion runningSystem) {
  const auto envelope = Envelope::fromJSON(body);
  if (!envelope) return UpdateCheck::refused(UpdateProblem::malformed);
  // The signed message is the record text exactly as the reader yields it.
  const std::string& message = envelope->update;
  if (!envelope->signature) return UpdateCheck::refused(UpdateProblem::signature);
  const auto signature = text::base64DecodedStrictly(*envelope->signature);
  if (!signature || !verifiesEd25519(message, *signature, publicKey)) return UpdateCheck::refused(UpdateProblem::signature);

  const auto record = JSONValue::parse(message);
  auto update = record ? AvailableUpdate::fromJSON(*record) : std::nullopt;
  if (!update || !isReleaseVersion(update->version) || update->build <= 0 || update->size <= 0 ||
      !isDigest(update->sha256)) {
    return UpdateCheck::refused(UpdateProblem::malformed);
  }
  const auto minimumSystem = SystemVersion::fromText(update->minimumSystem);
  if (!minimumSystem) return UpdateCheck::refused(UpdateProblem::malformed);
  if (!isSecureAddress(update->address)) return UpdateCheck::refused(UpdateProblem::insecureAddress);

  // A newer build only when its number is strictly greater, whatever the versions say; the
  // system matters only then.
  if (runningBuild >= update->build) return UpdateCheck::upToDate();
  if (runningSystem < *minimumSystem) return UpdateCheck::needsNewerSystem(update->minimumSystem);
  return UpdateCheck::available(std::move(*update));
}

}  // namespace UpdateFeed

}  // namespace qv
