#pragma once
// The ordered JSON value model. Objects keep their members in insertion order and numbers keep
// the exact text they were written with; equality compares numbers by value, texts under
// canonical equivalence and objects without regard to member order.

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/json_error.hpp"

namespace qv {

// A list of member keys naming a value inside nested objects.
using KeyPath = std::vector<std::string>;

// The keys joined by "." without escaping.
std::string keyPathText(std::span<const std::string> path);
// The same keys in the same order, each compared as Unicode text.
bool sameKeyPath(std::span<const std::string> a, std::span<const std::string> b);

struct JSONNumber {
  std::string text;  // exactly as written; always passes `isValid`

  // None when the text fails the JSON number syntax.
  static std::optional<JSONNumber> fromText(std::string_view text);
  static JSONNumber fromInteger(std::int64_t value);
  static bool isValid(std::string_view text);

  // Equal texts; else equal as decimals (38 digits, exponent -128..127); else equal as doubles.
  friend bool operator==(const JSONNumber& a, const JSONNumber& b);
};

class JSONValue;

struct JSONObject {
  struct Member;
  std::vector<Member> members;  // unique keys, in order of first insertion

  JSONObject() = default;
  // Later members with a key already given replace the value and keep the first position.
  explicit JSONObject(std::vector<Member> list);
  JSONObject(std::initializer_list<std::pair<std::string, JSONValue>> pairs);

  // The value of the first member with an equal key, or null when there is none.
  const JSONValue* getValue(std::string_view key) const;
  JSONValue* getValue(std::string_view key);
  // Replaces in place, appends a new member, or (with none) removes the member.
  void setValue(std::optional<JSONValue> value, std::string_view key);

  std::vector<std::string> keys() const;
  bool isEmpty() const { return members.empty(); }
  // The string elements of the member's array (`JSONValue::stringItems`); empty when absent.
  std::vector<std::string> stringList(std::string_view key) const;

  // Key paths go through objects only. The empty path reads the object itself.
  std::optional<JSONValue> getValueAtPath(std::span<const std::string> path) const;
  // Sets, or with none removes, creating missing parents when setting and removing every
  // object a removal leaves empty, upward. A removal never creates parents.
  void setValueAtPath(std::span<const std::string> path, std::optional<JSONValue> value);
  void modifyValueAtPath(std::span<const std::string> path,
                         const std::function<void(std::optional<JSONValue>&)>& change);

  // Reads a text whose top-level value must be an object.
  static std::expected<JSONObject, JSONFileError> parse(std::string_view text);

  // The writer's text with the default style (json_writer.cpp).
  std::string formatDefault() const;

  friend bool operator==(const JSONObject& a, const JSONObject& b);
};

class JSONValue {
 public:
  using Array = std::vector<JSONValue>;
  enum class Kind { boolean, number, string, array, object, null };

  // Defined below, once JSONObject::Member is complete.
  JSONValue();
  JSONValue(std::nullptr_t);
  JSONValue(bool value);
  JSONValue(JSONNumber value);
  JSONValue(std::string value);
  JSONValue(std::string_view value);
  JSONValue(const char* value);
  JSONValue(Array value);
  JSONValue(JSONObject value);
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JSONValue(T value);

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool isNull() const { return kind() == Kind::null; }
  bool isBool() const { return kind() == Kind::boolean; }
  bool isNumber() const { return kind() == Kind::number; }
  bool isString() const { return kind() == Kind::string; }
  bool isArray() const { return kind() == Kind::array; }
  bool isObject() const { return kind() == Kind::object; }

  // The payload of one case, or null when the value is of another case.
  const bool* ifBool() const { return std::get_if<bool>(&storage_); }
  const JSONNumber* ifNumber() const { return std::get_if<JSONNumber>(&storage_); }
  const std::string* ifString() const { return std::get_if<std::string>(&storage_); }
  const Array* ifArray() const { return std::get_if<Array>(&storage_); }
  Array* ifArray() { return std::get_if<Array>(&storage_); }
  const JSONObject* ifObject() const { return std::get_if<JSONObject>(&storage_); }
  JSONObject* ifObject() { return std::get_if<JSONObject>(&storage_); }

  // Reads a text of any top-level value.
  static std::expected<JSONValue, JSONFileError> parse(std::string_view text);

  // For an array, its string elements in order (other elements skipped); else empty.
  std::vector<std::string> stringItems() const;

  // Writing in the house style (json_writer.cpp): `room` is the columns left on the first
  // line, `width` the print width; no line break after the last line.
  std::string format(std::string_view indent, std::string_view newline, int level, int room, int width) const;
  // Two-space indent, "\n", level 0, room and width 80.
  std::string formatDefault() const;
  // The one-line text of an array of plain values when it fits the room; none otherwise.
  static std::optional<std::string> formatArrayOnOneLine(std::span<const JSONValue> elements, int room);
  // A one-line text of at most `limit` user-perceived characters, cut with "…".
  std::string shortText(int limit) const;

  friend bool operator==(const JSONValue& a, const JSONValue& b);

 private:
  // The alternative order matches `Kind`.
  std::variant<bool, JSONNumber, std::string, Array, JSONObject, std::nullptr_t> storage_;
};

// A hash that agrees with `==`, for finding values among many: equal values hash alike.
// Numbers hash their double (numbers equal as decimals are the same double), texts their
// canonical form, objects their members in any order.
struct JSONValueHash {
  std::size_t operator()(const JSONValue& value) const;
};

struct JSONObject::Member {
  std::string key;
  JSONValue value;
};

inline JSONValue::JSONValue() : storage_(nullptr) {}
inline JSONValue::JSONValue(std::nullptr_t) : storage_(nullptr) {}
inline JSONValue::JSONValue(bool value) : storage_(value) {}
inline JSONValue::JSONValue(JSONNumber value) : storage_(std::move(value)) {}
inline JSONValue::JSONValue(std::string value) : storage_(std::move(value)) {}
inline JSONValue::JSONValue(std::string_view value) : storage_(std::string(value)) {}
inline JSONValue::JSONValue(const char* value) : storage_(std::string(value)) {}
inline JSONValue::JSONValue(Array value) : storage_(std::move(value)) {}
inline JSONValue::JSONValue(JSONObject value) : storage_(std::move(value)) {}
template <std::integral T>
  requires(!std::same_as<T, bool>)
inline JSONValue::JSONValue(T value) : storage_(JSONNumber::fromInteger(static_cast<std::int64_t>(value))) {}

inline JSONObject::JSONObject(std::initializer_list<std::pair<std::string, JSONValue>> pairs) {
  for (const auto& [key, value] : pairs) setValue(value, key);
}

}  // namespace qv
