#include "settings/settings_file.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>

#include "json/hash_chains.hpp"
#include "json/json_locations.hpp"
#include "settings/raw_names.hpp"
#include "text/unicode_text.hpp"

namespace qv {

namespace {

// Summaries show values cut to this many characters.
constexpr int kSummaryLimit = 60;

constexpr RawNames<PlannedChange::Kind, 5> kPlannedKinds{{
    {PlannedChange::Kind::add, "add"},
    {PlannedChange::Kind::change, "change"},
    {PlannedChange::Kind::remove, "remove"},
    {PlannedChange::Kind::addItem, "add-item"},
    {PlannedChange::Kind::removeItem, "remove-item"},
}};

constexpr RawNames<DriftChange::Kind, 3> kDriftKinds{{
    {DriftChange::Kind::changed, "changed"},
    {DriftChange::Kind::removed, "removed"},
    {DriftChange::Kind::itemRemoved, "item-removed"},
}};

std::string quotedPath(const KeyPath& path) { return "`" + keyPathText(path) + "`"; }

std::string shortOf(const std::optional<JSONValue>& value) { return value ? value->shortText(kSummaryLimit) : std::string(); }

// The items of a list, found by value through a hash of each, so that walking one long list
// against another stays linear. Each item is hashed once; the table holds indexes, not copies.
class Items {
 public:
  explicit Items(std::span<const JSONValue> list) : list_(list), chains_(hashesOf(list)) {}

  bool contains(const JSONValue& value) const { return contains(value, JSONValueHash{}(value)); }
  bool contains(const JSONValue& value, std::uint64_t hash) const {
    for (auto at = first(hash); at != HashChains::kNone; at = next(at)) {
      if (list_[at] == value) return true;
    }
    return false;
  }
  // The indexes of the items with this hash, in list order: `first`, then `next` of each.
  std::uint32_t first(std::uint64_t hash) const { return chains_.first(hash); }
  std::uint32_t next(std::uint32_t index) const { return chains_.next(index); }

 private:
  static std::vector<std::uint64_t> hashesOf(std::span<const JSONValue> list) {
    std::vector<std::uint64_t> hashes;
    hashes.reserve(list.size());
    for (const JSONValue& item : list) hashes.push_back(JSONValueHash{}(item));
    return hashes;
  }

  std::span<const JSONValue> list_;
  HashChains chains_;
};

bool isScalar(const JSONValue& value) { return !value.isArray() && !value.isObject(); }

// Member lookup that tries the place after the last match first, so that walking two objects
// whose members stand in the same order needs no search; other lookups go through a hash of
// the keys, built on the first miss. Members appended after that are not indexed: keys are
// unique, so none is asked for again.
template <typename Object>
class Members {
 public:
  explicit Members(Object* object) : object_(object) {}

  // The index of the member with an equal key, or none.
  std::optional<std::size_t> find(std::string_view key) {
    if (!object_) return std::nullopt;
    const auto& members = object_->members;
    if (hint_ < members.size() && text::canonicallyEqual(members[hint_].key, key)) return hint_++;
    if (index_.empty()) {
      index_.reserve(members.size());
      for (std::size_t i = 0; i < members.size(); ++i) index_.emplace(members[i].key, i);
    }
    const auto found = index_.find(std::string(key));
    if (found == index_.end()) return std::nullopt;
    hint_ = found->second + 1;
    return found->second;
  }

  auto* value(std::string_view key) {
    const auto index = find(key);
    return index ? &object_->members[*index].value : nullptr;
  }

 private:
  Object* object_;
  std::size_t hint_ = 0;
  // Owns its keys: appending members may move the ones in the object.
  std::unordered_map<std::string, std::size_t, text::CanonicalHash, text::CanonicalEqual> index_;
};

// The two passes over the current object C. Every removal comes before every addition, and
// within a pass changes follow the member order of the object walked, depth first.
class Planner {
 public:
  // An update drops the list of changes, so it only counts them.
  explicit Planner(bool keepChanges) : keep_(keepChanges) {}

