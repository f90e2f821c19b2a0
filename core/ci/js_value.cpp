/*
 * Reproduces JavaScript value semantics over parsed JSON values: number parsing and printing,
 * String() and JSON.stringify, own-key order, truthiness, strict equality and Set identity.
 * Several pieces share machinery. numberToString rests on parseNumber and is reused by toString,
 * stringify and SetKey, so a number prints and compares by its value rather than its source text.
 * ownEntries fixes the member order used by stringify and entries. The text helpers work on UTF-8
 * bytes and find scalars by searching for their encoding.
 */
#include "ci/js_value.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <openssl/rand.h>
#include <random>

#include <unicode/utf8.h>

#include "json/json_writer.hpp"
#include "text/utf8.hpp"

namespace qv::JS {

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::optional<double> parseNumber(std::string_view numberText) {
  if (numberText.empty()) return std::nullopt;
  switch (numberText.front()) {
    // A leading white-space character is refused here, because strtod_l would otherwise skip it
    // and accept the text.
    case '\0': case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': return std::nullopt;
    default: break;
  }
  // strtod_l reads what from_chars refuses (1e400 as infinity) and ignores the process locale.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string copy(numberText);
  char* end = nullptr;
  const double value = strtod_l(copy.c_str(), &end, cLocale);
  // Any unconsumed trailing character makes the whole text unreadable.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

std::string numberToString(std::string_view numberText) {
  const std::optional<double> parsed = parseNumber(numberText);
  if (!parsed || std::isnan(*parsed)) return "NaN";
  const double value = *parsed;
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Both 0 and -0 print as "0".
  if (value == 0) return "0";

  // The shortest digits that read back as the same double, as d.ddd e±x.
  std::array<char, 64> buffer{};
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                     std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  const std::string_view exponentText = scientific.substr(e + 1);
  std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                  exponentText.data() + exponentText.size(), exponent);

  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // the magnitude is 0.d1…dk × 10^n
  std::string out = value < 0 ? "-" : "";
  // Examples: 123 gives digits "123" and n = 3, so it prints as "123". 0.001 gives digits "1" and
  // n = -2, so it prints as "0.001". 1.5e-7 gives n = -6 and falls through to "1.5e-7". 1e21 gives
  // n = 22 and prints as "1e+21".
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

std::string toString(const JSONValue* value) {
  if (!value) return "undefined";
  switch (value->kind()) {
    case JSONValue::Kind::boolean: return *value->ifBool() ? "true" : "false";
    case JSONValue::Kind::number: return numberToString(value->ifNumber()->text);
    case JSONValue::Kind::string: return *value->ifString();
    // Items are joined with commas and null items print as nothing, so [1,null,"a"] gives "1,,a".
    case JSONValue::Kind::array: {
      std::string out;
      bool first = true;
      for (const JSONValue& item : *value->ifArray()) {
        if (!first) out += ',';
        first = false;
        if (!item.isNull()) out += toString(&item);
      }
      return out;
    }
    case JSONValue::Kind::object: return "[object Object]";
    case JSONValue::Kind::null: return "null";
  }
  return "undefined";
}

std::string stringify(const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::boolean: return *value.ifBool() ? "true" : "false";
    case JSONValue::Kind::null: return "null";
    case JSONValue::Kind::number: {
      const auto parsed = parseNumber(value.ifNumber()->text);
      // Infinite or unreadable numbers become null, as JSON has no text for them.
      if (!parsed || !std::isfinite(*parsed)) return "null";
      return numberToString(value.ifNumber()->text);
    }
    case JSONValue::Kind::string: return quoteJSONString(*value.ifString());
    case JSONValue::Kind::array: {
      std::string out = "[";
      bool first = true;
      for (const JSONValue& item : *value.ifArray()) {
        if (!first) out += ',';
        first = false;
        out += stringify(item);
      }
      return out + "]";
    }
    case JSONValue::Kind::object: {
      std::string out = "{";
      bool first = true;
      for (const auto& [key, member] : ownEntries(*value.ifObject())) {
        if (!first) out += ',';
        first = false;
        out += quoteJSONString(key);
        out += ':';
        out += stringify(member);
      }
      return out + "}";
    }
  }
  return "null";
}

bool isIndexKey(std::string_view key) {
  if (key.empty() || key.size() > 10) return false;
  if (!std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  if (key.size() > 1 && key.front() == '0') return false;
  std::uint64_t number = 0;
  std::from_chars(key.data(), key.data() + key.size(), number);
  // The size check above keeps every key at ten digits or fewer, so the number fits in 64 bits.
  // The largest index accepted is 4294967294.
  return number <= 4294967294ULL;
}

bool precedesInOwnKeyOrder(std::string_view a, std::string_view b) {
  const bool aIndex = isIndexKey(a), bIndex = isIndexKey(b);
  // All non-index keys compare equal to one another, so the stable sort leaves them in insertion
  // order. For example, keys b, 10, 2 come out as 2, 10, b.
  if (aIndex != bIndex) return aIndex;
  // Index keys have no leading zeros, so the shorter is the smaller.
  return aIndex && (a.size() != b.size() ? a.size() < b.size() : a < b);
}

std::vector<Entry> ownEntries(const JSONObject& object) {
  std::vector<Entry> out;
  out.reserve(object.members.size());
  for (const auto& m : object.members) out.emplace_back(m.key, m.value);
  std::stable_sort(out.begin(), out.end(),
                   [](const Entry& a, const Entry& b) { return precedesInOwnKeyOrder(a.first, b.first); });
  return out;
}

Result<const JSONValue*> member(const JSONValue* value, std::string_view key) {
  if (!value || value->isNull()) {
    // Undefined and null fail with a message such as "reads id of null".
    return std::unexpected(Unreadable{"reads " + std::string(key) + " of " + toString(value)});
  }
  if (const JSONObject* object = value->ifObject()) return object->getValue(key);
  // A member of any value other than an object reads as undefined.
  return nullptr;
}

Result<std::vector<Entry>> entries(const JSONValue* value, std::string_view name) {
  if (!value) return std::vector<Entry>{};
  if (const JSONObject* object = value->ifObject()) return ownEntries(*object);
  if (const JSONValue::Array* items = value->ifArray()) {
    std::vector<Entry> out;
    out.reserve(items->size());
    // An array yields its items under the keys "0", "1", and so on.
    for (std::size_t i = 0; i < items->size(); ++i) out.emplace_back(std::to_string(i), (*items)[i]);
    return out;
  }
  if (const JSONString* text = value->ifString(); text && !text->empty()) {
    return std::unexpected(Unreadable{std::string(name) + " is text, not an object"});
  }
  // Empty text, numbers, booleans and null give no entries.
  return std::vector<Entry>{};
}

Result<std::vector<JSONValue>> list(const JSONValue* value, std::string_view name) {
  if (value) {
    if (const JSONValue::Array* items = value->ifArray()) return *items;
    if (const JSONString* text = value->ifString(); text && text->empty()) return std::vector<JSONValue>{};
  }
  // Null and undefined fail here as well, with the caller's name in the message.
  return std::unexpected(Unreadable{std::string(name) + " is not a list"});
}

bool isTruthy(const JSONValue* value) {
  if (!value) return false;
  switch (value->kind()) {
    case JSONValue::Kind::boolean: return *value->ifBool();
    case JSONValue::Kind::number: {
      const auto parsed = parseNumber(value->ifNumber()->text);
      // 0, -0 and NaN are false. Any other number is true, including a number text that
      // parseNumber cannot read.
      return !parsed || !(*parsed == 0 || std::isnan(*parsed));
    }
    case JSONValue::Kind::string: return !value->ifString()->empty();
    case JSONValue::Kind::array:
    case JSONValue::Kind::object: return true;
    case JSONValue::Kind::null: return false;
  }
  return false;
}

bool isInteger(const JSONValue* value) {
  if (!value || !value->isNumber()) return false;
  const auto parsed = parseNumber(value->ifNumber()->text);
  return parsed && std::isfinite(*parsed) && *parsed == std::round(*parsed);
}

bool strictEquals(const JSONValue* a, const JSONValue* b) {
  if (!a) return !b;
  if (!b || a->kind() != b->kind()) return false;
  switch (a->kind()) {
    case JSONValue::Kind::boolean: return *a->ifBool() == *b->ifBool();
    case JSONValue::Kind::number: {
      const auto pa = parseNumber(a->ifNumber()->text);
      const auto pb = parseNumber(b->ifNumber()->text);
      if (!pa) return !pb;
      // Numbers compare by value, so 1.0 equals 1. Lists and objects never compare equal in this
      // function.
      return pb && *pa == *pb;
    }
    case JSONValue::Kind::string: return *a->ifString() == *b->ifString();
    case JSONValue::Kind::null: return true;
    case JSONValue::Kind::array:
    case JSONValue::Kind::object: return false;
  }
  return false;
}

namespace {

// A version-4 UUID in its text form, from the system's secure random source.
std::string randomUUID() {
  std::array<unsigned char, 16> bytes{};
  // If OpenSSL cannot supply the bytes, std::random_device fills them instead.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  // These two lines set the version nibble to 4 and the top variant bits to binary 10. Dashes then
  // fall before bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12 hex digits.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[bytes[i] >> 4]);
    out.push_back(hex[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace

SetKey::SetKey(const JSONValue* value) {
  if (!value) {
    kind = 0;
    return;
  }
  switch (value->kind()) {
    case JSONValue::Kind::null: kind = 1; break;
    case JSONValue::Kind::boolean:
      kind = 2;
      bytes.push_back(*value->ifBool() ? '\x01' : '\x00');
      break;
    case JSONValue::Kind::number:
      kind = 3;
      // Numbers are keyed by their printed value. As a result 1 and 1.0 collide, 0 and -0 both key
      // as "0", and every NaN keys as "NaN".
      bytes = numberToString(value->ifNumber()->text);
      break;
    case JSONValue::Kind::string:
      kind = 4;
      bytes = *value->ifString();
      break;
    case JSONValue::Kind::array:
    case JSONValue::Kind::object:
      kind = 5;
      // A fresh random identity per call means two lists or objects never count as the same
      // member.
      bytes = randomUUID();
      break;
  }
}

std::size_t SetKey::Hash::operator()(const SetKey& key) const {
  std::uint64_t h = 1469598103934665603ULL;  // FNV-1a over the kind, the count and the bytes
  auto mix = [&h](std::uint64_t v) {
    h ^= v;
    h *= 1099511628211ULL;
  };
  mix(static_cast<std::uint64_t>(key.kind));
  // Mixing in the byte count as well as the kind keeps keys of different lengths apart before
  // their bytes are hashed.
  mix(key.bytes.size());
  for (unsigned char b : key.bytes) mix(b);
  return static_cast<std::size_t>(h);
}

bool hasDuplicates(const std::vector<JSONValue>& items) {
  std::unordered_set<SetKey, SetKey::Hash> keys;
  for (const JSONValue& item : items) keys.insert(SetKey(&item));
  // The set holds fewer keys than there are items exactly when two items share a key.
  return keys.size() < items.size();
}

bool includes(const std::vector<std::string>& texts, const JSONValue* value) {
  const JSONString* text = value ? value->ifString() : nullptr;
  return text && std::find(texts.begin(), texts.end(), *text) != texts.end();
}

namespace {
std::string encode(char32_t scalar) {
  std::string out;
  text::appendUtf8(out, scalar);
  return out;
}
}  // namespace

// UTF-8 is self-synchronising, so a byte search for the scalar's encoding finds exactly the
// places where the scalar stands.
std::vector<std::string> split(std::string_view text, char32_t separator) {
  const std::string sep = encode(separator);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Each match ends a piece and the search resumes past the separator. So "a,,b" gives the pieces
  // a, empty and b, and an empty text gives a single empty piece.
  for (std::size_t at = text.find(sep); at != std::string_view::npos; at = text.find(sep, start)) {
    pieces.emplace_back(text.substr(start, at - start));
    start = at + sep.size();
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

std::string replaceAll(std::string_view text, char32_t scalar, std::string_view replacement) {
  const std::string target = encode(scalar);
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(target); at != std::string_view::npos; at = text.find(target, start)) {
    out.append(text.substr(start, at - start));
    out.append(replacement);
    start = at + target.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string trimEnd(std::string_view text) {
  std::int32_t end = static_cast<std::int32_t>(text.size());
  while (end > 0) {
    std::int32_t at = end;
    UChar32 c = 0;
    // U8_PREV steps back over one whole scalar. A malformed sequence yields a negative value,
    // which stops the trimming.
    U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), 0, at, c);
    if (c < 0 || !isWhiteSpace(static_cast<char32_t>(c))) break;
    end = at;
  }
  return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

std::optional<std::size_t> indexOf(std::string_view needle, std::string_view haystack, std::size_t start) {
  // An empty needle is found at start whenever start lies within the haystack or at its end.
  if (needle.empty()) return start <= haystack.size() ? std::optional<std::size_t>(start) : std::nullopt;
  if (start > haystack.size()) return std::nullopt;
  const std::size_t at = haystack.find(needle, start);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

const std::unordered_set<std::string>& objectPrototypeNames() {
  static const std::unordered_set<std::string> names{
      "constructor",   "__defineGetter__", "__defineSetter__",     "hasOwnProperty",
      "__lookupGetter__", "__lookupSetter__", "isPrototypeOf", "propertyIsEnumerable",
      "toString",      "valueOf",          "__proto__",            "toLocaleString"};
  return names;
}

bool isObjectPrototypeName(std::string_view name) {
  return objectPrototypeNames().contains(std::string(name));
}

}  // namespace qv::JS
