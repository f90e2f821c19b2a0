#pragma once
// JavaScript's value rules over JSON values. The CI configuration is read by scripts written in
// JavaScript, so the system prints, stringifies, compares and refuses its values exactly as those
// scripts would. A JavaScript value is a `const JSONValue*`: null stands for undefined (an absent
// member); every JSON kind stands for itself.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "json/json_value.hpp"

namespace qv::JS {

// A reading the scripts cannot perform (a property of null, a list that is something else).
struct Unreadable {
  std::string reason;  // the whole message
  friend bool operator==(const Unreadable&, const Unreadable&) = default;
};

template <class T>
using Result = std::expected<T, Unreadable>;

using Entry = std::pair<std::string, JSONValue>;

// String(value).
std::string toString(const JSONValue* value);
inline std::string toString(const JSONValue& value) { return toString(&value); }

// JSON.stringify(value), without white space.
std::string stringify(const JSONValue& value);

// Number.prototype.toString() of the number a JSON number text stands for.
std::string numberToString(std::string_view numberText);

// The text read as a double in the C locale; none unless the whole text is consumed and it
// does not begin with white space.
std::optional<double> parseNumber(std::string_view numberText);

// value[key]; fails on undefined and null.
Result<const JSONValue*> member(const JSONValue* value, std::string_view key);

// An object's members in own-key order: array-index keys ascending, then the rest in order.
std::vector<Entry> ownEntries(const JSONObject& object);

// Object.entries(value); a non-empty text fails with "<name> is text, not an object".
Result<std::vector<Entry>> entries(const JSONValue* value, std::string_view name);

// The items of a list (the empty text gives none); anything else fails with
// "<name> is not a list".
Result<std::vector<JSONValue>> list(const JSONValue* value, std::string_view name);

bool isTruthy(const JSONValue* value);
inline bool isTruthy(const JSONValue& value) { return isTruthy(&value); }

// Number.isInteger(value).
bool isInteger(const JSONValue* value);

// a === b.
bool strictEquals(const JSONValue* a, const JSONValue* b);

// The identity of a value as a member of a Set (SameValueZero). Lists and objects get a fresh
// random identity each time, as JavaScript compares them by reference.
struct SetKey {
  std::int64_t kind = 0;  // 0 undefined, 1 null, 2 boolean, 3 number, 4 string, 5 list or object
  std::string bytes;

  explicit SetKey(const JSONValue* value);

  friend bool operator==(const SetKey&, const SetKey&) = default;
  struct Hash {
    std::size_t operator()(const SetKey& key) const;
  };
};

bool hasDuplicates(const std::vector<JSONValue>& items);

// list.includes(value) for a list of texts: only a string with the same bytes is found.
bool includes(const std::vector<std::string>& texts, const JSONValue* value);

// text.split(separator) for a one-scalar separator; empty pieces are kept.
std::vector<std::string> split(std::string_view text, char32_t separator);

// Every occurrence of the scalar replaced.
std::string replaceAll(std::string_view text, char32_t scalar, std::string_view replacement);

// JavaScript's white space and line terminators (no U+0085, no U+180E).
bool isWhiteSpace(char32_t scalar);

// Trailing JavaScript white space and line terminators removed.
std::string trimEnd(std::string_view text);

// haystack.indexOf(needle, start) over bytes.
std::optional<std::size_t> indexOf(std::string_view needle, std::string_view haystack, std::size_t start);

// The twelve names every JavaScript object has ("constructor", "toString", ...).
const std::unordered_set<std::string>& objectPrototypeNames();
bool isObjectPrototypeName(std::string_view name);

// True when the key is a canonical array index (0 .. 4294967294, no leading zero).
bool isIndexKey(std::string_view key);

// The order of an object's own keys, for a stable sort: index keys first, ascending; the other
// keys keep their places.
bool precedesInOwnKeyOrder(std::string_view a, std::string_view b);

}  // namespace qv::JS
