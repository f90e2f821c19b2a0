#pragma once
// How values are kept as secrets: their JSON text, compact (no white space) and in UTF-8. Member
// names are the value's own field names; members the type does not have are ignored on reading.
// A time is a JSON number: seconds since 2001-01-01 00:00:00 UTC, with their fraction.
//
// A type takes part by providing, beside itself,
//   JSONValue writeSecretJSON(const T&);
//   std::optional<T> readSecretJSON(const JSONValue&, std::type_identity<T>);
// where none means the JSON is not a `T` (a required member missing or of another kind).

#include <chrono>
#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/json_value.hpp"
#include "json/json_writer.hpp"

namespace qv {

// A stored value that is not the JSON of the asked type.
struct SecretCodingError {
  std::string description;  // names the account and what was wrong, never the stored text

  friend bool operator==(const SecretCodingError&, const SecretCodingError&) = default;
};

template <class T>
concept SecretCodable = requires(const T& value, const JSONValue& json) {
  { writeSecretJSON(value) } -> std::same_as<JSONValue>;
  { readSecretJSON(json, std::type_identity<T>{}) } -> std::same_as<std::optional<T>>;
};

template <SecretCodable T>
std::string encodeSecretJSON(const T& value) {
  return compactJSON(writeSecretJSON(value));
}

// The JSON value of an account's stored text; the error names the account, never the text.
std::expected<JSONValue, SecretCodingError> parseSecretJSON(std::string_view text, std::string_view account);
SecretCodingError notSecretOfType(std::string_view account);

template <SecretCodable T>
std::expected<T, SecretCodingError> decodeSecretJSON(std::string_view text, std::string_view account) {
  auto parsed = parseSecretJSON(text, account);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  auto value = readSecretJSON(*parsed, std::type_identity<T>{});
  if (!value) return std::unexpected(notSecretOfType(account));
  return std::move(*value);
}

using SecretTime = std::chrono::system_clock::time_point;

// The time as seconds since 2001-01-01 00:00:00 UTC, microseconds kept.
JSONValue writeSecretTime(SecretTime time);
// None when the value is not a number.
std::optional<SecretTime> readSecretTime(const JSONValue& value);

}  // namespace qv
