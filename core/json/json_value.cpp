/*
 * Implements the out-of-line parts of the ordered JSON model: number syntax and number equality,
 * object member lookup and update, key-path reads and writes, and value equality and hashing.
 * Number equality tries the exact text first, then a bounded decimal form from `readDecimal`, then
 * doubles from `readDouble`. Object keys are matched by a linear scan under
 * `text::canonicallyEqual`, and every insertion goes through `setValue`, which keeps keys unique.
 * `JSONValueHash` mirrors `operator==` so that equal values hash alike.
 */
#include "json/json_value.hpp"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <locale.h>

#include "text/unicode_text.hpp"

namespace qv {

// The trailing return covers a `kind` outside the listed cases.
std::string_view JSONFileError::code() const {
  switch (kind) {
    case Case::invalidJSON: return "invalid-json";
    case Case::duplicateKey: return "duplicate-key";
    case Case::notAnObject: return "not-an-object";
  }
  return "invalid-json";
}

// An empty path gives an empty string; {"a","b"} gives "a.b".
std::string keyPathText(std::span<const std::string> path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out.push_back('.');
    out += path[i];
  }
  return out;
}

bool sameKeyPath(std::span<const std::string> a, std::span<const std::string> b) {
  // The four-iterator `std::equal` makes paths of different lengths unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const std::string& x, const std::string& y) { return text::canonicallyEqual(x, y); });
}

// ---- Numbers ----

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number as mantissa digits (no leading or trailing zeros) times ten to `exponent`.
struct Decimal {
  bool negative = false;
  std::string digits;  // empty for zero
  long exponent = 0;
  bool operator==(const Decimal&) const = default;
};

// Past these bounds `readDecimal` gives up, and `operator==` falls back to doubles.
constexpr std::size_t kDecimalDigits = 38;
constexpr long kDecimalMinExponent = -128;
constexpr long kDecimalMaxExponent = 127;

// Reads a text that passes the number syntax as a decimal within the 38-digit mantissa and
// exponent range; none outside that reach, where doubles decide.
std::optional<Decimal> readDecimal(std::string_view text) {
  // Trace for "-12.50e1": digits "1250", two fraction digits, exponent 1, so the exponent becomes
  // 1-2 = -1; one trailing zero lifts it to 0, leaving digits "125", which reads as -125.
  Decimal d;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    d.negative = true;
    ++i;
  }
  std::string digits;
  while (i < text.size() && isDigit(text[i])) digits.push_back(text[i++]);
  long fractionDigits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) {
      digits.push_back(text[i++]);
      ++fractionDigits;
    }
  }
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    // However many digits it has (leading zeros included), the exponent counts in full; it
    // saturates far beyond what the digits of any text could bring back into range.
    constexpr long kExponentCap = 1'000'000'000'000'000L;
    while (i < text.size() && isDigit(text[i])) exponent = std::min(kExponentCap, exponent * 10 + (text[i++] - '0'));
    if (negativeExponent) exponent = -exponent;
  }
  const std::size_t firstNonZero = digits.find_first_not_of('0');
  // Returning a default `Decimal` makes "-0", "0.00" and "0e5" all compare equal.
  if (firstNonZero == std::string::npos) return Decimal{};  // zero, whatever its sign
  digits.erase(0, firstNonZero);
  exponent -= fractionDigits;
  const std::size_t lastNonZero = digits.find_last_not_of('0');
  // This counts the trailing zeros: the digits after the last non-zero digit, each of which adds
  // one to the exponent.
  exponent += static_cast<long>(digits.size() - 1 - lastNonZero);
  digits.erase(lastNonZero + 1);
  // Returning none here sends the caller on to the double comparison.
  if (digits.size() > kDecimalDigits || exponent < kDecimalMinExponent || exponent > kDecimalMaxExponent) {
    return std::nullopt;
  }
  d.digits = std::move(digits);
  d.exponent = exponent;
  return d;
}

// Text-to-double in the C locale; a value too large becomes infinity.
std::optional<double> readDouble(std::string_view view) {
  // Created once. `strtod_l` with this locale reads "." as the decimal point whatever the process
  // locale is set to.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  if (view.empty()) return std::nullopt;
  const std::string text(view);
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale);
  // Any text that `strtod_l` leaves unconsumed makes the whole text unreadable.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Follows the JSON grammar: optional minus, then either a lone 0 or digits starting 1-9, then an
