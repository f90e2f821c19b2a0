/*
 * Decodes the bundled settings catalog from JSON and answers lookups on it. `decode` reads each
 * setting record and rejects the whole file on any unknown kind, type, status or rule name, or on
 * a malformed field. The constructor indexes the settings by key and records every dotted prefix
 * of a key as a group. It also derives the `strictest` and `replace` merge rules keyed by setting
 * key. `shared` builds one catalog from the resource on first use, and lookups such as `setting`,
 * `isGroup` and `trustRequiringKeys` read its shared data.
 */
#include "settings/settings_catalog.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "json/json_record.hpp"
#include "resources/resource_bundle.hpp"
#include "settings/raw_names.hpp"
#include "settings/settings_file.hpp"

namespace qv {

// ---- Raw texts ----

namespace {

// All five file kinds, in the order `allSettingsFileKinds` returns them.
constexpr std::array<SettingsFileKind, 5> fileKinds{SettingsFileKind::user, SettingsFileKind::project,
                                                    SettingsFileKind::local, SettingsFileKind::managed,
                                                    SettingsFileKind::global};
constexpr RawNames<SettingsFileKind, 5> fileKindNames{{{SettingsFileKind::user, "user"},
                                                       {SettingsFileKind::project, "project"},
                                                       {SettingsFileKind::local, "local"},
                                                       {SettingsFileKind::managed, "managed"},
                                                       {SettingsFileKind::global, "global"}}};
constexpr RawNames<CatalogSetting::ValueType, 9> valueTypeNames{{
    {CatalogSetting::ValueType::boolean, "boolean"},
    {CatalogSetting::ValueType::string, "string"},
    {CatalogSetting::ValueType::number, "number"},
    {CatalogSetting::ValueType::array, "array"},
    {CatalogSetting::ValueType::object, "object"},
    {CatalogSetting::ValueType::stringOrArray, "string-or-array"},
    {CatalogSetting::ValueType::objectOrFalse, "object-or-false"},
    {CatalogSetting::ValueType::any, "any"},
    {CatalogSetting::ValueType::command, "command"},
}};
constexpr RawNames<CatalogSetting::Status, 2> statusNames{
    {{CatalogSetting::Status::deprecated, "deprecated"}, {CatalogSetting::Status::removed, "removed"}}};

}  // namespace

// For a value missing from its table, `rawName` returns the first text of that table.
std::string_view rawValue(SettingsFileKind kind) { return rawName(fileKindNames, kind); }
std::optional<SettingsFileKind> settingsFileKindFromRaw(std::string_view text) { return fromRawName(fileKindNames, text); }
const std::array<SettingsFileKind, 5>& allSettingsFileKinds() { return fileKinds; }

std::string_view rawValue(CatalogSetting::ValueType type) { return rawName(valueTypeNames, type); }
std::optional<CatalogSetting::ValueType> valueTypeFromRaw(std::string_view text) {
  return fromRawName(valueTypeNames, text);
}

std::string_view rawValue(CatalogSetting::Status status) { return rawName(statusNames, status); }
std::optional<CatalogSetting::Status> statusFromRaw(std::string_view text) { return fromRawName(statusNames, text); }

// ---- Settings ----

const std::vector<SettingsFileKind>& CatalogSetting::scopesForValue(const JSONValue& value) const {
  // A per-value scope list applies only when the value has a key and that key is listed. Any other
  // value, an object or list included, falls back to the setting's own `scopes`.
  if (valueScopes) {
    if (const auto key = valueKey(value)) {
      if (const auto found = valueScopes->find(*key); found != valueScopes->end()) return found->second;
    }
  }
  return scopes;
}

std::optional<std::string> CatalogSetting::valueKey(const JSONValue& value) {
  if (const bool* flag = value.ifBool()) return std::string(*flag ? "true" : "false");
  // Numbers use their text as written, so 1 and 1.0 give different keys.
  if (const JSONNumber* number = value.ifNumber()) return number->text;
  if (const JSONString* text = value.ifString()) return *text;
  return std::nullopt;
}

JSONValue CatalogSetting::defaultValue() const {
  switch (type) {
    case ValueType::boolean: return true;
    case ValueType::number: return 0;
    case ValueType::array: return JSONValue::Array{};
    case ValueType::object:
    case ValueType::objectOrFalse: return JSONObject{};
    case ValueType::string:
    case ValueType::command:
    case ValueType::stringOrArray:
    case ValueType::any: break;
  }
  // For text-like types, this is the first listed allowed value if there is one, otherwise an
  // empty string.
  return values && !values->empty() ? JSONValue(values->front()) : JSONValue(std::string());
}

namespace {

// A text as its user-perceived characters, each in canonical form so that equal characters
// compare equal byte for byte.
std::vector<std::string> characters(std::string_view text) {
  const auto starts = text::graphemeStarts(text);
  std::vector<std::string> out;
  out.reserve(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // Each character runs from its start to the next start; the last one runs to the end of the
    // text.
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    out.push_back(text::canonicalKey(text.substr(starts[i], end - starts[i])));
  }
  return out;
}

}  // namespace

bool CatalogSetting::NameScope::matches(std::string_view memberName) const {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t star = name.find('*', start);
    // Splits at every star: "a*b*c" gives "a", "b" and "c". "lint*" gives "lint" and an empty last
    // piece, and "*" gives two empty pieces, which match any name.
    pieces.push_back(std::string_view(name).substr(start, star == std::string::npos ? std::string::npos : star - start));
    if (star == std::string::npos) break;
    start = star + 1;
  }
  // Without a star, the whole name must equal the member name canonically.
  if (pieces.size() == 1) return text::canonicallyEqual(memberName, name);

