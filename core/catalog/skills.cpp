/*
 * Decodes the shipped skills catalog and connects skills to choice, to bringing other kinds and to
 * file writing. `decode` builds each Skill from its JSON element. The helpers for files, source
 * and detect use their own readers but report failure into the element's reader, so a bad nested
 * record rejects the whole catalog. `withDefaults` adds found names and then the catalog's
 * defaults before `chosenNames` applies the layers. The `bringers` template turns chosen skills
 * into per-kind lists through a member pointer, and `writeItems` feeds both `planWrite` and
 * `pathsToRead`.
 */
#include "catalog/skills.hpp"

#include <algorithm>

#include "catalog/name_choice.hpp"
#include "catalog/skills_detection.hpp"
#include "json/json_record.hpp"
#include "resources/resource_bundle.hpp"

namespace qv {

namespace {

// A failing file still gets pushed; its failure is passed to `owner`, and the caller's single
// check discards the whole catalog.
std::vector<Skill::File> decodeFiles(const JSONValue::Array& list, JSONRecordReader& owner) {
  std::vector<Skill::File> files;
  files.reserve(list.size());
  for (const auto& element : list) {
    JSONRecordReader reader(element);
    Skill::File file{reader.string("path"), reader.string("text")};
    if (reader.failed()) owner.fail();
    files.push_back(std::move(file));
  }
  return files;
}

// An absent "source" is no error and gives none; a present but malformed one fails the owner.
std::optional<Skill::Source> decodeSource(const JSONValue* value, JSONRecordReader& owner) {
  if (!value) return std::nullopt;
  JSONRecordReader reader(*value);
  Skill::Source source{reader.string("repository"), reader.string("commit"), reader.string("path")};
  if (reader.failed()) owner.fail();
  return source;
}

// Same rule as source: absent gives none, malformed fails the owner.
std::optional<Skill::Detect> decodeDetect(const JSONValue* value, JSONRecordReader& owner) {
  if (!value) return std::nullopt;
  JSONRecordReader reader(*value);
  Skill::Detect detect{reader.stringList("files"), reader.stringList("packages")};
  if (reader.failed()) owner.fail();
  return detect;
}

}  // namespace

std::optional<SkillCatalog> SkillCatalog::decode(std::string_view bytes) {
  const auto document = JSONValue::parse(bytes);
  if (!document) return std::nullopt;
  JSONRecordReader top(*document);
  const JSONValue::Array& list = top.array("skills");
  if (top.failed()) return std::nullopt;
  SkillCatalog catalog;
  catalog.skills.reserve(list.size());
  for (const auto& element : list) {
    JSONRecordReader reader(element);
    Skill skill;
    skill.name = reader.string("name");
    skill.version = reader.integer("version");
    skill.title = reader.string("title");
    skill.summary = reader.string("summary");
    // These helpers report into this reader, so the one `failed` check below also covers files,
    // source and detect.
    skill.files = decodeFiles(reader.array("files"), reader);
    skill.source = decodeSource(reader.optional("source"), reader);
    skill.detect = decodeDetect(reader.optional("detect"), reader);
    skill.isDefault = reader.optionalBool("default");
    skill.hooks = reader.optionalStringList("hooks");
    skill.agents = reader.optionalStringList("agents");
    skill.rules = reader.optionalStringList("rules");
    skill.mcp = reader.optionalStringList("mcp");
    skill.plugins = reader.optionalStringList("plugins");
    if (reader.failed()) return std::nullopt;
    catalog.skills.push_back(std::move(skill));
  }
  return catalog;
}

namespace {

const resources::LoadedCatalog<SkillCatalog>& loadedShared() {
  // A function-local static, initialised on the first call only, so the resource is decoded once
  // for `shared` and `sharedLoaded` together.
  static const auto loaded = resources::loadCatalogNoting<SkillCatalog>("skills-catalog", "json", SkillCatalog::decode);
  return loaded;
}

}  // namespace

const SkillCatalog& SkillCatalog::shared() { return loadedShared().catalog; }

bool SkillCatalog::sharedLoaded() { return loadedShared().loaded; }

namespace Skills {

const Skill* findSkill(std::string_view name, std::span<const Skill> skills) { return findByName(name, skills); }

std::vector<std::string> listedNames(const JSONObject& layer) { return layer.stringList("skills"); }

std::vector<std::string> skipList(const JSONObject& layer) { return layer.stringList("skip"); }

// The skip list passed is always empty, so the content never has a "skip" member.
JSONObject layerContent(const std::vector<std::string>& names) { return choiceLayerContent("skills", names, {}); }

std::vector<std::string> chosenNames(std::span<const JSONObject> layers, const std::vector<std::string>& extra) {
  NameChoice choice(layers, "skills");
  choice.bring(extra);
  return choice.names();
}

std::vector<std::string> withDefaults(std::span<const JSONObject> layers, const std::vector<std::string>& found,
                                      std::span<const Skill> skills) {
  // Found names come first, then defaults not already found: found ["a"] with defaults ["b","a"]
  // gives extra ["a","b"].
  std::vector<std::string> extra = found;
  for (auto& name : names(SkillsDetection::defaults(skills))) {
    // This only checks against found; `chosenNames` keeps each name once and drops skipped extras.
    if (std::find(found.begin(), found.end(), name) == found.end()) extra.push_back(std::move(name));
  }
  return chosenNames(layers, extra);
}

namespace {

// One bringer per chosen name a skill bears, carrying one of its lists.
template <class Bringer>
std::vector<Bringer> bringers(std::span<const Skill> skills, const std::vector<std::string>& chosen,
                              std::optional<std::vector<std::string>> Skill::*list) {
  std::vector<Bringer> result;
  for (const auto& name : chosen) {
    // Names not in the catalog are passed over silently, and a repeated chosen name yields a
    // repeated bringer.
    if (const Skill* skill = findSkill(name, skills)) {
      // A skill without a list of this kind still gets a bringer, carrying an empty list.
      result.push_back(Bringer{skill->name, (skill->*list).value_or(std::vector<std::string>{})});
    }
  }
  return result;
}

}  // namespace

// Each per-kind wrapper differs only in its bringer type and the Skill member it reads.
std::vector<Hooks::Bringer> hookBringers(std::span<const Skill> skills, const std::vector<std::string>& chosen) {
  return bringers<Hooks::Bringer>(skills, chosen, &Skill::hooks);
}

std::vector<Agents::Bringer> agentBringers(std::span<const Skill> skills, const std::vector<std::string>& chosen) {
  return bringers<Agents::Bringer>(skills, chosen, &Skill::agents);
}

std::vector<Rules::Bringer> ruleBringers(std::span<const Skill> skills, const std::vector<std::string>& chosen) {
  return bringers<Rules::Bringer>(skills, chosen, &Skill::rules);
}

std::vector<Mcp::Bringer> mcpBringers(std::span<const Skill> skills, const std::vector<std::string>& chosen) {
  return bringers<Mcp::Bringer>(skills, chosen, &Skill::mcp);
}

std::vector<Plugins::Bringer> pluginBringers(std::span<const Skill> skills, const std::vector<std::string>& chosen) {
  return bringers<Plugins::Bringer>(skills, chosen, &Skill::plugins);
}

std::pair<std::vector<FilesWrite::Item>, std::vector<std::string>> writeItems(std::span<const Skill> skills,
                                                                               const std::vector<std::string>& chosen) {
  auto [found, missing] = resolveByName(skills, chosen);
  std::vector<FilesWrite::Item> items;
  items.reserve(found.size());
  for (auto& skill : found) {
    // Each item takes the skill's name and version. Its files are then moved out of `found`, which
    // this function owns, keeping their paths inside the skill's folder.
    FilesWrite::Item item{skill.name, skill.version, {}};
    for (auto& file : skill.files) item.files.push_back({std::move(file.path), std::move(file.text)});
    items.push_back(std::move(item));
  }
  return {std::move(items), std::move(missing)};
}

namespace {
constexpr FileKind files = FileKind::itemFolders();
}  // namespace

FilesWrite planWrite(std::span<const Skill> skills, const std::vector<std::string>& chosen, const JSONObject& managed,
                     const FilesWrite::FileTexts& current, const FilesWrite::PathSet& replacing,
                     const FilesWrite::Fingerprint& fingerprint, bool catalogLoaded) {
  auto [items, missing] = writeItems(skills, chosen);
  // Missing names go on to the plan, which also receives the record of what was managed before.
  return files.plan(items, std::move(missing), managed, current, replacing, fingerprint, catalogLoaded);
}

std::vector<std::string> pathsToRead(std::span<const Skill> skills, const std::vector<std::string>& chosen,
                                     const JSONObject& managed) {
  // Only the found items count here; missing names add no paths to read.
  return files.pathsToRead(writeItems(skills, chosen).first, managed);
}

}  // namespace Skills

}  // namespace qv
