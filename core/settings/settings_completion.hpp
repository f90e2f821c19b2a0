#pragma once
// Completion while a settings layer is being typed. The text is often not valid JSON, so it is
// read by a forgiving byte scanner of its own (unfinished strings, missing commas and unclosed
// brackets never stop it) that decides whether the cursor stands where a key or a value of a
// settings object goes. Keys come from the catalog's keys that fit the object and work in the
// layer's file; values from the catalog's allowed values of the key. Anywhere else: nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_locations.hpp"
#include "settings/finding.hpp"
#include "settings/settings_catalog.hpp"

namespace qv {

struct Completion {
  enum class Kind { key, value };

  Kind kind = Kind::key;
  ByteRange range;                   // UTF-8 byte offsets of the text that a choice replaces
  std::vector<std::string> choices;  // each replaces the whole range

  friend bool operator==(const Completion&, const Completion&) = default;
};

std::string_view rawValue(Completion::Kind kind);
std::optional<Completion::Kind> completionKindFromRaw(std::string_view text);

struct SettingsCompletion {
  SettingsCatalog catalog;
  LayerFile file = LayerFile::user;

  // `cursor` is a byte offset into the UTF-8 text; the end of the text is a valid cursor.
  // None when the cursor lies outside the text or where no key or value of a settings
  // object goes, or when nothing fits. Pure; safe on any thread.
  std::optional<Completion> complete(std::string_view text, std::int64_t cursor) const;
};

}  // namespace qv