  const auto subject = characters(memberName);
  const auto first = characters(pieces.front());
  const auto last = characters(pieces.back());
  // The prefix and suffix may not overlap: "ab*ba" rejects "aba", since 3 characters are fewer
  // than 2 + 2.
  if (subject.size() < first.size() + last.size()) return false;
  if (!std::equal(first.begin(), first.end(), subject.begin())) return false;
  if (!std::equal(last.begin(), last.end(), subject.end() - static_cast<std::ptrdiff_t>(last.size()))) return false;

  auto rest = subject.begin() + static_cast<std::ptrdiff_t>(first.size());
  const auto middleEnd = subject.end() - static_cast<std::ptrdiff_t>(last.size());
  // Inner pieces are searched left to right between the prefix and the suffix, each one after the
  // end of the previous match, so "a*x*y*b" needs an x before a y. Empty pieces from "**" are
  // skipped.
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    if (pieces[i].empty()) continue;
    const auto inner = characters(pieces[i]);
    const auto found = std::search(rest, middleEnd, inner.begin(), inner.end());
    if (found == middleEnd) return false;
    rest = found + static_cast<std::ptrdiff_t>(inner.size());
  }
  return true;
}

// ---- Decoding the resource ----

namespace {

std::optional<std::vector<SettingsFileKind>> fileKindList(const JSONValue& value) {
  const auto texts = JSONRecordReader::strings(value);
  if (!texts) return std::nullopt;
  std::vector<SettingsFileKind> kinds;
  for (const auto& text : *texts) {
    const auto kind = settingsFileKindFromRaw(text);
    // Any text that is not a known kind rejects the whole list.
    if (!kind) return std::nullopt;
    kinds.push_back(*kind);
  }
  return kinds;
}

// The number read as a double and written back: a whole value as its integer digits (5.0 and
// 5e0 give 5, -0 gives 0), any other value as the shortest text that reads back the same,
// in exponent form below 0.0001 (0.5, 0.0001, 1e-05).
std::optional<JSONNumber> normalizedNumber(const JSONNumber& number) {
  // A C locale, created once, makes the decimal point "." whatever the process locale is. A value
  // that overflows to infinity, such as 1e400, is rejected.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  const double value = strtod_l(number.text.str().c_str(), nullptr, cLocale);
  if (!std::isfinite(value)) return std::nullopt;
  char buffer[64];
  std::to_chars_result written{};
  // A whole value is cast to `std::int64_t` only below 2^63 in magnitude, where the cast is
  // defined. Larger whole values, such as 1e20, are written in exponent form as "1e+20".
  if (std::trunc(value) == value && std::fabs(value) < 9223372036854775808.0) {
    written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
  } else if (std::fabs(value) < 0.0001 || std::fabs(value) >= 9223372036854775808.0) {
    written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  } else {
    written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  }
  return JSONNumber::fromText(std::string_view(buffer, static_cast<std::size_t>(written.ptr - buffer)));
}

std::optional<CatalogScalar> scalar(const JSONValue& value) {
  // Booleans and strings pass unchanged. Numbers are normalized so that equal numbers written
  // differently compare equal. Null, lists, objects and non-finite numbers give none.
  if (value.isBool() || value.isString()) return CatalogScalar{value};
  if (const JSONNumber* number = value.ifNumber()) {
    if (auto normalized = normalizedNumber(*number)) return CatalogScalar{JSONValue(std::move(*normalized))};
  }
  return std::nullopt;
}

// An absolute address: a scheme, ":", and a rest without spaces or control characters.
bool isAddress(std::string_view text) {
  const std::size_t colon = text.find(':');
  // A leading colon, no colon, or nothing after the colon fails, so "docs:" and ":x" are not
  // addresses.
  if (colon == 0 || colon == std::string_view::npos || colon + 1 == text.size()) return false;
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  // This check covers the whole text, scheme included. Bytes from 0x80 up pass, so non-ASCII
  // characters are allowed.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

// A map from value keys to one decoded value each.
template <class T, class Decode>
std::optional<std::map<std::string, T>> valueKeyMap(const JSONValue* value, JSONRecordReader& reader, Decode decode) {
  // An absent member is not an error and gives none. A non-object, or any member that fails to
  // decode, marks the reader failed, and the caller checks that at the end.
  if (!value) return std::nullopt;
  const JSONObject* object = value->ifObject();
  if (!object) {
    reader.fail();
    return std::nullopt;
  }
  std::map<std::string, T> map;
  for (const auto& member : object->members) {
    auto decoded = decode(member.value);
    if (!decoded) {
      reader.fail();
      return std::nullopt;
    }
    // `emplace` keeps the first value when two members share a key.
    map.emplace(member.key, std::move(*decoded));
  }
  return map;
}

std::optional<CatalogSetting::NameScope> nameScope(const JSONValue& value) {
  JSONRecordReader reader(value);
  CatalogSetting::NameScope scope;
  scope.name = reader.string("name");
  const JSONValue* scopes = reader.required("scopes");
  if (scopes) {
    auto kinds = fileKindList(*scopes);
    // An unknown kind returns none at once; other problems the reader records are caught by
    // `failed` below.
    if (!kinds) return std::nullopt;
    scope.scopes = std::move(*kinds);
  }
  scope.values = reader.optionalStringList("values");
  if (reader.failed()) return std::nullopt;
  return scope;
}

std::optional<CatalogSetting> catalogSetting(const JSONValue& value) {
  JSONRecordReader reader(value);
  CatalogSetting setting;
  setting.key = reader.string("key");
  setting.topic = reader.optionalString("topic");
  const auto type = valueTypeFromRaw(reader.string("type"));
  if (!type) return std::nullopt;
  setting.type = *type;
  setting.values = reader.optionalStringList("values");
  setting.valueScopes = valueKeyMap<std::vector<SettingsFileKind>>(reader.optional("valueScopes"), reader, fileKindList);
  // Every value must be a JSON string; any other kind fails the reader through `valueKeyMap`.
  setting.valueSince = valueKeyMap<std::string>(reader.optional("valueSince"), reader,
                                                [](const JSONValue& version) -> std::optional<std::string> {
                                                  if (!version.ifString()) return std::nullopt;
                                                  return *version.ifString();
                                                });
  if (const JSONValue* names = reader.optional("names")) {
    const JSONValue::Array* list = names->ifArray();
    // A `names` member that is not a list, or any element that is not a valid name scope, rejects
    // the setting.
    if (!list) return std::nullopt;
    setting.names.emplace();
    for (const auto& element : *list) {
      auto scope = nameScope(element);
      if (!scope) return std::nullopt;
      setting.names->push_back(std::move(*scope));
    }
  }
  if (const JSONValue* scopes = reader.required("scopes")) {
    auto kinds = fileKindList(*scopes);
    if (!kinds) return std::nullopt;
    setting.scopes = std::move(*kinds);
  }
  setting.requiresTrust = reader.optionalBool("requiresTrust");
  // A status or merge name that is present but unknown rejects the setting rather than being
  // ignored.
  if (const auto status = reader.optionalString("status")) {
    setting.status = statusFromRaw(*status);
    if (!setting.status) return std::nullopt;
  }
  setting.replacedBy = reader.optionalString("replacedBy");
  if (const auto merge = reader.optionalString("merge")) {
    setting.merge = MergeRule::fromRaw(*merge);
    if (!setting.merge) return std::nullopt;
  }
  if (const JSONValue* strictness = reader.optional("strictness")) {
    const JSONValue::Array* list = strictness->ifArray();
    if (!list) return std::nullopt;
    setting.strictness.emplace();
    for (const auto& element : *list) {
      // Strictness items go through `scalar`, so numbers are stored in normalized form.
      auto item = scalar(element);
      if (!item) return std::nullopt;
      setting.strictness->push_back(std::move(*item));
    }
  }
  setting.docs = reader.optionalString("docs");
  // A `docs` text must look like an absolute address; this is checked only when it is present.
  if (setting.docs && !isAddress(*setting.docs)) return std::nullopt;
  // Catches the reader failures recorded along the way, including those from `valueKeyMap`.
  if (reader.failed()) return std::nullopt;
  return setting;
}

// These types can hold lists or objects, and a `replace` rule matters only for them. When merged
// without a rule, a scalar at a key is already replaced by the later layer's value.
bool takesWholeValues(CatalogSetting::ValueType type) {
  using T = CatalogSetting::ValueType;
  return type == T::array || type == T::object || type == T::stringOrArray || type == T::objectOrFalse || type == T::any;
}

}  // namespace

std::optional<SettingsCatalog::File> SettingsCatalog::decode(std::string_view bytes) {
  const auto document = JSONValue::parse(bytes);
  if (!document) return std::nullopt;
  JSONRecordReader reader(*document);
  const JSONValue::Array& list = reader.array("settings");
  if (reader.failed()) return std::nullopt;
  File file;
  file.settings.reserve(list.size());
  for (const auto& element : list) {
    auto setting = catalogSetting(element);
    // One bad setting rejects the whole catalog, not just that entry.
    if (!setting) return std::nullopt;
    file.settings.push_back(std::move(*setting));
  }
  return file;
}

// ---- The catalog ----

SettingsCatalog::SettingsCatalog(std::vector<CatalogSetting> settings) {
  auto data = std::make_shared<Data>();
  data->settings = std::move(settings);
  for (std::size_t index = 0; index < data->settings.size(); ++index) {
    const CatalogSetting& setting = data->settings[index];
    data->byKey.emplace(setting.key, index);

    std::vector<std::string_view> parts;
    // Splits the key at dots and skips empty parts, so "a..b" and ".a.b" split like "a.b".
    for (std::size_t start = 0; start <= setting.key.size();) {
      const std::size_t dot = std::min(setting.key.find('.', start), setting.key.size());
      if (dot > start) parts.push_back(std::string_view(setting.key).substr(start, dot - start));
      start = dot + 1;
    }
    std::string prefix;
    // Every proper prefix becomes a group: "a.b.c" adds "a" and "a.b", while a one-part key adds
    // none.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      if (i > 0) prefix += '.';
      prefix += parts[i];
      data->groups.insert(prefix);
    }

    // A strictest setting without a strictness list gets an empty list. Under that list any later
    // value wins, since `strictestTakesNew` takes the new value when the present one is not
    // listed.
    if (setting.merge == MergeRule::Name::strictest) {
      std::vector<JSONValue> values;
      for (const auto& item : setting.strictness.value_or(std::vector<CatalogScalar>{})) values.push_back(item.value);
      data->mergeRules.insert_or_assign(setting.key, MergeRule::strictest(std::move(values)));
    } else if (setting.merge == MergeRule::Name::replace && takesWholeValues(setting.type)) {
      data->mergeRules.insert_or_assign(setting.key, MergeRule::replace());
    }
  }
  data_ = std::move(data);
}

