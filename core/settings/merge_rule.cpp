#include "settings/merge_rule.hpp"

#include <array>
#include <utility>

namespace qv {

namespace {

constexpr std::array<std::pair<MergeRule::Name, std::string_view>, 5> kRawNames{{
    {MergeRule::Name::replace, "replace"},
    {MergeRule::Name::merge, "merge"},
    {MergeRule::Name::union_, "union"},
    {MergeRule::Name::perModel, "per-model"},
    {MergeRule::Name::strictest, "strictest"},
}};

}  // namespace

std::string_view MergeRule::rawValue(Name name) {
  for (const auto& [candidate, raw] : kRawNames) {
    if (candidate == name) return raw;
  }
  return "merge";
}

std::optional<MergeRule::Name> MergeRule::fromRaw(std::string_view text) {
  for (const auto& [name, raw] : kRawNames) {
    if (raw == text) return name;
  }
  return std::nullopt;
}

MergeRule::MergeRule(Name ruleName, std::vector<JSONValue> list) : name(ruleName) {
  if (name == Name::strictest) values = std::move(list);
}

bool operator==(const MergeRule& a, const MergeRule& b) { return a.name == b.name && a.values == b.values; }

}  // namespace qv
