#pragma once
// How one key path of a settings layer merges with the layers below it.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/json_value.hpp"
#include "text/unicode_text.hpp"

namespace qv {

struct MergeRule {
  // The rule names as the settings catalog stores them. `merge`, `union_` and `perModel` have
  // no behaviour of their own: such a key merges like a key without a rule.
  enum class Name { replace, merge, union_, perModel, strictest };

  // "replace", "merge", "union", "per-model", "strictest".
  static std::string_view rawValue(Name name);
  // None for any other text.
  static std::optional<Name> fromRaw(std::string_view text);

  Name name = Name::merge;
  // Only for `strictest`: the allowed values from the least strict to the strictest.
  std::vector<JSONValue> values;

  MergeRule() = default;
  // The list is kept only for `strictest`; the other names ignore it.
  MergeRule(Name name, std::vector<JSONValue> values = {});

  static MergeRule strictest(std::vector<JSONValue> values) { return MergeRule(Name::strictest, std::move(values)); }
  static MergeRule replace() { return MergeRule(Name::replace); }

  // Same name; `strictest` lists also equal value by value in order.
  friend bool operator==(const MergeRule& a, const MergeRule& b);
};

// Merge rules by dotted key path text ("permissions.defaultMode"); keys compare as Unicode text.
using MergeRules = std::unordered_map<std::string, MergeRule, text::CanonicalHash, text::CanonicalEqual>;

}  // namespace qv
