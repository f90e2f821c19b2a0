#pragma once
// The known Claude Code settings keys, read once from the shipped resource
// settings-catalog.json: for every key its value type, allowed values, the kinds of settings
// file in which it has an effect (as a whole, per value and per member name), its status and
// replacement, the Claude Code version a value needs, how it merges across layers, whether it
// needs a trusted folder, and its documentation address.

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "json/json_value.hpp"
#include "settings/merge_rule.hpp"
#include "text/unicode_text.hpp"

namespace qv {

struct PlannedChange;

// The kind of Claude Code settings file a setting works in.
enum class SettingsFileKind { user, project, local, managed, global };

std::string_view rawValue(SettingsFileKind kind);
std::optional<SettingsFileKind> settingsFileKindFromRaw(std::string_view text);
const std::array<SettingsFileKind, 5>& allSettingsFileKinds();

// A boolean, number or string value of a strictness list; equal under JSON value equality.
struct CatalogScalar {
  JSONValue value;
  friend bool operator==(const CatalogScalar&, const CatalogScalar&) = default;
};

struct CatalogSetting {
  // `command`: a string that Claude Code runs as a shell command (a helper that prints a key,
  // say); its key may name the secret the command fetches without the value being one.
  enum class ValueType { boolean, string, number, array, object, stringOrArray, objectOrFalse, any, command };
  enum class Status { deprecated, removed };

  // The scopes of the members of an object value whose names match `name`, where "*" stands
  // for any run of characters.
  struct NameScope {
    std::string name;
    std::vector<SettingsFileKind> scopes;
    std::optional<std::vector<std::string>> values;  // member values that work in every file

    bool matches(std::string_view memberName) const;
    friend bool operator==(const NameScope&, const NameScope&) = default;
  };

  std::string key;  // dotted path from the top of a settings file
  std::optional<std::string> topic;
  ValueType type = ValueType::any;
  std::optional<std::vector<std::string>> values;
  std::optional<std::map<std::string, std::vector<SettingsFileKind>>> valueScopes;
  std::optional<std::map<std::string, std::string>> valueSince;
  std::optional<std::vector<NameScope>> names;
  std::vector<SettingsFileKind> scopes;
  std::optional<bool> requiresTrust;
  std::optional<Status> status;
  std::optional<std::string> replacedBy;
  std::optional<MergeRule::Name> merge;
  std::optional<std::vector<CatalogScalar>> strictness;
  std::optional<std::string> docs;

  // The kinds of file in which this value of the setting has an effect.
  const std::vector<SettingsFileKind>& scopesForValue(const JSONValue& value) const;
  // "true"/"false", a number's text as written, or the string itself; none for lists,
  // objects and null.
  static std::optional<std::string> valueKey(const JSONValue& value);
  // The value a key starts with when it is added: true, 0, [], {}, or the first allowed
  // string (else the empty string).
  JSONValue defaultValue() const;

  friend bool operator==(const CatalogSetting&, const CatalogSetting&) = default;
};

std::string_view rawValue(CatalogSetting::ValueType type);
std::optional<CatalogSetting::ValueType> valueTypeFromRaw(std::string_view text);
std::string_view rawValue(CatalogSetting::Status status);
std::optional<CatalogSetting::Status> statusFromRaw(std::string_view text);

// The catalog: a plain, immutable value that is cheap to copy.
class SettingsCatalog {
 public:
  // The top-level record of the resource.
  struct File {
    std::vector<CatalogSetting> settings;
  };

  explicit SettingsCatalog(std::vector<CatalogSetting> settings = {});

  // The catalog of the shipped resource, read on first use; empty when it cannot be read.
  static const SettingsCatalog& shared();
  // The resource format; none when any part of the document does not decode.
  static std::optional<File> decode(std::string_view bytes);

  // Every setting in resource order, repeats of a key included.
  const std::vector<CatalogSetting>& settings() const { return data_->settings; }
  // Every proper dotted prefix of every key.
  const std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>& groups() const {
    return data_->groups;
  }

  // The first setting of exactly that dotted key.
  const CatalogSetting* setting(std::string_view key) const;
  const CatalogSetting* settingAt(std::span<const std::string> path) const;
  bool isGroup(std::span<const std::string> path) const;
  // The rules the layer merge applies to settings layers: strictest and replace entries only.
  const MergeRules& mergeRules() const { return data_->mergeRules; }
  // The dotted keys, each once, that the changes add or change and that Claude Code applies
  // only in a trusted folder (the longest catalog key that prefixes each change's path).
  std::vector<std::string> trustRequiringKeys(std::span<const PlannedChange> changes) const;

 private:
  struct Data {
    std::vector<CatalogSetting> settings;
    std::unordered_map<std::string, std::size_t, text::CanonicalHash, text::CanonicalEqual> byKey;
    std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual> groups;
    MergeRules mergeRules;
  };
  std::shared_ptr<const Data> data_;
};

}  // namespace qv