// optional fraction with at least one digit, then an optional exponent with an optional sign and
// at least one digit. So "01", "1.", "+1" and ".5" all fail.
bool JSONNumber::isValid(std::string_view t) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i >= n) return false;
  // Only the single zero is consumed, so in "01" the "1" is left over and the final `i == n` check
  // fails.
  if (t[i] == '0') {
    ++i;
  } else if (t[i] >= '1' && t[i] <= '9') {
    while (i < n && isDigit(t[i])) ++i;
  } else {
    return false;
  }
  if (i < n && t[i] == '.') {
    ++i;
    if (i >= n || !isDigit(t[i])) return false;
    while (i < n && isDigit(t[i])) ++i;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= n || !isDigit(t[i])) return false;
    while (i < n && isDigit(t[i])) ++i;
  }
  return i == n;
}

std::optional<JSONNumber> JSONNumber::fromText(std::string_view text) {
  if (!isValid(text)) return std::nullopt;
  return JSONNumber{JSONString(text)};
}

// `std::to_string` of an integer always passes `isValid`.
JSONNumber JSONNumber::fromInteger(std::int64_t value) { return JSONNumber{JSONString(std::to_string(value))}; }

// Example: "1.0" and "1e0" both become digits "1" with exponent 0, so they are equal. "1e400" and
// "2e400" are out of decimal range and both read as infinity, so they are also equal.
bool operator==(const JSONNumber& a, const JSONNumber& b) {
  if (a.text == b.text) return true;
  const auto da = readDecimal(a.text);
  const auto db = readDecimal(b.text);
  if (da && db) return *da == *db;
  const auto fa = readDouble(a.text);
  const auto fb = readDouble(b.text);
  if (fa && fb) return *fa == *fb;
  // Texts that both fail to read as doubles count as equal; if only one reads, they are unequal.
  return !fa && !fb;
}

// ---- Objects ----

JSONObject::JSONObject(std::vector<Member> list) {
  // Routing through `setValue` makes a repeated key replace the earlier value while keeping its
  // first position.
  for (auto& member : list) setValue(std::move(member.value), member.key);
}

const JSONValue* JSONObject::getValue(std::string_view key) const {
  for (const auto& member : members) {
    if (text::canonicallyEqual(member.key, key)) return &member.value;
  }
  return nullptr;
}

// A value that may be changed through the pointer: the members become this object's own first.
JSONValue* JSONObject::getValue(std::string_view key) {
  // The scan goes through a const reference so that a lookup does not copy a shared list. Only a
  // hit goes through the non-const `operator[]`, which gives the object its own copy; a miss
  // leaves the list shared.
  const Members& shared = members;
  for (std::size_t i = 0; i < shared.size(); ++i) {
    if (text::canonicallyEqual(shared[i].key, key)) return &members[i].value;
  }
  return nullptr;
}

void JSONObject::setValue(std::optional<JSONValue> value, std::string_view key) {
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (!text::canonicallyEqual(it->key, key)) continue;
    if (value) {
      it->value = std::move(*value);
    } else {
      // `erase` invalidates `it`, so the `return` that follows is required.
      members.erase(it);
    }
    return;
  }
  // Removing a key that is absent does nothing.
  if (value) members.push_back(Member{std::string(key), std::move(*value)});
}

std::vector<std::string> JSONValue::stringItems() const {
  std::vector<std::string> out;
  // A non-array value yields an empty vector.
  if (const Array* array = ifArray()) {
    for (const auto& element : *array) {
      if (const JSONString* text = element.ifString()) out.push_back(*text);
    }
  }
  return out;
}

std::vector<std::string> JSONObject::stringList(std::string_view key) const {
  const JSONValue* value = getValue(key);
  return value ? value->stringItems() : std::vector<std::string>{};
}

std::vector<std::string> JSONObject::keys() const {
  std::vector<std::string> out;
  out.reserve(members.size());
  for (const auto& member : members) out.push_back(member.key);
  return out;
}

bool operator==(const JSONObject& a, const JSONObject& b) {
  // Keys are unique, so equal sizes plus every key of `a` being found in `b` with an equal value
  // means equality, whatever the member order.
  if (a.members.size() != b.members.size()) return false;
  for (const auto& member : a.members) {
    const JSONValue* other = b.getValue(member.key);
    if (!other || !(member.value == *other)) return false;
  }
  return true;
}

// ---- Key paths ----