  std::vector<PlannedChange> changes;

  // Takes back what the last write (W) put there and the new object (N) no longer wants, while
  // the file still holds it as written. A value that N wants with another kind is left whole
  // for the addition pass, which changes it in one step.
  void removalPass(const JSONObject& W, const JSONObject* N, JSONObject& C) {
    Members<JSONObject> inC(&C);
    Members<const JSONObject> inN(N);
    // Members taken out go at the end, so that indexes stay valid and each removal is cheap.
    std::vector<bool> gone(C.members.size());
    for (const auto& [key, w] : W.members) {
      const auto at = inC.find(key);
      if (!at) continue;
      JSONValue& c = C.members[*at].value;
      const JSONValue* n = inN.value(key);
      path_.push_back(key);
      if (w.isArray() && c.isArray()) {
        if (!n || n->isArray()) gone[*at] = removeStaleItems(*w.ifArray(), n, c);
      } else if (w.isObject() && c.isObject()) {
        if (!n || n->isObject()) {
          const std::size_t before = count_;
          removalPass(*w.ifObject(), n ? n->ifObject() : nullptr, *c.ifObject());
          // An object emptied by taking back what was written goes too, unless still wanted.
          gone[*at] = c.ifObject()->isEmpty() && count_ > before && !n;
        }
      } else if (isScalar(w) && !n && c == w) {
        add([&] { return PlannedChange{path_, PlannedChange::Kind::remove, std::move(c), std::nullopt}; });
        gone[*at] = true;
      }
      path_.pop_back();
    }
    std::size_t index = 0;
    erase_if(C.members, [&](const JSONObject::Member&) { return gone[index++]; });
  }

  // Adds what the new object (N) holds and the file lacks, and changes what differs.
  void additionPass(const JSONObject& N, const JSONObject* W, JSONObject& C) {
    Members<JSONObject> inC(&C);
    Members<const JSONObject> inW(W);
    for (const auto& [key, n] : N.members) {
      const JSONValue* w = inW.value(key);
      path_.push_back(key);
      JSONValue* c = inC.value(key);
      if (!c) {
        // Known absent, so appending keeps the keys unique.
        C.members.push_back({key, n});
        add([&] { return PlannedChange{path_, PlannedChange::Kind::add, std::nullopt, n}; });
      } else if (n.isObject() && c->isObject()) {
        additionPass(*n.ifObject(), w ? w->ifObject() : nullptr, *c->ifObject());
      } else if (n.isArray() && c->isArray()) {
        addMissingItems(*n.ifArray(), *c->ifArray());
      } else if (!(isScalar(n) && *c == n)) {
        const bool overrides = !w || !(*c == *w);
        JSONValue from = std::exchange(*c, n);
        add([&] { return PlannedChange{path_, PlannedChange::Kind::change, std::move(from), n, overrides}; });
      }
      path_.pop_back();
    }
  }

 private:
  template <typename Make>
  void add(Make make) {
    ++count_;
    if (keep_) changes.push_back(make());
  }

