#include "platform/secret_json.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace qv {

namespace {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr std::chrono::seconds referenceDate{978'307'200};

}  // namespace

std::expected<JSONValue, SecretCodingError> parseSecretJSON(std::string_view text, std::string_view account) {
  auto parsed = JSONValue::parse(text);
  if (!parsed) {
    return std::unexpected(SecretCodingError{fmt::format("The secret of {} is not JSON.", account)});
  }
  return std::move(*parsed);
}

SecretCodingError notSecretOfType(std::string_view account) {
  return {fmt::format("The secret of {} lacks a value it needs or holds one of the wrong kind.", account)};
}

JSONValue writeSecretTime(SecretTime time) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch() - referenceDate);
  const double seconds = static_cast<double>(micros.count()) / 1e6;
  return JSONValue(*JSONNumber::fromText(fmt::format("{}", seconds)));
}

std::optional<SecretTime> readSecretTime(const JSONValue& value) {
  const JSONNumber* number = value.ifNumber();
  if (number == nullptr) return std::nullopt;
  double seconds = 0;
  const auto [end, error] = std::from_chars(number->text.data(), number->text.data() + number->text.size(), seconds);
  // The clock counts nanoseconds, some 290 years either way of 1970: beyond 250 years either way
  // of the reference date is no time a secret holds, and would overflow it.
  if (error != std::errc() || !(std::fabs(seconds) < 8e9)) return std::nullopt;
  const auto micros = std::chrono::microseconds(std::llround(seconds * 1e6));
  return SecretTime(std::chrono::duration_cast<SecretTime::duration>(referenceDate + micros));
}

}  // namespace qv