std::optional<JSONValue> JSONObject::getValueAtPath(std::span<const std::string> path) const {
  // The empty path returns a copy of the whole object.
  if (path.empty()) return JSONValue(*this);
  const JSONObject* current = this;
  // The loop has no bound because the path is non-empty; it returns at the last key or at the
  // first missing or non-object step.
  for (std::size_t i = 0;; ++i) {
    const JSONValue* value = current->getValue(path[i]);
    if (!value) return std::nullopt;
    if (i + 1 == path.size()) return *value;
    current = value->ifObject();
    if (!current) return std::nullopt;
  }
}

void JSONObject::setValueAtPath(std::span<const std::string> path, std::optional<JSONValue> value) {
  if (path.empty()) return;
  if (path.size() == 1) {
    setValue(std::move(value), path[0]);
    return;
  }
  const bool isSetting = value.has_value();
  // The non-const lookup gives this object its own copy of its members before a child is changed.
  JSONValue* existing = getValue(path[0]);
  if (JSONObject* existingObject = existing ? existing->ifObject() : nullptr) {
    // Work on the child in place; it is already where it belongs.
    existingObject->setValueAtPath(path.subspan(1), std::move(value));
    // Each level drops a child that a removal left empty, so empty parents are removed all the way
    // up the recursion.
    if (!isSetting && existingObject->isEmpty()) setValue(std::nullopt, path[0]);
    return;
  }
  // Reached when the key is absent or holds a scalar or an array; when setting, that value is
  // replaced by a new object.
  JSONObject child;
  child.setValueAtPath(path.subspan(1), std::move(value));
  // A removal never creates parents and never replaces a scalar or an array.
  if (!child.isEmpty() || isSetting) setValue(JSONValue(std::move(child)), path[0]);
}

void JSONObject::modifyValueAtPath(std::span<const std::string> path,
                                   const std::function<void(std::optional<JSONValue>&)>& change) {
  // Works on a copy: the callback may fill, change or clear it, and clearing it removes the path.
  std::optional<JSONValue> value = getValueAtPath(path);
  change(value);
  setValueAtPath(path, std::move(value));
}

// ---- Values ----

bool operator==(const JSONValue& a, const JSONValue& b) {
  // A number and a string never compare equal, even when they read the same.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JSONValue::Kind::boolean: return *a.ifBool() == *b.ifBool();
    case JSONValue::Kind::number: return *a.ifNumber() == *b.ifNumber();
    case JSONValue::Kind::string: return text::canonicallyEqual(*a.ifString(), *b.ifString());
    // Arrays compare element by element, in order.
    case JSONValue::Kind::array: return *a.ifArray() == *b.ifArray();
    case JSONValue::Kind::object: return *a.ifObject() == *b.ifObject();
    case JSONValue::Kind::null: return true;
  }
  return false;
}

namespace {

std::size_t mix(std::size_t seed, std::size_t value) {
  // Folds `value` into `seed` so that the result depends on the order of the calls.
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::size_t JSONValueHash::operator()(const JSONValue& value) const {
  // Starting from the kind keeps values of different kinds apart.
  std::size_t hash = static_cast<std::size_t>(value.kind()) * 0x100000001b3ULL;
  switch (value.kind()) {
    case JSONValue::Kind::boolean: return mix(hash, *value.ifBool() ? 1 : 0);
    case JSONValue::Kind::number: {
      // Numbers equal as decimals read as the same double; -0 equals 0.
      const double number = readDouble(value.ifNumber()->text).value_or(0.0);
      // `==` treats 0.0 and -0.0 as equal, but `std::hash` may not, so -0.0 is mapped to 0.0
      // first. A text that cannot be read hashes as 0.
      return mix(hash, std::hash<double>{}(number == 0.0 ? 0.0 : number));
    }
    case JSONValue::Kind::string: return mix(hash, text::CanonicalHash{}(*value.ifString()));
    case JSONValue::Kind::array:
      for (const JSONValue& element : *value.ifArray()) hash = mix(hash, (*this)(element));
      return hash;
    case JSONValue::Kind::object: {
      std::size_t members = 0;  // a sum, so that member order plays no part
      // Addition is commutative, so the object's hash does not depend on member order.
      for (const auto& [key, member] : value.ifObject()->members) members += mix(text::CanonicalHash{}(key), (*this)(member));
      return mix(hash, members);
    }
    case JSONValue::Kind::null: return hash;
  }
  return hash;
}

}  // namespace qv
