#pragma once
// Reading records out of the JSON documents the application ships (catalogs, secret forms).
// Member keys match byte for byte, members a record does not name are ignored, a null under
// an optional member counts as absent, and a missing required member or a value of the wrong
// kind fails the whole document. The first failure sticks: later reads give empty values, so a
// decoder reads every field and asks `failed()` once at the end.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"

namespace qv {

class JSONRecordReader {
 public:
  // A value that is not an object fails at once.
  explicit JSONRecordReader(const JSONValue& value);

  bool failed() const { return failed_; }
  // Marks the record as failed, for checks that the reader does not make itself.
  void fail() { failed_ = true; }

  // The member's value; null when absent or null (a required member then fails).
  const JSONValue* optional(std::string_view key) const;
  const JSONValue* required(std::string_view key);

  std::string string(std::string_view key);
  std::optional<std::string> optionalString(std::string_view key);
  std::int64_t integer(std::string_view key);
  std::optional<std::int64_t> optionalInteger(std::string_view key);
  std::optional<bool> optionalBool(std::string_view key);
  const JSONValue::Array& array(std::string_view key);
  std::vector<std::string> stringList(std::string_view key);
  std::optional<std::vector<std::string>> optionalStringList(std::string_view key);

  // Element readers for the same rules, usable on list items and object members.
  static std::optional<std::vector<std::string>> strings(const JSONValue& value);
  // A whole number in the signed 64-bit range (1e2 counts; 1.5 does not).
  static std::optional<std::int64_t> exactInteger(const JSONNumber& number);
  // A number written as a whole number: digits with an optional sign, no fraction and no
  // exponent, in the signed 64-bit range (1.0 and 1e2 do not count).
  static std::optional<std::int64_t> integerLiteral(const JSONNumber& number);

 private:
  const JSONObject* object_ = nullptr;
  bool failed_ = false;
};

}  // namespace qv
