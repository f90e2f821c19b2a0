/*
 * Implements the reader. Each typed accessor finds its member through optional(), checks the
 * value's kind and sets the sticky failed_ flag on a mismatch. Required accessors first call
 * required(), so a missing member fails, and then reuse the optional variant for the conversion.
 * Integers go through exactInteger(), which tries an exact decimal parse and falls back to a
 * C-locale double parse for fractions and exponents.
 */
#include "json/json_record.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace qv {

// A non-object leaves object_ null, so failed_ starts true and every lookup finds nothing.
JSONRecordReader::JSONRecordReader(const JSONValue& value) : object_(value.ifObject()), failed_(!object_) {}

const JSONValue* JSONRecordReader::optional(std::string_view key) const {
  if (!object_) return nullptr;
  for (const auto& member : object_->members) {
    // The scan is linear and the first matching key wins when keys repeat.
    if (member.key == key) return member.value.isNull() ? nullptr : &member.value;
  }
  return nullptr;
}

const JSONValue* JSONRecordReader::required(std::string_view key) {
  const JSONValue* value = optional(key);
  if (!value) failed_ = true;
  return value;
}

std::string JSONRecordReader::string(std::string_view key) {
  const JSONValue* value = required(key);
  if (value && value->ifString()) return *value->ifString();
  failed_ = true;
  return {};
}

std::optional<std::string> JSONRecordReader::optionalString(std::string_view key) {
  const JSONValue* value = optional(key);
  if (!value) return std::nullopt;
  if (value->ifString()) return *value->ifString();
  failed_ = true;
  return std::nullopt;
}

std::int64_t JSONRecordReader::integer(std::string_view key) {
  // required() records absence as a failure. Kind errors are then left to optionalInteger(), and
  // any failure yields 0.
  if (!required(key)) return 0;
  return optionalInteger(key).value_or(0);
}

std::optional<std::int64_t> JSONRecordReader::optionalInteger(std::string_view key) {
  const JSONValue* value = optional(key);
  if (!value) return std::nullopt;
  std::optional<std::int64_t> integer;
  if (const JSONNumber* number = value->ifNumber()) integer = exactInteger(*number);
  if (!integer) failed_ = true;
  return integer;
}

std::optional<bool> JSONRecordReader::optionalBool(std::string_view key) {
  const JSONValue* value = optional(key);
  if (!value) return std::nullopt;
  if (value->ifBool()) return *value->ifBool();
  failed_ = true;
  return std::nullopt;
}

const JSONValue::Array& JSONRecordReader::array(std::string_view key) {
  // Static, so the reference returned on failure stays valid after the call.
  static const JSONValue::Array empty;
  const JSONValue* value = required(key);
  if (value && value->ifArray()) return *value->ifArray();
  failed_ = true;
  return empty;
}

std::vector<std::string> JSONRecordReader::stringList(std::string_view key) {
  if (!required(key)) return {};
  return optionalStringList(key).value_or(std::vector<std::string>{});
}

std::optional<std::vector<std::string>> JSONRecordReader::optionalStringList(std::string_view key) {
  const JSONValue* value = optional(key);
  if (!value) return std::nullopt;
  auto list = strings(*value);
  if (!list) failed_ = true;
  return list;
}

std::optional<std::vector<std::string>> JSONRecordReader::strings(const JSONValue& value) {
  const JSONValue::Array* array = value.ifArray();
  if (!array) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(array->size());
  for (const auto& element : *array) {
    // A single non-string element rejects the whole list, not just that item.
    if (!element.ifString()) return std::nullopt;
    out.push_back(*element.ifString());
  }
  return out;
}

std::optional<std::int64_t> JSONRecordReader::integerLiteral(const JSONNumber& number) {
  std::string_view text = number.text;
  const bool plus = text.starts_with('+');  // from_chars takes a minus sign but not a plus
  if (plus) text.remove_prefix(1);
  // After the plus is stripped, "+" leaves nothing and "+-5" leaves "-5", which from_chars would
  // otherwise accept.
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  std::int64_t integer = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), integer);
  // Trailing text such as ".0" or "e2" stops from_chars early, so the end check rejects it.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return integer;
}

std::optional<std::int64_t> JSONRecordReader::exactInteger(const JSONNumber& number) {
  const std::string& text = number.text;
  std::int64_t integer = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), integer);
  if (error == std::errc() && end == text.data() + text.size()) return integer;
  // Digits beyond the 64-bit range are rejected here rather than rounded through a double.
  if (error == std::errc::result_out_of_range) return std::nullopt;
  // Fractions and exponents: a whole value inside the range still counts (1.0, 1e2).
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  const double value = strtod_l(text.c_str(), nullptr, cLocale);
  if (!std::isfinite(value) || std::trunc(value) != value) return std::nullopt;
  // The bounds are ±2^63, and 2^63 itself does not fit. For example, "1e2" gives 100.0, which is
  // whole and in range, so the result is 100.
  if (value < -9223372036854775808.0 || value >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace qv
