#pragma once
// Several settings objects side by side, one per repository of a project (or per device of the
// person): which values they all share and which only some of them hold. Each object is cut
// into entries (a key path with a value, or with one item of the list there); entries held by
// exactly the same repositories form one group, and the groups come largest first. Each entry
// also says whether the layers already give it, so that values a repository sets on its own can
// be taken into a layer.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/json_value.hpp"
#include "settings/merge_rule.hpp"

namespace qv {

struct RepositoryComparison {
  struct Entry {
    KeyPath path;
    JSONValue value;        // the value at the path, or for an item entry the list item
    bool isItem = false;    // one item of the list at `path`
    bool inLayers = false;  // the layers give this value (or hold this item in their list)

    friend bool operator==(const Entry& a, const Entry& b);
  };

  struct Group {
    std::vector<std::string> names;  // in input order: exactly the holders of every entry here
    std::vector<Entry> entries;      // in the order they were first met

    std::vector<Entry> entriesOutsideLayers() const;
    friend bool operator==(const Group& a, const Group& b);
  };

  struct NamedText {
    std::string name;
    std::optional<std::string> text;  // absent when the repository has no such file
  };
  struct NamedObject {
    std::string name;
    std::optional<JSONObject> object;
  };

  std::vector<Group> groups;
  std::vector<std::string> unread;  // names whose text is not a JSON object, in input order

  // A text that does not read as a JSON object (a blank one included) puts its name in
  // `unread`; an absent text puts it nowhere. Under a `replace` rule a whole value is one
  // entry; every other rule compares lists item by item.
  static RepositoryComparison fromTexts(std::span<const NamedText> texts, const JSONObject& layers,
                                        const MergeRules& rules);
  static RepositoryComparison fromObjects(std::span<const NamedObject> objects, std::vector<std::string> unread,
                                          const JSONObject& layers, const MergeRules& rules);

  // Only the entries the predicate accepts; groups left without entries are dropped.
  RepositoryComparison filtered(const std::function<bool(const Entry&)>& keep) const;

  // The object with the entries written into it, those the layers already give skipped. An
  // item joins the list at its path (a non-list value there is replaced by a new list).
  static JSONObject applyEntries(std::span<const Entry> entries, JSONObject object);

  bool isEmpty() const { return groups.empty() && unread.empty(); }

  friend bool operator==(const RepositoryComparison& a, const RepositoryComparison& b);
};

}  // namespace qv