  // True when the whole list goes.
  bool removeStaleItems(const JSONValue::Array& written, const JSONValue* n, JSONValue& c) {
    static const JSONValue::Array kNone;
    JSONValue::Array& current = *c.ifArray();
    // Read through a const view, as the table is: a non-const access would copy a list still in
    // its document out, away from the table's view, before anything goes.
    const JSONValue::Array& items = current;
    // One table, of the file's items: every other list is walked against it.
    const Items inCurrent(items);
    // Which items of the file the new object still wants. An item found marked already was
    // marked with every item equal to it, by an equal item before.
    std::vector<bool> wanted(current.size());
    for (const JSONValue& item : n ? *n->ifArray() : kNone) {
      for (auto k = inCurrent.first(JSONValueHash{}(item)); k != HashChains::kNone; k = inCurrent.next(k)) {
        if (!(items[k] == item)) continue;
        if (wanted[k]) break;
        wanted[k] = true;
      }
    }
    // A written item is stale when the file holds it and the new object does not want it;
    // every item of the file equal to it goes.
    std::vector<std::size_t> stale;  // indexes into `written`
    std::vector<bool> goes(current.size());
    std::size_t remaining = current.size();
    for (std::size_t i = 0; i < written.size(); ++i) {
      bool inFile = false;
      for (auto k = inCurrent.first(JSONValueHash{}(written[i])); k != HashChains::kNone; k = inCurrent.next(k)) {
        if (!(items[k] == written[i])) continue;
        inFile = !wanted[k];
        if (wanted[k] || goes[k]) break;
        goes[k] = true;
        --remaining;
      }
      if (inFile) stale.push_back(i);
    }
    if (stale.empty()) return false;
    if (remaining == 0 && !n) {
      add([&] { return PlannedChange{path_, PlannedChange::Kind::remove, std::move(c), std::nullopt}; });
      return true;
    }
    // In place: the list keeps its room, which the additions then fill.
    std::size_t index = 0;
    erase_if(current, [&](const JSONValue&) { return goes[index++]; });
    for (const std::size_t i : stale) {
      add([&] { return PlannedChange{path_, PlannedChange::Kind::removeItem, written[i], std::nullopt}; });
    }
    return false;
  }

  void addMissingItems(const JSONValue::Array& wanted, JSONValue::Array& current) {
    // Compared with the file's list as it was, so an item wanted twice is added twice.
    std::vector<std::size_t> missing;  // indexes into `wanted`
    {
      const Items inCurrent(current);
      for (std::size_t j = 0; j < wanted.size(); ++j) {
        if (!inCurrent.contains(wanted[j])) missing.push_back(j);
      }
    }
    current.reserve(current.size() + missing.size());
    for (const std::size_t j : missing) {
      current.push_back(wanted[j]);
      add([&] { return PlannedChange{path_, PlannedChange::Kind::addItem, std::nullopt, wanted[j]}; });
    }
  }

