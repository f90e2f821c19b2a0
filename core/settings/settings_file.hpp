#pragma once
// A JSON settings file that the system keeps in line, from three inputs: the new object (what
// the system wants in the file now), the written object (what it put there last time) and the
// file's current text. The system takes back only what it wrote, and only while the file still
// holds it as written; values people added are never removed and never reported as drift;
// lists are handled item by item.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_error.hpp"
#include "json/json_value.hpp"

namespace qv {

// One change that a write makes to a settings file. List items are never addressed by
// position: an item change carries the path of its list.
struct PlannedChange {
  enum class Kind { add, change, remove, addItem, removeItem };
  // "add", "change", "remove", "add-item", "remove-item".
  static std::string_view rawValue(Kind kind);
  static std::optional<Kind> fromRaw(std::string_view text);

  KeyPath path;
  Kind kind = Kind::add;
  std::optional<JSONValue> from;  // the file's value before the change
  std::optional<JSONValue> to;    // the value after it
  // A change that replaces a value the last write did not put there.
  bool overrides = false;

  // "Add `a.b`: { c }", "Change `a` from 1 to 2", "Remove `a`", "Add 3 to `k`", ...
  std::string summary() const;
  friend bool operator==(const PlannedChange& a, const PlannedChange& b);
};

// One place where the file no longer holds what the system wrote.
struct DriftChange {
  enum class Kind { changed, removed, itemRemoved };
  // "changed", "removed", "item-removed".
  static std::string_view rawValue(Kind kind);
  static std::optional<Kind> fromRaw(std::string_view text);

  KeyPath path;
  Kind kind = Kind::changed;
  JSONValue written;               // for `itemRemoved`, the written list item
  std::optional<JSONValue> found;  // what the file holds there now; only for `changed`

  // "`a` was changed from 1 to 2", "`a` was removed", "1 was removed from `k`".
  std::string summary() const;
  friend bool operator==(const DriftChange& a, const DriftChange& b);
};

// Every operation takes the file's text, absent when there is no file; a missing or blank text
// is no failure. Text that is not JSON gives the reader's error, and a document whose root is
// not an object gives `notAnObject`.
namespace SettingsFile {

// The file's root object; none for a missing or blank text.
std::expected<std::optional<JSONObject>, JSONFileError> read(std::optional<std::string_view> text);

// What writing `newObject` will do: every removal of what the last write put there and is no
// longer wanted, then every addition and change.
std::expected<std::vector<PlannedChange>, JSONFileError> plan(const JSONObject& newObject, const JSONObject& written,
                                                             std::optional<std::string_view> text);

// The new text, carrying exactly the changes `plan` lists; everything else stays byte for byte.
// A missing or blank file gets fresh text ending in a line break.
std::expected<std::string, JSONFileError> update(const JSONObject& newObject, const JSONObject& written,
                                                 std::optional<std::string_view> text);

// The text of the file when it must hold exactly `object`, keeping what still applies.
std::expected<std::string, JSONFileError> rewrite(const JSONObject& object, std::optional<std::string_view> text);

// What the file no longer holds as written: changed or removed values and removed list items.
std::expected<std::vector<DriftChange>, JSONFileError> drift(std::optional<std::string_view> text,
                                                             const JSONObject& written);

}  // namespace SettingsFile

}  // namespace qv
