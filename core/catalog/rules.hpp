#pragma once
// The rules kind: Markdown files under .claude/rules/ from the shipped rules catalog. A rules
// layer switches rules on under "rules" and refuses brought ones under "skip"; chosen agents
// and skills bring rules along. A rule's front matter may name the paths it applies to.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/files_write.hpp"
#include "json/json_value.hpp"

namespace qv {

struct Rule {
  std::string name;  // identity, and the stem of the file name
  std::int64_t version = 0;
  std::string title;
  std::string summary;
  std::string text;  // the whole file, front matter included

  // The "paths" of the front matter: a list's items, or a text's comma-separated parts
  // trimmed and unquoted; empty without front matter or without the field.
  std::vector<std::string> paths() const;

  friend bool operator==(const Rule&, const Rule&) = default;
};

struct RuleCatalog {
  std::vector<Rule> rules;

  // The rules of the shipped resource, read once; empty when it cannot be read.
  static const RuleCatalog& shared();
  // Whether the shipped resource was found and decoded: an empty `shared()` from a broken
  // resource is not a catalog that dropped every rule.
  static bool sharedLoaded();
  // A fresh read of the shipped resource; empty on any failure.
  static RuleCatalog load();
  // The resource format, decoded as a whole; none when any rule does not decode.
  static std::optional<RuleCatalog> decode(std::string_view bytes);

  friend bool operator==(const RuleCatalog&, const RuleCatalog&) = default;
};

namespace Rules {

// A chosen agent or skill and the rules it brings, in its order.
struct Bringer {
  std::string name;
  std::vector<std::string> rules;
  friend bool operator==(const Bringer&, const Bringer&) = default;
};

// The repository folder every rule file key is relative to.
inline constexpr std::string_view folder = ".claude";

// "rules/" + name + ".md".
std::string filePath(std::string_view name);
const Rule* findRule(std::string_view name, std::span<const Rule> rules);
// The string elements of the layer's "rules" list.
std::vector<std::string> listedNames(const JSONObject& layer);
// {"rules": names, "skip": skip}, each member only when its list is not empty.
JSONObject layerContent(const std::vector<std::string>& names, const std::vector<std::string>& skip);
// The merged "rules" of the layers, then the names the agents bring, then those the skills
// bring, unless a layer skips them; each name once. A listed name stays even when skipped.
std::vector<std::string> chosenNames(std::span<const JSONObject> layers, std::span<const Bringer> agentBringers,
                                     std::span<const Bringer> skillBringers);
// One item per found rule, its text as the one file; the names not found. Each name once.
std::pair<std::vector<FilesWrite::Item>, std::vector<std::string>> writeItems(std::span<const Rule> rules,
                                                                               const std::vector<std::string>& chosen);
// Keys of `previous` that are not of the form "rules/<name>.md" are ignored: the record is
// stored data, and its keys become paths under .claude to remove. `catalogLoaded` false
// (`RuleCatalog::sharedLoaded`) removes nothing.
FilesWrite planWrite(std::span<const Rule> rules, const std::vector<std::string>& chosen, const JSONObject& previous,
                     const FilesWrite::FileTexts& current, const FilesWrite::PathSet& replacing,
                     const FilesWrite::Fingerprint& fingerprint, bool catalogLoaded = true);
// The keys to read under .claude before planning: the chosen rules' files and every rule file
// the record names, once each, ascending.
std::vector<std::string> pathsToRead(std::span<const Rule> rules, const std::vector<std::string>& chosen,
                                     const JSONObject& previous);

}  // namespace Rules

}  // namespace qv