  bool keep_;
  std::size_t count_ = 0;
  KeyPath path_;
};

// The file's current text, read once for every operation.
struct Current {
  JSONLocations locations;
  JSONObject object;
};

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

// None for a missing or blank text; the reader's error, or `notAnObject`, otherwise.
std::expected<std::optional<Current>, JSONFileError> readCurrent(std::optional<std::string_view> text) {
  if (!text || isBlank(*text)) return std::nullopt;
  auto root = JSONLocations::parse(*text);
  if (!root) return std::unexpected(root.error());
  JSONValue value = root->value();
  JSONObject* object = value.ifObject();
  if (!object) return std::unexpected(JSONFileError::notAnObject());
  return Current{JSONLocations{std::move(*root)}, std::move(*object)};
}

std::string freshText(const JSONObject& object) { return object.formatDefault() + "\n"; }

void driftWalk(const JSONObject& written, const JSONObject& file, KeyPath& path, std::vector<DriftChange>& out) {
  Members<const JSONObject> inFile(&file);
  for (const auto& [key, w] : written.members) {
    path.push_back(key);
    const JSONValue* f = inFile.value(key);
    if (!f) {
      out.push_back({path, DriftChange::Kind::removed, w, std::nullopt});
    } else if (w.isArray() && f->isArray()) {
      // Items the file added, and the file's order, are not drift.
      const Items inFile(*f->ifArray());
      for (const auto& item : *w.ifArray()) {
        if (!inFile.contains(item)) out.push_back({path, DriftChange::Kind::itemRemoved, item, std::nullopt});
      }
    } else if (w.isObject() && f->isObject()) {
      driftWalk(*w.ifObject(), *f->ifObject(), path, out);
    } else if (!(w == *f)) {
      out.push_back({path, DriftChange::Kind::changed, w, *f});
    }
    path.pop_back();
  }
}

}  // namespace

std::string_view PlannedChange::rawValue(Kind kind) { return rawName(kPlannedKinds, kind); }
std::optional<PlannedChange::Kind> PlannedChange::fromRaw(std::string_view text) { return fromRawName(kPlannedKinds, text); }
std::string_view DriftChange::rawValue(Kind kind) { return rawName(kDriftKinds, kind); }
std::optional<DriftChange::Kind> DriftChange::fromRaw(std::string_view text) { return fromRawName(kDriftKinds, text); }

bool operator==(const PlannedChange& a, const PlannedChange& b) {
  return a.kind == b.kind && a.overrides == b.overrides && a.from == b.from && a.to == b.to && sameKeyPath(a.path, b.path);
}

bool operator==(const DriftChange& a, const DriftChange& b) {
  return a.kind == b.kind && a.written == b.written && a.found == b.found && sameKeyPath(a.path, b.path);
}

std::string PlannedChange::summary() const {
  const std::string p = quotedPath(path);
  switch (kind) {
    case Kind::add: return "Add " + p + ": " + shortOf(to);
    case Kind::change: return "Change " + p + " from " + shortOf(from) + " to " + shortOf(to);
    case Kind::remove: return "Remove " + p;
    case Kind::addItem: return "Add " + shortOf(to) + " to " + p;
    case Kind::removeItem: return "Remove " + shortOf(from) + " from " + p;
  }
  return {};
}

std::string DriftChange::summary() const {
  const std::string p = quotedPath(path);
  switch (kind) {
    case Kind::changed: return p + " was changed from " + written.shortText(kSummaryLimit) + " to " + shortOf(found);
    case Kind::removed: return p + " was removed";
    case Kind::itemRemoved: return written.shortText(kSummaryLimit) + " was removed from " + p;
  }
  return {};
}

namespace SettingsFile {

std::expected<std::optional<JSONObject>, JSONFileError> read(std::optional<std::string_view> text) {
  auto current = readCurrent(text);
  if (!current) return std::unexpected(current.error());
  if (!*current) return std::nullopt;
  return std::move((*current)->object);
}

std::expected<std::vector<PlannedChange>, JSONFileError> plan(const JSONObject& newObject, const JSONObject& written,
                                                             std::optional<std::string_view> text) {
  auto current = readCurrent(text);
  if (!current) return std::unexpected(current.error());
  JSONObject file = *current ? std::move((*current)->object) : JSONObject{};
  Planner planner(true);
  planner.removalPass(written, &newObject, file);
  planner.additionPass(newObject, &written, file);
  return std::move(planner.changes);
}

std::expected<std::string, JSONFileError> update(const JSONObject& newObject, const JSONObject& written,
                                                 std::optional<std::string_view> text) {
  auto current = readCurrent(text);
  if (!current) return std::unexpected(current.error());
  if (!*current) return freshText(newObject);
  JSONObject& file = (*current)->object;
  Planner planner(false);
  planner.removalPass(written, &newObject, file);
  planner.additionPass(newObject, &written, file);
  return (*current)->locations.rewriteText(*text, JSONValue(std::move(file)));
}

std::expected<std::string, JSONFileError> rewrite(const JSONObject& object, std::optional<std::string_view> text) {
  auto current = readCurrent(text);
  if (!current) return std::unexpected(current.error());
  if (!*current) return freshText(object);
  return (*current)->locations.rewriteText(*text, JSONValue(object));
}

std::expected<std::vector<DriftChange>, JSONFileError> drift(std::optional<std::string_view> text,
                                                             const JSONObject& written) {
  auto current = readCurrent(text);
  if (!current) return std::unexpected(current.error());
  std::vector<DriftChange> changes;
  if (!*current) {
    for (const auto& [key, value] : written.members) changes.push_back({{key}, DriftChange::Kind::removed, value, std::nullopt});
    return changes;
  }
  KeyPath path;
  driftWalk(written, (*current)->object, path, changes);
  return changes;
}

}  // namespace SettingsFile

}  // namespace qv
