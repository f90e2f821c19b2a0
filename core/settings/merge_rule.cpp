/*
 * Maps each merge rule name to its catalog text through one table read both ways. Rules keep their
 * value list only under `strictest`, so two rules with any other name compare equal whatever list
 * was passed.
 */
#include "settings/merge_rule.hpp"

#include "settings/raw_names.hpp"

namespace qv {

namespace {

constexpr RawNames<MergeRule::Name, 5> kRawNames{{
    {MergeRule::Name::replace, "replace"},
    {MergeRule::Name::merge, "merge"},
    {MergeRule::Name::union_, "union"},
    {MergeRule::Name::perModel, "per-model"},
    {MergeRule::Name::strictest, "strictest"},
}};

}  // namespace

std::string_view MergeRule::rawValue(Name name) { return rawName(kRawNames, name); }

std::optional<MergeRule::Name> MergeRule::fromRaw(std::string_view text) { return fromRawName(kRawNames, text); }

MergeRule::MergeRule(Name ruleName, std::vector<JSONValue> list) : name(ruleName) {
  if (name == Name::strictest) values = std::move(list);
}

bool operator==(const MergeRule& a, const MergeRule& b) { return a.name == b.name && a.values == b.values; }

}  // namespace qv