const SettingsCatalog& SettingsCatalog::shared() {
  // Built on the first call from the bundled resource, then shared by every later call.
  static const SettingsCatalog catalog(
      resources::loadCatalog<File>("settings-catalog", "json", decode).settings);
  return catalog;
}

const CatalogSetting* SettingsCatalog::setting(std::string_view key) const {
  // An exact key lookup; the pointer points into the catalog's own settings list.
  const auto found = data_->byKey.find(std::string(key));
  return found == data_->byKey.end() ? nullptr : &data_->settings[found->second];
}

const CatalogSetting* SettingsCatalog::settingAt(std::span<const std::string> path) const {
  return setting(keyPathText(path));
}

bool SettingsCatalog::isGroup(std::span<const std::string> path) const {
  return data_->groups.contains(keyPathText(path));
}

std::vector<std::string> SettingsCatalog::trustRequiringKeys(std::span<const PlannedChange> changes) const {
  std::vector<std::string> keys;
  std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual> seen;
  for (const PlannedChange& change : changes) {
    // Removals never need trust and are skipped.
    if (change.kind == PlannedChange::Kind::remove || change.kind == PlannedChange::Kind::removeItem) continue;
    // The longest prefix of the change's path that is a catalog key.
    for (std::size_t length = change.path.size(); length > 0; --length) {
      // Tries the longest prefix first: for the path ["permissions", "allow"] it looks up
      // "permissions.allow", then "permissions".
      std::string key = keyPathText(std::span(change.path).first(length));
      const CatalogSetting* found = setting(key);
      if (!found) continue;
      // `requiresTrust` must be present and true. The first matching key ends the search even when
      // it needs no trust, and `seen` keeps each key once, in first-met order.
      if (found->requiresTrust == true && seen.insert(key).second) keys.push_back(std::move(key));
      break;
    }
  }
  return keys;
}

}  // namespace qv
