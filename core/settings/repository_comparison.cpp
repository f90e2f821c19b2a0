/*
 * Cuts each named settings object into entries, pools equal entries across objects, and groups
 * them by the exact set of names that hold them. `fromTexts` parses texts and hands the objects to
 * `fromObjects`, which walks each one with `EntryWalk`. The walk uses the merge rules to decide
 * whether a value is one entry or one entry per list item. It uses the layers object to mark
 * entries the layers already give. `filtered` and `applyEntries` then work on the finished
 * entries.
 */
#include "settings/repository_comparison.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <unordered_map>
#include <utility>

#include "text/unicode_text.hpp"

namespace qv {

namespace {

bool sameNames(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // True only when both lists have the same length and the names match pairwise, in order, under
  // canonical comparison.
  return std::ranges::equal(a, b, text::CanonicalEqual{});
}

bool contains(const JSONValue::Array& list, const JSONValue& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The list at the path, or an empty one when something else (or nothing) is there.
JSONValue::Array listAt(const JSONObject& object, const KeyPath& path) {
  std::optional<JSONValue> value = object.getValueAtPath(path);
  if (const JSONValue::Array* list = value ? value->ifArray() : nullptr) return *list;
  return {};
}

// Mixes one value into the running seed, so the order in which values are combined changes the
// result.
void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

// Equal entries hash alike; unequal ones mostly apart. Numbers, lists and objects hash by
// kind only, since equal numbers can be written apart (1 and 1.0) and objects in any order.
std::size_t entryHash(const RepositoryComparison::Entry& entry) {
  std::size_t seed = entry.path.size();
  for (const std::string& key : entry.path) combine(seed, text::CanonicalHash{}(key));
  // Both flags are packed into two bits, so an item entry and a value entry with the same path and
  // value hash apart.
  combine(seed, (entry.isItem ? 2u : 0u) | (entry.inLayers ? 1u : 0u));
  combine(seed, static_cast<std::size_t>(entry.value.kind()));
  // Only strings and booleans add their content. Entries with equal hashes that still differ are
  // told apart by `operator==` during the bucket search.
  if (const JSONString* text = entry.value.ifString()) combine(seed, text::CanonicalHash{}(*text));
  if (const bool* flag = entry.value.ifBool()) combine(seed, *flag ? 1u : 0u);
  return seed;
}

// The entries of one settings object, walked from the root.
class EntryWalk {
 public:
  EntryWalk(const JSONObject& layers, const MergeRules& rules) : layers_(layers), rules_(rules) {}

  // Clears what the previous call left and moves the result out, so one walker serves each object
  // in turn without carrying entries over.
  std::vector<RepositoryComparison::Entry> entries(const JSONObject& object) {
    entries_.clear();
    KeyPath path;
    walkMembers(object, path);
    return std::move(entries_);
  }

 private:
  void walkMembers(const JSONObject& object, KeyPath& path) {
    for (const auto& member : object.members) {
      path.push_back(member.key);
      walk(member.value, path);
      path.pop_back();
    }
  }

  void walk(const JSONValue& value, KeyPath& path) {
    // The rule is looked up at every depth, so a `replace` key inside an object still yields one
    // whole-value entry. An empty list or empty object has no items or members, so it falls
    // through to a single value entry.
    if (auto rule = rules_.find(keyPathText(path)); rule != rules_.end() && rule->second.name == MergeRule::Name::replace) {
      addValue(value, path);
    } else if (const JSONValue::Array* list = value.ifArray(); list && !list->empty()) {
      addItems(*list, path);
    } else if (const JSONObject* object = value.ifObject(); object && !object->isEmpty()) {
      walkMembers(*object, path);
    } else {
      addValue(value, path);
    }
  }

  void addValue(const JSONValue& value, const KeyPath& path) {
    std::optional<JSONValue> layered = layers_.getValueAtPath(path);
    // `inLayers` is true only when the layers hold an equal value at the same path; a path missing
    // from the layers gives false.
    entries_.push_back({path, value, false, layered && *layered == value});
  }

  // A list holding the same item twice gives one entry.
  void addItems(const JSONValue::Array& list, const KeyPath& path) {
    const JSONValue::Array layered = listAt(layers_, path);
    JSONValue::Array seen;
    for (const JSONValue& item : list) {
      if (contains(seen, item)) continue;
      seen.push_back(item);
      // Each item is checked against the layers' list at the same path, so an item the layers
      // already list is marked even when the two lists otherwise differ.
      entries_.push_back({path, item, true, contains(layered, item)});
    }
  }

  const JSONObject& layers_;
  const MergeRules& rules_;
  std::vector<RepositoryComparison::Entry> entries_;
};

}  // namespace

bool operator==(const RepositoryComparison::Entry& a, const RepositoryComparison::Entry& b) {
  return a.isItem == b.isItem && a.inLayers == b.inLayers && sameKeyPath(a.path, b.path) && a.value == b.value;
}

bool operator==(const RepositoryComparison::Group& a, const RepositoryComparison::Group& b) {
  return sameNames(a.names, b.names) && a.entries == b.entries;
}

bool operator==(const RepositoryComparison& a, const RepositoryComparison& b) {
  return a.groups == b.groups && sameNames(a.unread, b.unread);
}

std::vector<RepositoryComparison::Entry> RepositoryComparison::Group::entriesOutsideLayers() const {
  std::vector<Entry> out;
  std::ranges::copy_if(entries, std::back_inserter(out), [](const Entry& entry) { return !entry.inLayers; });
  return out;
}

RepositoryComparison RepositoryComparison::fromTexts(std::span<const NamedText> texts, const JSONObject& layers,
                                                     const MergeRules& rules) {
  std::vector<NamedObject> objects;
  std::vector<std::string> unread;
  for (const NamedText& named : texts) {
    // An absent file is kept as a name without an object, which `fromObjects` skips. That name
    // therefore appears in no group and not in `unread`.
    if (!named.text) {
      objects.push_back({named.name, std::nullopt});
    } else if (auto object = JSONObject::parse(*named.text)) {
      objects.push_back({named.name, std::move(*object)});
    } else {
      unread.push_back(named.name);
    }
  }
  return fromObjects(objects, std::move(unread), layers, rules);
}

RepositoryComparison RepositoryComparison::fromObjects(std::span<const NamedObject> objects,
                                                       std::vector<std::string> unread, const JSONObject& layers,
                                                       const MergeRules& rules) {
  // Every distinct entry with its holders, in the order first met; looked up through a hash so
  // that a whole project's repositories compare in linear time.
  struct Held {
    Entry entry;
    std::vector<std::string> names;
  };
  std::vector<Held> held;
  std::unordered_map<std::size_t, std::vector<std::size_t>> byHash;
  EntryWalk walk(layers, rules);
  for (const NamedObject& named : objects) {
    if (!named.object) continue;
    for (Entry& entry : walk.entries(*named.object)) {
      // Entries sharing a hash land in one bucket, and only an entry that compares equal joins an
      // existing record. Otherwise a new record is appended and its index is stored in the bucket.
      std::vector<std::size_t>& bucket = byHash[entryHash(entry)];
      auto found = std::ranges::find_if(bucket, [&](std::size_t index) { return held[index].entry == entry; });
      if (found != bucket.end()) {
        held[*found].names.push_back(named.name);
      } else {
        bucket.push_back(held.size());
        held.push_back({std::move(entry), {named.name}});
      }
    }
  }

  RepositoryComparison comparison;
  std::map<std::vector<std::string>, std::size_t> groupOfNames;  // by the names' canonical keys
  for (Held& item : held) {
    std::vector<std::string> keys;
    for (const std::string& name : item.names) keys.push_back(text::canonicalKey(name));
    // Holder names are keyed by their canonical form, so sets of names that differ only in
    // spelling form one group. The group keeps the spellings from the first entry that created it.
    auto [slot, isNew] = groupOfNames.try_emplace(std::move(keys), comparison.groups.size());
    if (isNew) comparison.groups.push_back({std::move(item.names), {}});
    comparison.groups[slot->second].entries.push_back(std::move(item.entry));
  }
  // A stable sort, largest holder set first, with ties kept in first-met order. Suppose
  // repositories A, B and C hold x in common, then z is met (held by C alone), then y (held by A
  // and B). The groups are created as [A,B,C], [C], [A,B] and end as [A,B,C], [A,B], [C].
  std::ranges::stable_sort(comparison.groups, std::ranges::greater{},
                           [](const Group& group) { return group.names.size(); });
  comparison.unread = std::move(unread);
  return comparison;
}

RepositoryComparison RepositoryComparison::filtered(const std::function<bool(const Entry&)>& keep) const {
  RepositoryComparison out;
  out.unread = unread;
  for (const Group& group : groups) {
    Group kept{group.names, {}};
    std::ranges::copy_if(group.entries, std::back_inserter(kept.entries), keep);
    if (!kept.entries.empty()) out.groups.push_back(std::move(kept));
  }
  return out;
}

JSONObject RepositoryComparison::applyEntries(std::span<const Entry> entries, JSONObject object) {
  for (const Entry& entry : entries) {
    // Entries the layers already give are skipped, and a value entry overwrites whatever is at its
    // path.
    if (entry.inLayers) continue;
    if (!entry.isItem) {
      object.setValueAtPath(entry.path, entry.value);
      continue;
    }
    // `listAt` gives an empty list for a missing or non-list value, so the item then starts a new
    // one-item list. An item already in the list is not added again.
    JSONValue::Array list = listAt(object, entry.path);
    if (!contains(list, entry.value)) list.push_back(entry.value);
    object.setValueAtPath(entry.path, JSONValue(std::move(list)));
  }
  return object;
}

}  // namespace qv
