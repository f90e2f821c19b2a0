#pragma once
// Skills: folders of files under .claude/skills/ from the shipped skills catalog. A skills
// layer chooses skills under "skills" and refuses default or found ones under "skip"; a chosen
// skill brings hooks, agents, rules, MCP servers and plugins into the choices of those kinds.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/agents.hpp"
#include "catalog/files_write.hpp"
#include "catalog/hooks.hpp"
#include "catalog/mcp.hpp"
#include "catalog/plugins.hpp"
#include "catalog/rules.hpp"
#include "json/json_value.hpp"

namespace qv {

struct Skill {
  struct File {
    std::string path;  // inside the skill's folder; may hold "/"
    std::string text;
    friend bool operator==(const File&, const File&) = default;
  };
  // Where the files were copied from, unchanged; shown to the person, never read otherwise.
  struct Source {
    std::string repository;
    std::string commit;
    std::string path;
    friend bool operator==(const Source&, const Source&) = default;
  };
  // What in a repository suggests the skill.
  struct Detect {
    std::vector<std::string> files;     // file names or path endings
    std::vector<std::string> packages;  // npm packages a package.json depends on
    friend bool operator==(const Detect&, const Detect&) = default;
  };

  std::string name;  // identity, and the name of its folder
  std::int64_t version = 0;
  std::string title;
  std::string summary;
  std::vector<File> files;
  std::optional<Source> source;
  std::optional<Detect> detect;
  std::optional<bool> isDefault;  // "default": chosen everywhere unless skipped
  std::optional<std::vector<std::string>> hooks;
  std::optional<std::vector<std::string>> agents;
  std::optional<std::vector<std::string>> rules;
  std::optional<std::vector<std::string>> mcp;
  std::optional<std::vector<std::string>> plugins;

  bool isDefaultSkill() const { return isDefault.value_or(false); }

  friend bool operator==(const Skill&, const Skill&) = default;
};

struct SkillCatalog {
  std::vector<Skill> skills;

  // The skills of the shipped resource, read once; empty when it cannot be read.
  static const SkillCatalog& shared();
  // Whether the shipped resource was found and decoded: an empty `shared()` from a broken
  // resource is not a catalog that dropped every skill.
  static bool sharedLoaded();
  // The resource format, decoded as a whole; none when any skill does not decode.
  static std::optional<SkillCatalog> decode(std::string_view bytes);

  friend bool operator==(const SkillCatalog&, const SkillCatalog&) = default;
};

namespace Skills {

// The repository folder every plan path is relative to.
inline constexpr std::string_view folder = ".claude/skills";

const Skill* findSkill(std::string_view name, std::span<const Skill> skills);
// The string elements of the layer's "skills" and "skip" lists.
std::vector<std::string> listedNames(const JSONObject& layer);
std::vector<std::string> skipList(const JSONObject& layer);
// {"skills": names} when names is not empty; else an empty object.
JSONObject layerContent(const std::vector<std::string>& names);
// The merged "skills" of the layers, then the extra names unless a layer skips them; each
// name once. A listed name stays even when skipped.
std::vector<std::string> chosenNames(std::span<const JSONObject> layers, const std::vector<std::string>& extra);
// The chosen names when the found names and then the catalog's default skills join.
std::vector<std::string> withDefaults(std::span<const JSONObject> layers, const std::vector<std::string>& found,
                                      std::span<const Skill> skills);

// One bringer per chosen name that a catalog skill bears, in order, repeats included, also
// when the skill brings nothing of that kind.
std::vector<Hooks::Bringer> hookBringers(std::span<const Skill> skills, const std::vector<std::string>& chosen);
std::vector<Agents::Bringer> agentBringers(std::span<const Skill> skills, const std::vector<std::string>& chosen);
std::vector<Rules::Bringer> ruleBringers(std::span<const Skill> skills, const std::vector<std::string>& chosen);
std::vector<Mcp::Bringer> mcpBringers(std::span<const Skill> skills, const std::vector<std::string>& chosen);
std::vector<Plugins::Bringer> pluginBringers(std::span<const Skill> skills, const std::vector<std::string>& chosen);

// One item per found skill with its files keyed by their path inside the skill's folder; the
// names not found. Each name once.
std::pair<std::vector<FilesWrite::Item>, std::vector<std::string>> writeItems(std::span<const Skill> skills,
                                                                               const std::vector<std::string>& chosen);
// Plan paths are the skill's name, "/" and the file's path, relative to `folder`.
// `catalogLoaded` false (`SkillCatalog::sharedLoaded`) removes nothing.
FilesWrite planWrite(std::span<const Skill> skills, const std::vector<std::string>& chosen, const JSONObject& managed,
                     const FilesWrite::FileTexts& current, const FilesWrite::PathSet& replacing,
                     const FilesWrite::Fingerprint& fingerprint, bool catalogLoaded = true);
// The plan paths to read before planning: the chosen skills' files and every file the
// record names, once each, ascending.
std::vector<std::string> pathsToRead(std::span<const Skill> skills, const std::vector<std::string>& chosen,
                                     const JSONObject& managed);

}  // namespace Skills

}  // namespace qv
